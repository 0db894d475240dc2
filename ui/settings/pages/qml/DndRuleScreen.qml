import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Shell
import Quillon.Theme

// One scheduled do-not-disturb rule: name, days, hours and callers. Save
// checks it and hands it back to the call handling page; back returns nothing.
PageScaffold {
    id: page
    objectName: "DndRuleScreen"
    property int pageId: 0
    property var args: ({})
    // Not `rule`: the route's argument of that name is the rule's text.
    required property DndRuleScreenState draft
    title: tr("DND rule")
    Connections {
        target: page.draft
        function onCloseRequested(result) {
            if (page.navigator)
                page.navigator.pop(result);
        }
    }
    action: Component {
        SaveAction {
            onTap: function () {
                page.draft.save(nameField.text, numbersField.text);
            }
        }
    }

    function tr(text) {
        return L10n.revision >= 0 ? L10n.tr(text) : "";
    }

    Flickable {
        id: list
        objectName: "dndRuleList"
        anchors.fill: parent
        clip: true
        contentHeight: column.height + 24
        Column {
            id: column
            width: list.width
            spacing: 12
            topPadding: 8
            TextField {
                id: nameField
                objectName: "dndRuleName"
                x: 16
                width: parent.width - 32
                text: page.draft.name
                maximumLength: 100
                placeholderText: page.tr("Name")
                color: Theme.colors.textPrimary
                font.pixelSize: 15
                Accessible.name: page.tr("Name")
                background: Rectangle {
                    implicitHeight: 44
                    radius: 10
                    color: Theme.colors.subtleFill
                    border.color: nameField.activeFocus ? Theme.brand.accent : Theme.colors.outline
                }
            }
            Text {
                objectName: "dndRuleNameCounter"
                x: 16
                width: parent.width - 32
                horizontalAlignment: Text.AlignRight
                text: nameField.length + "/100"
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Theme.colors.textSecondary
            }
            Flow {
                x: 16
                width: parent.width - 32
                spacing: 8
                Repeater {
                    model: page.draft.dayChips
                    delegate: Button {
                        id: chip
                        required property int day
                        required property string label
                        required property bool selected
                        required property int index
                        objectName: "dndRuleDay-" + index
                        checkable: true
                        checked: selected
                        text: (selected ? "✓ " : "") + label
                        font.pixelSize: 13
                        palette.buttonText: selected ? Theme.brand.onBrand : Theme.colors.textPrimary
                        background: Rectangle {
                            implicitHeight: 32
                            implicitWidth: 56
                            radius: 8
                            color: chip.selected ? Theme.brand.accent : "transparent"
                            border.color: chip.selected ? Theme.brand.accent : Theme.colors.outline
                        }
                        onClicked: page.draft.toggleDay(day)
                    }
                }
            }
            SwitchRow {
                objectName: "dndRuleAllDay"
                title: page.tr("All day")
                value: page.draft.allDay
                onChange: function (on) {
                    page.draft.setAllDay(on);
                }
            }
            Repeater {
                model: !page.draft.allDay ? [{
                        "key": "start",
                        "label": "Start time"
                    }, {
                        "key": "end",
                        "label": "End time"
                    }] : []
                delegate: AccessibleAction {
                    id: timeRow
                    required property var modelData
                    objectName: "dndRuleTime-" + modelData.key
                    width: column.width
                    height: 48
                    label: page.tr(modelData.label)
                    onTap: function () {
                        const minutes = modelData.key === "start" ? page.draft.start : page.draft.end;
                        timePicker.member = modelData.key;
                        timePicker.ask(Math.floor(minutes / 60), minutes % 60);
                    }
                    Text {
                        anchors.left: parent.left
                        anchors.leftMargin: 16
                        anchors.verticalCenter: parent.verticalCenter
                        text: timeRow.label
                        textFormat: Text.PlainText
                        font.pixelSize: 15
                        color: Theme.colors.textPrimary
                    }
                    Text {
                        anchors.right: parent.right
                        anchors.rightMargin: 16
                        anchors.verticalCenter: parent.verticalCenter
                        text: timeRow.modelData.key === "start" ? page.draft.startText : page.draft.endText
                        textFormat: Text.PlainText
                        font.pixelSize: 15
                        color: Theme.brand.accent
                    }
                }
            }
            Text {
                visible: !page.draft.allDay
                x: 16
                width: parent.width - 32
                wrapMode: Text.Wrap
                text: page.tr("An end time earlier than the start time means the following day.")
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: Theme.colors.textSecondary
            }
            Column {
                x: 16
                width: parent.width - 32
                spacing: 4
                Text {
                    text: page.tr("Apply to")
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    color: Theme.colors.textSecondary
                }
                SettingsDropDown {
                    objectName: "dndRuleCallers"
                    width: parent.width
                    readonly property var keys: ["all", "unknown", "selected"]
                    model: [page.tr("All callers"), page.tr("Unknown callers"), page.tr("Selected numbers")]
                    currentIndex: Math.max(0, keys.indexOf(page.draft.callers))
                    onActivated: function (index) {
                        page.draft.setCallers(keys[index]);
                    }
                }
            }
            Text {
                visible: page.draft.callers === "unknown"
                x: 16
                width: parent.width - 32
                wrapMode: Text.Wrap
                text: page.tr("Known callers are contacts saved in the app, plus device contacts when Contacts permission is allowed.")
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: Theme.colors.textSecondary
            }
            Column {
                visible: page.draft.callers === "selected"
                x: 16
                width: parent.width - 32
                spacing: 4
                Text {
                    text: page.tr("Caller numbers")
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    color: Theme.colors.textSecondary
                }
                TextArea {
                    id: numbersField
                    objectName: "dndRuleNumbers"
                    width: parent.width
                    text: page.draft.numbersText
                    wrapMode: TextEdit.NoWrap
                    textFormat: TextEdit.PlainText
                    color: Theme.colors.textPrimary
                    font.pixelSize: 15
                    readonly property real lineHeight: font.pixelSize * 1.4
                    height: Math.min(Math.max(implicitHeight, 3 * lineHeight + topPadding + bottomPadding), 8 * lineHeight + topPadding + bottomPadding)
                    Accessible.name: page.tr("Caller numbers")
                    background: Rectangle {
                        radius: 10
                        color: Theme.colors.subtleFill
                        border.color: numbersField.activeFocus ? Theme.brand.accent : Theme.colors.outline
                    }
                }
                Text {
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: page.tr("One number or SIP username per line. Include the country code when present in caller ID.")
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Theme.colors.textSecondary
                }
            }
            Text {
                objectName: "dndRuleError"
                visible: text !== ""
                x: 16
                width: parent.width - 32
                wrapMode: Text.Wrap
                text: page.draft.error !== "" ? page.tr(page.draft.error) : ""
                textFormat: Text.PlainText
                font.pixelSize: 14
                color: Theme.scheme.error
            }
        }
    }
    DndTimePicker {
        id: timePicker
        property string member: "start"
        onPicked: function (hour, minute) {
            page.draft.setTime(member, hour, minute);
        }
    }
}
