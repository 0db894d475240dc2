import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Shell
import Quillon.Theme

// The header's voicemail button: its badge shows the count only while
// messages wait (a dot for zero).
AccessibleAction {
    id: button
    objectName: "voicemailButton"
    required property DialerShellState shell
    readonly property int count: shell.attention.voicemailCount
    readonly property bool waiting: shell.attention.voicemailWaiting
    readonly property var look: shell.voicemailLook(count, waiting)
    width: 40
    height: 40
    label: look.tooltip || "Voicemail"
    onTap: function () {
        button.shell.openVoicemail();
    }
    ToolTip.visible: hover.hovered
    ToolTip.text: L10n.tr(look.tooltip || "Voicemail")
    HoverHandler {
        id: hover
    }
    Icon {
        anchors.centerIn: parent
        name: "voicemail"
        color: Theme.brand.accent
    }
    Rectangle {
        objectName: "voicemailBadge"
        visible: button.look.badgeVisible === true
        anchors {
            right: parent.right
            top: parent.top
            margins: 2
        }
        height: button.look.dot ? 8 : 16
        width: button.look.dot ? 8 : Math.max(16, countText.implicitWidth + 8)
        radius: height / 2
        color: Theme.status.danger
        Text {
            id: countText
            anchors.centerIn: parent
            visible: !button.look.dot
            text: button.look.badgeText || ""
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 10
            font.weight: Font.Bold
        }
    }
}
