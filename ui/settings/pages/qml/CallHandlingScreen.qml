import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillon.Controls
import Quillon.L10n
import Quillon.Shell
import Quillon.Theme

// One account's incoming-call settings: the device-wide do-not-disturb form
// (account 0) or an account's auto-answer form. Edits stay on the page
// until Save; a locked or saving page ignores input.
PageScaffold {
    id: page
    objectName: "CallHandlingScreen"
    property int pageId: 0
    property var args: ({})
    required property CallHandlingScreenState handling
    readonly property bool ready: handling.hasSettings && handling.error === ""
    title: handling.title
    Component.onCompleted: handling.start()
    Component.onDestruction: handling.dispose()
    Connections {
        target: page.handling
        function onCloseRequested(result) {
            if (page.navigator)
                page.navigator.pop(result);
        }
    }
    action: Component {
        SaveAction {
            running: page.handling.saving
            enabled: page.handling.canSave
            onTap: function () {
                page.handling.save(false);
            }
        }
    }

    function tr(text) {
        return L10n.revision >= 0 ? L10n.tr(text) : "";
    }

    BusyIndicator {
        objectName: "callHandlingLoading"
        anchors.centerIn: parent
        visible: !page.handling.hasSettings && page.handling.error === ""
        running: visible
    }
    Column {
        objectName: "callHandlingError"
        anchors.centerIn: parent
        visible: page.handling.error !== ""
        spacing: 8
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: parent.visible ? page.tr(page.handling.error) : ""
            textFormat: Text.PlainText
            font.pixelSize: 15
            color: Theme.colors.textPrimary
        }
        Button {
            objectName: "callHandlingRetry"
            anchors.horizontalCenter: parent.horizontalCenter
            flat: true
            text: page.tr("Retry")
            palette.buttonText: Theme.brand.accent
            onClicked: page.handling.retry()
        }
    }

    Rectangle {
        id: managementRow
        objectName: "callHandlingManagement"
        visible: page.ready && page.handling.managed
        anchors {
            left: parent.left
            right: parent.right
            top: parent.top
        }
        height: visible ? Math.max(64, managementTexts.implicitHeight + 20) : 0
        color: Theme.brand.tintedSurface
        Icon {
            id: managementIcon
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            name: "admin_panel_settings"
            color: Theme.colors.icon
        }
        Column {
            id: managementTexts
            anchors {
                left: managementIcon.right
                leftMargin: 16
                right: defaults.left
                rightMargin: 8
                verticalCenter: parent.verticalCenter
            }
            spacing: 2
            Text {
                objectName: "callHandlingManagementTitle"
                width: parent.width
                wrapMode: Text.Wrap
                text: managementRow.visible ? page.tr(page.handling.managementTitle) : ""
                textFormat: Text.PlainText
                font.pixelSize: 15
                color: Theme.colors.textPrimary
            }
            Text {
                objectName: "callHandlingManagementSubtitle"
                width: parent.width
                wrapMode: Text.Wrap
                visible: text !== ""
                text: managementRow.visible && page.handling.managementSubtitle !== "" ? page.tr(page.handling.managementSubtitle) : ""
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: Theme.colors.textSecondary
            }
        }
        Button {
            id: defaults
            objectName: "callHandlingDefaults"
            anchors {
                right: parent.right
                rightMargin: 8
                verticalCenter: parent.verticalCenter
            }
            visible: page.handling.defaultsOffered
            width: visible ? implicitWidth : 0
            enabled: !page.handling.saving
            flat: true
            text: page.tr("Use administrator defaults")
            contentItem: Text {
                text: defaults.text
                textFormat: Text.PlainText
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: defaults.enabled ? Theme.brand.accent : Theme.colors.textTertiary
                verticalAlignment: Text.AlignVCenter
            }
            onClicked: page.handling.save(true)
        }
    }

    Flickable {
        id: list
        objectName: "callHandlingList"
        anchors {
            left: parent.left
            right: parent.right
            top: managementRow.bottom
            bottom: parent.bottom
        }
        visible: page.ready
        interactive: true
        clip: true
        contentHeight: column.height + 24
        Column {
            id: column
            width: list.width
            enabled: !page.handling.saving && page.handling.editable
            readonly property bool dndForm: !page.handling.autoAnswerForm

            // Do not disturb.
            SwitchRow {
                objectName: "callHandlingDnd"
                visible: column.dndForm
                title: page.tr("Do Not Disturb")
                subtitle: page.tr("Reject incoming calls on this device where your administrator allows changes. Existing calls and outgoing calls continue.")
                value: page.handling.dnd
                onChange: function (on) {
                    page.handling.setDnd(on);
                }
            }
            Column {
                visible: column.dndForm && page.handling.dnd
                width: parent.width
                spacing: 8
                Column {
                    x: 16
                    width: parent.width - 32
                    spacing: 2
                    Text {
                        text: page.tr("Duration")
                        textFormat: Text.PlainText
                        font.pixelSize: 15
                        color: Theme.colors.textPrimary
                    }
                    Text {
                        objectName: "callHandlingDuration"
                        text: page.handling.durationText
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        color: Theme.colors.textSecondary
                    }
                }
                Flow {
                    x: 16
                    width: parent.width - 32
                    spacing: 8
                    Repeater {
                        model: [{
                                "key": "off",
                                "label": "Until turned off"
                            }, {
                                "key": "30",
                                "label": "30 minutes"
                            }, {
                                "key": "60",
                                "label": "1 hour"
                            }, {
                                "key": "pick",
                                "label": "Until…"
                            }]
                        delegate: Button {
                            required property var modelData
                            objectName: "callHandlingChip-" + modelData.key
                            text: page.tr(modelData.label)
                            font.pixelSize: 13
                            background: Rectangle {
                                implicitHeight: 32
                                radius: 8
                                color: "transparent"
                                border.color: Theme.colors.outline
                            }
                            palette.buttonText: Theme.colors.textPrimary
                            onClicked: {
                                if (modelData.key === "off")
                                    page.handling.setUntilIn(0);
                                else if (modelData.key === "pick")
                                    page.askUntil();
                                else
                                    page.handling.setUntilIn(parseInt(modelData.key));
                            }
                        }
                    }
                }
                Text {
                    objectName: "callHandlingExpired"
                    x: 16
                    width: parent.width - 32
                    visible: page.handling.expired
                    wrapMode: Text.Wrap
                    text: page.tr("Temporary Do Not Disturb has expired. Scheduled rules still apply.")
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    color: Theme.scheme.error
                }
            }
            Rectangle {
                visible: column.dndForm
                x: 16
                width: parent.width - 32
                height: visible ? 1 : 0
                color: Theme.colors.border
            }
            Column {
                visible: column.dndForm
                x: 16
                width: parent.width - 32
                topPadding: 12
                bottomPadding: 8
                spacing: 2
                Text {
                    text: page.tr("Scheduled rules")
                    textFormat: Text.PlainText
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    color: Theme.colors.textPrimary
                }
                Text {
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: page.tr("Schedules use this device’s local time, including daylight saving changes.")
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    color: Theme.colors.textSecondary
                }
            }
            Repeater {
                model: column.dndForm ? page.handling.rules : null
                delegate: Item {
                    id: ruleRow
                    required property string key
                    required property string title
                    required property string summary
                    // For the rule's `enabled`, which is the item's own name.
                    required property var model
                    required property int index
                    objectName: "callHandlingRule-" + index
                    width: column.width
                    height: Math.max(60, ruleTexts.implicitHeight + 20)
                    MouseArea {
                        anchors.fill: parent
                        onClicked: page.handling.editRule(ruleRow.key)
                    }
                    // The theme's switch alone, without a title.
                    EdgeToEdgeSwitchTile {
                        id: ruleSwitch
                        objectName: "ruleEnabled"
                        anchors.left: parent.left
                        anchors.leftMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        width: 52
                        horizontalPadding: 8
                        value: ruleRow.model.enabled
                        onChange: function (on) {
                            page.handling.setRuleEnabled(ruleRow.key, on);
                        }
                    }
                    Column {
                        id: ruleTexts
                        anchors {
                            left: ruleSwitch.right
                            leftMargin: 8
                            right: deleteButton.left
                            rightMargin: 8
                            verticalCenter: parent.verticalCenter
                        }
                        spacing: 2
                        Text {
                            objectName: "ruleTitle"
                            width: parent.width
                            elide: Text.ElideRight
                            text: ruleRow.title
                            textFormat: Text.PlainText
                            font.pixelSize: 15
                            color: Theme.colors.textPrimary
                        }
                        Text {
                            objectName: "ruleSummary"
                            width: parent.width
                            wrapMode: Text.Wrap
                            text: ruleRow.summary
                            textFormat: Text.PlainText
                            font.pixelSize: 13
                            color: Theme.colors.textSecondary
                        }
                    }
                    AccessibleAction {
                        id: deleteButton
                        objectName: "ruleDelete"
                        anchors {
                            right: parent.right
                            rightMargin: 8
                            verticalCenter: parent.verticalCenter
                        }
                        width: 40
                        height: 40
                        label: page.tr("Delete")
                        onTap: function () {
                            page.handling.deleteRule(ruleRow.key);
                        }
                        Icon {
                            anchors.centerIn: parent
                            name: "delete"
                            color: Theme.colors.icon
                        }
                        ToolTip.visible: deleteHover.containsMouse
                        ToolTip.text: deleteButton.label
                        MouseArea {
                            id: deleteHover
                            anchors.fill: parent
                            hoverEnabled: true
                            acceptedButtons: Qt.NoButton
                        }
                    }
                }
            }
            AccessibleAction {
                id: addRule
                objectName: "callHandlingAddRule"
                visible: column.dndForm
                enabled: page.handling.canAddRule
                width: column.width
                height: visible ? 52 : 0
                label: page.tr("Add rule")
                onTap: function () {
                    page.handling.editRule("");
                }
                Icon {
                    id: addIcon
                    anchors.left: parent.left
                    anchors.leftMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    name: "add"
                    color: addRule.enabled ? Theme.brand.accent : Theme.colors.iconDisabled
                }
                Text {
                    anchors.left: addIcon.right
                    anchors.leftMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    text: addRule.label
                    textFormat: Text.PlainText
                    font.pixelSize: 15
                    color: addRule.enabled ? Theme.colors.textPrimary : Theme.colors.textTertiary
                }
            }

            // Auto answer.
            SwitchRow {
                objectName: "callHandlingAutoAnswer"
                visible: page.handling.autoAnswerForm
                title: page.tr("Enable Auto Answer")
                value: page.handling.autoAnswer
                onChange: function (on) {
                    page.handling.setAutoAnswer(on);
                }
            }
            Text {
                visible: page.handling.autoAnswerForm
                x: 16
                width: parent.width - 32
                wrapMode: Text.Wrap
                text: page.tr("Answers audio calls while the app is in the foreground, the device is unlocked, and no other call is in progress. Do Not Disturb takes priority.")
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: Theme.colors.textSecondary
            }
            Column {
                visible: page.handling.autoAnswerForm && page.handling.autoAnswer
                width: parent.width
                topPadding: 8
                spacing: 8
                Item {
                    x: 16
                    width: parent.width - 32
                    height: 40
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: page.tr("Answer delay")
                        textFormat: Text.PlainText
                        font.pixelSize: 15
                        color: Theme.colors.textPrimary
                    }
                    Text {
                        objectName: "callHandlingDelay"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        text: page.handling.delayText
                        textFormat: Text.PlainText
                        font.pixelSize: 15
                        color: Theme.colors.textSecondary
                    }
                }
                Slider {
                    objectName: "callHandlingDelaySlider"
                    x: 8
                    width: parent.width - 16
                    from: 0
                    to: 30
                    stepSize: 1
                    snapMode: Slider.SnapAlways
                    value: page.handling.delay
                    onMoved: page.handling.setDelay(value)
                    ToolTip.visible: pressed
                    ToolTip.text: page.handling.delayText
                }
                Column {
                    x: 16
                    width: parent.width - 32
                    spacing: 4
                    Text {
                        text: page.tr("Audio route")
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        color: Theme.colors.textSecondary
                    }
                    SettingsDropDown {
                        objectName: "callHandlingRoute"
                        width: parent.width
                        readonly property var keys: ["system", "speaker", "headset"]
                        model: [page.tr("System default"), page.tr("Speaker"), page.tr("Headset")]
                        currentIndex: Math.max(0, keys.indexOf(page.handling.route))
                        onActivated: function (index) {
                            page.handling.setRoute(keys[index]);
                        }
                    }
                }
                SwitchRow {
                    objectName: "callHandlingHeadsetOnly"
                    title: page.tr("Only when a headset is connected")
                    value: page.handling.headsetOnly
                    onChange: function (on) {
                        page.handling.setHeadsetOnly(on);
                    }
                }
                SwitchRow {
                    objectName: "callHandlingTone"
                    title: page.tr("Play an announcement tone")
                    value: page.handling.tone
                    onChange: function (on) {
                        page.handling.setTone(on);
                    }
                }
                Repeater {
                    model: ["Headset mode requires connected playback and recording devices selected in the app’s headset audio settings.", "If a required headset is unavailable, the call rings for you to answer manually. Calls are answered with audio only; the camera stays off."]
                    delegate: Text {
                        required property string modelData
                        x: 16
                        width: column.width - 32
                        wrapMode: Text.Wrap
                        text: page.tr(modelData)
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        color: Theme.colors.textSecondary
                    }
                }
            }
        }
    }

    // "Until…": a date from today to a year on, then a time.
    function askUntil() {
        const now = handling.pickerNow();
        datePicker.ask(now, now, handling.pickerLast());
    }
    DndDatePicker {
        id: datePicker
        onPicked: function (year, month, day) {
            const at = page.handling.pickerTime();
            timePicker.year = year;
            timePicker.month = month;
            timePicker.day = day;
            timePicker.ask(at.getHours(), at.getMinutes());
        }
    }
    DndTimePicker {
        id: timePicker
        property int year: 0
        property int month: 0
        property int day: 0
        onPicked: function (hour, minute) {
            page.handling.chooseUntil(year, month, day, hour, minute);
        }
    }
}
