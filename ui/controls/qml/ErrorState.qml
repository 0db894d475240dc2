import QtQuick
import Quillon.Controls
import QtQuick.Controls

Column {
    id: root
    property string icon: "error_outline"
    property string message: ""
    property var onRetry: null
    spacing: 12
    width: parent ? parent.width : 300
    Icon { anchors.horizontalCenter: parent.horizontalCenter; name: root.icon; size: 48; color: ControlColors.emptyStateIcon }
    Text {
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: root.message
        textFormat: Text.PlainText
        font.pixelSize: 15
        color: ControlColors.textPrimary
    }
    Button {
        anchors.horizontalCenter: parent.horizontalCenter
        flat: true
        text: Controls.tr("Retry")
        onClicked: if (typeof root.onRetry === "function") root.onRetry()
    }
}
