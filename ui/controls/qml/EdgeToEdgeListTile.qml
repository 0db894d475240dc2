import QtQuick
import Quillon.Controls

// A row whose highlight reaches over the parent's padding on both sides.
Item {
    id: root
    property string title: ""
    property Item trailing: null
    property var onTap: null
    property real bleed: 16
    implicitHeight: Math.max(48, caption.implicitHeight + 24)
    width: parent ? parent.width : 300

    Rectangle {
        x: -root.bleed
        width: root.width + 2 * root.bleed
        height: root.height
        color: hover.hovered ? Qt.rgba(0.5, 0.5, 0.5, 0.08) : "transparent"
    }
    Text {
        id: caption
        anchors.verticalCenter: parent.verticalCenter
        text: root.title
        textFormat: Text.PlainText
        font.pixelSize: 15
        color: ControlColors.textPrimary
    }
    Item {
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: root.trailing ? root.trailing.width : 0
        height: root.trailing ? root.trailing.height : 0
        Component.onCompleted: if (root.trailing)
            root.trailing.parent = this
    }
    HoverHandler {
        id: hover
    }
    TapHandler {
        onTapped: {
            const tap = root.onTap;
            if (typeof tap === "function")
                tap();
        }
    }
}
