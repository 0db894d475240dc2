import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Shell
import Quillon.Theme

// One XMPP account: its fields, the on/off switch, its live connection
// state, the advanced section and, for a saved account, its deletion. The
// shell makes its state as the route is pushed, from the route's args:
// account (its row, none for a new one) and defaultDomain.
Rectangle {
    id: page
    objectName: "XmppAccountScreen"
    property var navigator: null
    property int pageId: 0
    property var args: ({})
    required property XmppAccountScreenState screen
    readonly property bool saving: screen.saving
    color: Theme.colors.background

    // On the next turn, unless the page has gone by then.
    Component.onCompleted: {
        // Qt.callLater through a local: the linter takes it for a property.
        const later = Qt.callLater;
        later(function () {
                if (page)
                    page.screen.start();
            });
    }
    Component.onDestruction: screen.dispose()
    Connections {
        target: page.screen
        function onCloseRequested(result) {
            if (page.navigator)
                page.navigator.pop(result);
        }
    }

    // One row of the fields, a role each.
    component Field: Column {
        id: field
        required property string key
        required property string label
        required property string text
        required property string error
        required property string kind
        required property string help
        width: parent ? parent.width : 300
        spacing: 4
        Text {
            text: field.label
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: Theme.colors.textSecondary
        }
        TextField {
            id: input
            objectName: "field-" + field.key
            width: field.width
            text: field.text
            enabled: !page.saving
            echoMode: field.kind === "secret" ? TextInput.Password : TextInput.Normal
            passwordCharacter: "•"
            inputMethodHints: field.kind === "number" ? Qt.ImhDigitsOnly : (Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase | (field.kind === "secret" ? Qt.ImhSensitiveData : 0))
            color: Theme.colors.textPrimary
            font.pixelSize: 15
            Accessible.name: field.label
            onTextEdited: page.screen.setField(field.key, text)
            background: Rectangle {
                implicitHeight: 44
                radius: 10
                color: Theme.colors.subtleFill
                border.color: field.error !== "" ? Theme.scheme.error : Theme.colors.outline
            }
        }
        Text {
            objectName: "help-" + field.key
            visible: text !== ""
            width: field.width
            wrapMode: Text.Wrap
            text: field.error || field.help
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: field.error !== "" ? Theme.scheme.error : Theme.colors.textSecondary
        }
    }

    PageScaffold {
        anchors.fill: parent
        title: "XMPP"
        navigator: page.navigator
        onBack: function () {
            page.screen.back();
        }
        action: Component {
            Button {
                id: saveButton
                objectName: "saveXmppAccount"
                flat: true
                enabled: !page.saving
                text: L10n.revision >= 0 ? L10n.tr("Save") : ""
                contentItem: Text {
                    text: saveButton.text
                    textFormat: Text.PlainText
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    color: saveButton.enabled ? Theme.brand.accent : Theme.colors.iconDisabled
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: page.screen.save()
            }
        }

        Flickable {
            id: flick
            anchors.fill: parent
            contentHeight: body.height + 24
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            Column {
                id: body
                x: 16
                width: flick.width - 32
                spacing: 12
                Text {
                    objectName: "xmppAccountError"
                    visible: text !== ""
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: page.screen.errorText
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    color: Theme.scheme.error
                }
                ProgressBar {
                    objectName: "xmppAccountProgress"
                    visible: page.saving
                    indeterminate: true
                    width: parent.width
                }
                Repeater {
                    model: page.screen.fields
                    Field {
                    }
                }
                SwitchRow {
                    objectName: "xmppEnabled"
                    x: 0
                    width: body.width
                    horizontalPadding: 0
                    title: L10n.revision >= 0 ? L10n.tr("Enabled") : ""
                    value: page.screen.accountEnabled
                    onChange: page.saving ? null : function (value) {
                        page.screen.setAccountEnabled(value);
                    }
                }
                Item {
                    objectName: "connectionStatus"
                    visible: page.screen.hasId
                    width: parent.width
                    height: 40
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: L10n.revision >= 0 ? L10n.tr("Connection status") : ""
                        textFormat: Text.PlainText
                        font.pixelSize: 15
                        color: Theme.colors.textPrimary
                    }
                    Row {
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 8
                        Rectangle {
                            objectName: "connectionDot"
                            anchors.verticalCenter: parent.verticalCenter
                            width: 12
                            height: 12
                            radius: 6
                            color: Theme.xmppConnectionColor(page.screen.connectionState, page.screen.savedEnabled)
                        }
                        Text {
                            objectName: "connectionState"
                            anchors.verticalCenter: parent.verticalCenter
                            text: L10n.revision >= 0 ? L10n.tr(page.screen.connectionState) : ""
                            textFormat: Text.PlainText
                            font.pixelSize: 14
                            color: Theme.colors.textSecondary
                        }
                    }
                }
                AccessibleAction {
                    objectName: "advancedToggle"
                    width: parent.width
                    height: 44
                    label: "Advanced"
                    onTap: function () {
                        page.screen.toggleAdvanced();
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: L10n.revision >= 0 ? L10n.tr("Advanced") : ""
                        textFormat: Text.PlainText
                        font.pixelSize: 15
                        color: Theme.colors.textPrimary
                    }
                    Icon {
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        name: "expand_more"
                        color: Theme.colors.icon
                        rotation: page.screen.advancedOpen ? 180 : 0

                        Behavior on rotation  {
                            NumberAnimation {
                                duration: 200
                            }
                        }
                    }
                }
                Item {
                    id: advanced
                    objectName: "advancedSection"
                    width: parent.width
                    clip: true
                    readonly property bool open: page.screen.advancedOpen
                    height: open ? advancedBody.height : 0
                    visible: height > 0
                    Behavior on height  {
                        NumberAnimation {
                            duration: 200
                        }
                    }
                    Column {
                        id: advancedBody
                        width: parent.width
                        spacing: 12
                        Repeater {
                            model: page.screen.advancedFields
                            Field {
                            }
                        }
                        SwitchRow {
                            objectName: "xmppUseTls"
                            x: 0
                            width: advancedBody.width
                            horizontalPadding: 0
                            title: L10n.revision >= 0 ? L10n.tr("Use TLS") : ""
                            value: page.screen.useTls
                            onChange: page.saving ? null : function (value) {
                                page.screen.setUseTls(value);
                            }
                        }
                        SwitchRow {
                            objectName: "xmppVerifyCert"
                            x: 0
                            width: advancedBody.width
                            horizontalPadding: 0
                            title: L10n.revision >= 0 ? L10n.tr("Verify certificate") : ""
                            value: page.screen.verifyCert
                            onChange: page.saving ? null : function (value) {
                                page.screen.setVerifyCert(value);
                            }
                        }
                    }
                }
                Button {
                    id: deleteButton
                    objectName: "deleteXmppAccount"
                    visible: page.screen.existing
                    enabled: !page.saving
                    width: parent.width
                    readonly property var look: Theme.buttonStyle("destructive", enabled, pressed, hovered, visualFocus)
                    text: L10n.revision >= 0 ? L10n.tr("Delete account") : ""
                    Accessible.name: text
                    onClicked: page.screen.remove()
                    contentItem: Item {
                        implicitHeight: 24
                        Row {
                            anchors.centerIn: parent
                            spacing: 8
                            Icon {
                                name: "delete"
                                size: 20
                                color: deleteButton.look.foreground
                                anchors.verticalCenter: parent.verticalCenter
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: deleteButton.text
                                textFormat: Text.PlainText
                                color: deleteButton.look.foreground
                                font.pixelSize: 15
                                font.weight: Font.DemiBold
                            }
                        }
                    }
                    background: Rectangle {
                        implicitHeight: 44
                        radius: 10
                        color: deleteButton.look.background
                    }
                }
            }
        }
        MouseArea {
            // Input waits while a save or delete runs.
            anchors.fill: parent
            visible: page.saving
            hoverEnabled: true
        }
    }
}
