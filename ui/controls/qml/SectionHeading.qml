import QtQuick
import Quillon.Controls

Column {
    property string title: ""
    property bool divider: false
    spacing: 6
    width: parent ? parent.width : 300
    Text { text: parent.title; textFormat: Text.PlainText; font.pixelSize: 17; font.weight: Font.DemiBold; color: ControlColors.textPrimary }
    Rectangle { visible: parent.divider; width: parent.width; height: 1; color: ControlColors.outline; opacity: 0.4 }
}
