import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Shell
import Quillon.Theme

// The header: identity (presence, avatar, title), the registration badge,
// the wallboard button while the user may supervise, and voicemail.
Rectangle {
    id: bar
    objectName: "infoBar"
    required property DialerShellState shell
    readonly property var member: shell.headerMember
    readonly property string avatarUrl: member && member.avatarUrl ? member.avatarUrl : ""
    implicitHeight: 56
    color: Theme.colors.barBackground
    Rectangle {
        anchors {
            left: parent.left
            right: parent.right
            bottom: parent.bottom
        }
        height: 1
        color: Theme.colors.divider
    }

    Row {
        id: identity
        anchors {
            left: parent.left
            leftMargin: 16
            right: actions.left
            rightMargin: 12
            verticalCenter: parent.verticalCenter
        }
        spacing: 10
        Loader {
            // Takes no space until XMPP or instant-messaging presence is enabled.
            objectName: "presenceTile"
            active: bar.shell.showPresence
            anchors.verticalCenter: parent.verticalCenter
            sourceComponent: XmppPresenceTile {
                presence: bar.shell.makeXmppPresenceState()
            }
        }
        ContactAvatar {
            objectName: "headerAvatar"
            visible: bar.avatarUrl !== ""
            imageUrl: bar.avatarUrl
            radius: 18
        }
        Text {
            objectName: "headerTitle"
            width: identity.width - x
            anchors.verticalCenter: parent.verticalCenter
            text: bar.shell.headerTitle
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: 17
            font.weight: Font.DemiBold
            color: Theme.colors.textPrimary
        }
    }
    Row {
        id: actions
        anchors {
            right: parent.right
            rightMargin: 12
            verticalCenter: parent.verticalCenter
        }
        spacing: 6
        RegistrationBadge {
            anchors.verticalCenter: parent.verticalCenter
            shell: bar.shell
        }
        AccessibleAction {
            objectName: "wallboardButton"
            visible: bar.shell.wallboardAccess
            width: 40
            height: 40
            label: "Supervisor wallboard"
            onTap: function () {
                bar.shell.openWallboardWindow();
            }
            ToolTip.visible: hover.hovered
            ToolTip.text: L10n.tr("Supervisor wallboard")
            HoverHandler {
                id: hover
            }
            Icon {
                anchors.centerIn: parent
                name: "dashboard"
                color: Theme.brand.accent
            }
        }
        VoicemailButton {
            anchors.verticalCenter: parent.verticalCenter
            shell: bar.shell
        }
    }
}
