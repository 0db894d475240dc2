import QtQuick
import Quillon.Controls

// A dialog's content with its own snack bars; a tap outside dismisses it.
Item {
    id: root
    default property alias content: holder.data
    property var onDismiss: null
    readonly property SnackBarMessenger messenger: own
    anchors.fill: parent
    SnackBarMessenger { id: own }
    MouseArea {
        anchors.fill: parent
        onClicked: if (typeof root.onDismiss === "function") root.onDismiss()
    }
    Item { id: holder; anchors.centerIn: parent; width: childrenRect.width; height: childrenRect.height
        MouseArea { anchors.fill: parent; z: -1 } }
    SnackBarHost { messenger: own }
}
