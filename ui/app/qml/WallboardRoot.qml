import QtQuick
import Quillon.Controls

Rectangle {
    objectName: "QuillonWallboardApp"
    color: ControlColors.background
    Text { anchors.centerIn: parent; text: "Wallboard"; textFormat: Text.PlainText; font.pixelSize: 22; color: ControlColors.textPrimary }
}
