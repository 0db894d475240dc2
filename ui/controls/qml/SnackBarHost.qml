import QtQuick
import Quillon.Controls

// Shows the messenger's snack bar at the bottom of its page or dialog.
Rectangle {
    id: root
    property SnackBarMessenger messenger: null
    visible: messenger !== null && messenger.showing
    anchors.left: parent ? parent.left : undefined
    anchors.right: parent ? parent.right : undefined
    anchors.bottom: parent ? parent.bottom : undefined
    anchors.margins: 12
    height: caption.implicitHeight + 24
    radius: 6
    color: "#1e293b"
    z: 1000
    Text {
        id: caption
        objectName: "snackBarText"
        anchors.left: parent.left; anchors.right: parent.right; anchors.verticalCenter: parent.verticalCenter
        anchors.margins: 16
        text: root.messenger ? root.messenger.text : ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: "#f8fafc"
        font.pixelSize: 14
    }
}
