import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Shell
import Quillon.Theme

// One SIP account: its provider-managed values read-only, its live
// registration state, on/off, delete and the advanced settings.
Rectangle {
    id: page
    objectName: "SipAccountDetailsScreen"
    property var navigator: null
    property int pageId: 0
    property var args: ({})
    required property SipAccountDetailsState screen
    readonly property bool busy: screen.busy
    color: Theme.colors.background

    // A page closed at once has lost its state by the time this runs.
    // (Qt.callLater through a local: the linter takes it for no function.)
    Component.onCompleted: {
        const later = Qt.callLater;
        later(function () {
                if (page.screen)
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

    component ReadOnlyField: Column {
        id: field
        property string label: ""
        property alias text: input.text
        property bool masked: false
        width: parent ? parent.width : 300
        spacing: 4
        Text {
            text: L10n.revision >= 0 ? L10n.tr(field.label) : ""
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: Theme.colors.textSecondary
        }
        TextField {
            id: input
            objectName: field.objectName + "Input"
            width: field.width
            readOnly: true
            echoMode: field.masked ? TextInput.Password : TextInput.Normal
            passwordCharacter: "•"
            color: Theme.colors.textPrimary
            font.pixelSize: 15
            Accessible.name: L10n.revision >= 0 ? L10n.tr(field.label) : ""
            background: Rectangle {
                implicitHeight: 44
                radius: 10
                color: Theme.colors.subtleFill
                border.color: Theme.colors.outline
            }
        }
    }

    PageScaffold {
        anchors.fill: parent
        title: page.screen.title
        navigator: page.navigator
        leadingText: page.navigator && L10n.revision >= 0 ? L10n.tr("Cancel") : ""
        leadingEnabled: !page.busy
        onLeading: function () {
            page.screen.cancel();
        }
        action: Component {
            Item {
                width: 48
                height: 48
                AccessibleAction {
                    id: saveButton
                    objectName: "saveAccount"
                    width: 48
                    height: 48
                    label: "Save"
                    enabled: !page.busy
                    onTap: function () {
                        page.screen.save();
                    }
                    HoverHandler {
                        id: saveHover
                    }
                    ToolTip.visible: saveHover.hovered
                    ToolTip.text: L10n.revision >= 0 ? L10n.tr("Save") : ""
                    Icon {
                        anchors.centerIn: parent
                        visible: !page.screen.deleting
                        name: "check"
                        color: saveButton.enabled ? Theme.brand.accent : Theme.colors.iconDisabled
                    }
                }
                BusyIndicator {
                    anchors.centerIn: parent
                    width: 20
                    height: 20
                    visible: page.screen.deleting
                    running: visible
                }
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
                SwitchRow {
                    objectName: "accountEnabled"
                    visible: page.screen.showEnabledSwitch
                    title: L10n.revision >= 0 ? L10n.tr("Enabled") : ""
                    value: page.screen.accountEnabled
                    onChange: page.busy ? null : function (value) {
                        page.screen.setEnabled(value);
                    }
                }
                Item {
                    width: parent.width
                    height: 40
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: L10n.revision >= 0 ? L10n.tr("Registration status") : ""
                        textFormat: Text.PlainText
                        font.pixelSize: 15
                        color: Theme.colors.textPrimary
                    }
                    SipRegistrationStatus {
                        objectName: "registrationStatus"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        stateLabel: page.screen.statusLabel
                        code: page.screen.statusCode
                    }
                }
                Text {
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: L10n.revision >= 0 ? L10n.tr("Your service provider manages SIP accounts and credentials.") : ""
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    color: Theme.colors.textSecondary
                }
                ReadOnlyField {
                    objectName: "accountName"
                    label: "Account name"
                    text: page.screen.accountName
                }
                ReadOnlyField {
                    objectName: "username"
                    label: "Username"
                    text: page.screen.username
                }
                ReadOnlyField {
                    objectName: "password"
                    label: "New password (optional)"
                    text: ""
                    masked: true
                }
                ReadOnlyField {
                    objectName: "domain"
                    label: "Domain"
                    text: page.screen.domain
                }
                Column {
                    width: parent.width
                    spacing: 4
                    Text {
                        text: L10n.revision >= 0 ? L10n.tr("Transport") : ""
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        color: Theme.colors.textSecondary
                    }
                    SettingsDropDown {
                        id: transportChoice
                        objectName: "transport"
                        width: parent.width
                        model: ["TLS", "TCP", "UDP"]
                        currentIndex: Math.max(0, model.indexOf(page.screen.transport))
                        // Shown, not chosen: the provider sets the transport.
                        enabled: false
                        Accessible.name: L10n.revision >= 0 ? L10n.tr("Transport") : ""
                    }
                }
                NavigationRow {
                    objectName: "advancedSipSettings"
                    inset: 0
                    title: L10n.revision >= 0 ? L10n.tr("Advanced SIP settings") : ""
                    onTap: function () {
                        page.screen.openAdvanced();
                    }
                }
                Button {
                    id: deleteButton
                    objectName: "deleteAccount"
                    width: parent.width
                    enabled: !page.screen.deleting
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
                        implicitHeight: 48
                        radius: deleteButton.look.radius !== undefined ? deleteButton.look.radius : 12
                        color: deleteButton.look.background
                    }
                }
            }
        }
    }
}
