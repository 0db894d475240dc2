import QtQuick
import Quillon.Controls

Column {
    property string icon: "inbox"
    property string message: ""
    spacing: 12
    width: parent ? parent.width : 300
    Icon { anchors.horizontalCenter: parent.horizontalCenter; name: parent.icon; size: 48; color: ControlColors.emptyStateIcon }
    Text {
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: parent.message
        textFormat: Text.PlainText
        font.pixelSize: 15
        color: ControlColors.textSecondary
    }
}
