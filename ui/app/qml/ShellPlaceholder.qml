import QtQuick
import Quillon.Controls

// The dialer shell's place, until the shell issue builds it.
Rectangle {
    objectName: "DialerShell"
    property int portalRevision: 0
    property int shellKey: 0
    color: ControlColors.background
    Column {
        anchors.centerIn: parent
        width: parent.width - 48
        spacing: 12
        Icon { anchors.horizontalCenter: parent.horizontalCenter; name: "dialpad"; size: 64; color: ControlColors.brand }
        Text { width: parent.width; horizontalAlignment: Text.AlignHCenter; text: "Pellidor"; textFormat: Text.PlainText; font.pixelSize: 22; font.weight: Font.DemiBold; color: ControlColors.textPrimary }
        Text { width: parent.width; horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap; text: "Signed in. The dialer is not part of this build yet."; textFormat: Text.PlainText; font.pixelSize: 14; color: ControlColors.textSecondary }
    }
}
