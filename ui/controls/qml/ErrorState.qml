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
    Icon {
        anchors.horizontalCenter: parent.horizontalCenter
        name: root.icon
        size: 48
        color: ControlColors.emptyStateIcon
    }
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
        id: retry
        objectName: "retryButton"
        anchors.horizontalCenter: parent.horizontalCenter
        flat: true
        text: Controls.tr("Retry")
        onClicked: {
            const retry = root.onRetry;
            if (typeof retry === "function")
                retry();
        }
        // The brand accent reads on both backgrounds.
        contentItem: Text {
            text: retry.text
            textFormat: Text.PlainText
            color: ControlColors.accent
            font.pixelSize: 15
            font.weight: Font.DemiBold
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            implicitWidth: 96
            implicitHeight: 36
            radius: 18
            color: retry.down ? Qt.rgba(0.5, 0.5, 0.5, 0.24) : retry.hovered ? Qt.rgba(0.5, 0.5, 0.5, 0.12) : "transparent"
        }
    }
}
