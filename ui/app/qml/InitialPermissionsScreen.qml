import QtQuick
import Quillon.Controls

// The permission setup: completes by itself when nothing needs a decision.
Rectangle {
    id: screen
    objectName: "InitialPermissionsScreen"
    property var permissions: null
    color: ControlColors.background
    Component.onCompleted: if (permissions) permissions.start()
    Column {
        anchors.centerIn: parent
        width: parent.width - 48
        spacing: 12
        Icon { anchors.horizontalCenter: parent.horizontalCenter; name: "mic"; size: 56; color: ControlColors.brand }
        Text { width: parent.width; horizontalAlignment: Text.AlignHCenter; text: "Permissions"; textFormat: Text.PlainText; font.pixelSize: 22; font.weight: Font.DemiBold; color: ControlColors.textPrimary }
        Text { width: parent.width; horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap; text: "Checking microphone, camera and notification access…"; textFormat: Text.PlainText; font.pixelSize: 14; color: ControlColors.textSecondary }
    }
}
