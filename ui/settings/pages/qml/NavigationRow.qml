import QtQuick
import Quillon.Controls
import Quillon.Theme

// A settings row that leads to a page: the title (shown as passed), a
// trailing chevron and no leading icon. A tap runs `onOpen` when the creator
// gives one, else pushes `destination` ({route, qml, ...}) through the
// desktop navigation. The row reads as one button.
AccessibleAction {
    id: row
    property string title: ""
    property var destination: null
    property var onOpen: null
    property bool chevron: true
    // The space before the title and after the chevron.
    property real inset: 16
    label: title
    width: parent ? parent.width : 300
    height: Math.max(Theme.sizes.navigationRowHeight, caption.implicitHeight + 24)
    onTap: function() {
        if (typeof row.onOpen === "function") row.onOpen()
        else if (row.destination && typeof desktopNavigation !== "undefined" && desktopNavigation)
            desktopNavigation.push(row.destination.route, row.destination)
    }

    Rectangle {
        width: row.width; height: row.height
        color: ink.pressed ? Theme.colors.pressedOverlay : ink.containsMouse ? Theme.colors.hoverOverlay : "transparent"
        Text {
            id: caption
            objectName: "rowTitle"
            anchors { left: parent.left; leftMargin: row.inset; right: chevronIcon.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
            text: row.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 16
            color: Theme.colors.textPrimary
        }
        Icon {
            id: chevronIcon
            objectName: "rowChevron"
            visible: row.chevron
            width: row.chevron ? 24 : 0
            anchors { right: parent.right; rightMargin: row.inset; verticalCenter: parent.verticalCenter }
            name: "chevron_right"
            color: Theme.colors.textTertiary
        }
        MouseArea { id: ink; anchors.fill: parent; hoverEnabled: true; acceptedButtons: Qt.NoButton }
    }
}
