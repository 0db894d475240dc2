import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Shell
import Quillon.Theme

// The header's own-presence control: a blank avatar with a status dot that
// opens the status menu. It takes no space until XMPP or SIP presence is on.
Item {
    id: tile
    objectName: "xmppPresenceTile"
    required property XmppPresenceState presence
    readonly property bool shown: presence.shown
    readonly property int presenceState: presence.state
    readonly property var choices: [1, 2, 3, 4, 5, 0]
    function statusColor(s) {
        return s === 1 ? Theme.status.success : s === 2 || s === 6 ? "#D97706" : s === 3 || s === 4 ? Theme.status.danger : s === 5 ? Theme.status.doNotDisturb : "#64748B";
    }
    function openMenu() {
        menu.open();
    }
    visible: shown
    width: shown ? 40 : 0
    height: 40

    AbstractButton {
        id: button
        objectName: "presenceButton"
        anchors.fill: parent
        enabled: !tile.presence.busy
        Accessible.name: toolTip.text
        ToolTip.visible: hovered
        ToolTip.text: toolTip.text
        onClicked: tile.openMenu()
        background: Rectangle {
            radius: width / 2
            color: button.hovered ? Theme.colors.pressedOverlay : "transparent"
        }
        contentItem: Face {
        }
    }
    // The button's face: its own component, so the ids inside it are not
    // set while the button's deferred content is.
    component Face: Item {
        ContactAvatar {
            id: avatar
            anchors.centerIn: parent
            radius: 14
            opacity: button.enabled ? 1 : 0.6
        }
        Rectangle {
            objectName: "presenceDot"
            width: 12
            height: 12
            radius: 6
            x: avatar.x + avatar.width - width + 2
            y: avatar.y - 2
            color: tile.statusColor(tile.presenceState)
            border.color: "white"
            border.width: 2
        }
    }
    QtObject {
        id: toolTip
        readonly property string text: tile.presence.failed ? L10n.tr("Unable to load presence — tap to retry") : L10n.tr("Presence status") + ": " + L10n.tr(tile.presence.label)
    }

    Menu {
        id: menu
        objectName: "presenceMenu"
        y: tile.height
        width: 250
        palette.window: Theme.colors.surface
        Instantiator {
            model: tile.presence.failed ? [-1] : tile.choices

            onObjectAdded: function (index, object) {
                menu.insertItem(index, object);
            }
            onObjectRemoved: function (index, object) {
                menu.removeItem(object);
            }
            delegate: MenuItem {
                id: entry
                required property int modelData
                objectName: "presenceChoice" + modelData
                readonly property bool current: modelData === tile.presenceState
                implicitHeight: 48
                implicitWidth: 240
                text: modelData === -1 ? L10n.tr("Retry") : L10n.tr(tile.presence.labelFor(modelData))
                onTriggered: tile.presence.selectStatus(modelData)
                contentItem: Row {
                    spacing: 12
                    leftPadding: 4
                    Icon {
                        visible: entry.modelData !== -1
                        anchors.verticalCenter: parent.verticalCenter
                        name: "circle"
                        size: 16
                        color: tile.statusColor(entry.modelData)
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 150
                        text: entry.text
                        textFormat: Text.PlainText
                        font.pixelSize: 14
                        color: Theme.colors.textPrimary
                    }
                    Icon {
                        objectName: "presenceCheck"
                        visible: entry.current && entry.modelData !== -1
                        anchors.verticalCenter: parent.verticalCenter
                        name: "check"
                        size: 18
                        color: Theme.brand.accent
                    }
                }
            }
        }
    }
}
