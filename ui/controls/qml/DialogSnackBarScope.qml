import QtQuick
import Quillon.Controls

// A dialog's content with its own snack bars; a tap outside dismisses it.
Item {
    id: root
    default property alias content: holder.data
    property var onDismiss: null
    readonly property SnackBarMessenger messenger: own
    anchors.fill: parent
    SnackBarMessenger {
        id: own
    }
    MouseArea {
        anchors.fill: parent
        onClicked: {
            const dismiss = root.onDismiss;
            if (typeof dismiss === "function")
                dismiss();
        }
    }
    Item {
        id: holder
        anchors.centerIn: parent
        width: childrenRect.width
        height: childrenRect.height
        MouseArea {
            anchors.fill: parent
            z: -1
        }
    }
    SnackBarHost {
        messenger: own
    }
}
