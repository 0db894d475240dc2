import QtQuick
import Quillon.Controls
import Quillon.L10n
import Quillon.Shell
import Quillon.Theme

// The registration state as a small filled circle with a white glyph; it
// polls the native side itself and opens accounts or the presence status.
AccessibleAction {
    id: badge
    objectName: "registrationBadge"
    required property DialerShellState shell
    property RegistrationBadgeState state: shell.makeBadgeState()
    width: 40
    height: 40
    label: L10n.tr("Accounts: {arg0}", {
            "arg0": L10n.tr(state.detail)
        })
    onTap: function () {
        badge.shell.openRegistrationOrStatus();
    }
    function push() {
        state.setInputs(shell.hasHostedProfile, shell.headerAccount, shell.headerMember, Theme.dark);
    }
    Connections {
        target: badge.shell
        function onChanged() {
            badge.push();
        }
    }
    Connections {
        target: Theme
        function onThemeChanged() {
            badge.push();
        }
    }
    Component.onCompleted: push()
    Component.onDestruction: state.dispose()
    Rectangle {
        objectName: "badgeCircle"
        anchors.centerIn: parent
        width: 26
        height: 26
        radius: 13
        color: badge.state.color
        Icon {
            anchors.centerIn: parent
            name: badge.state.icon
            size: 16
            color: "white"
        }
    }
}
