import QtQuick
import Quillon.Controls

// Filter tabs in one scrolling row, or wrapping from the start.
Item {
    id: root
    property alias tabs: row.data
    property bool scrollable: true
    implicitHeight: scrollable ? 40 : flow.implicitHeight
    implicitWidth: 300

    Flickable {
        visible: root.scrollable
        anchors.fill: parent
        contentWidth: row.implicitWidth
        flickableDirection: Flickable.HorizontalFlick
        clip: true
        Row { id: row; spacing: 8; anchors.verticalCenter: parent.verticalCenter }
    }
    Flow {
        id: flow
        visible: !root.scrollable
        width: root.width
        spacing: 8
        Component.onCompleted: if (!root.scrollable) { for (var i = row.children.length - 1; i >= 0; --i) row.children[i].parent = flow }
    }
}
