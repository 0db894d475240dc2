import QtQuick
import Quillon.Controls
import Quillon.Theme

// A settings row that opens a page: the title as given, a chevron.
AccessibleAction {
    id: row
    property string title: ""
    // The space before the title and after the chevron.
    property real inset: 16
    label: title
    width: parent ? parent.width : 300
    height: Math.max(Theme.sizes.navigationRowHeight || 56, caption.implicitHeight + 24)
    HoverHandler { id: hover }
    Rectangle { anchors.fill: parent; color: hover.hovered && row.enabled ? Theme.colors.hoverOverlay : "transparent" }
    Text {
        id: caption
        x: row.inset; anchors.verticalCenter: parent.verticalCenter
        width: parent.width - 2 * row.inset - 32
        text: row.title; textFormat: Text.PlainText
        elide: Text.ElideRight
        font.pixelSize: 15; color: Theme.colors.textPrimary
    }
    Icon { anchors.right: parent.right; anchors.rightMargin: row.inset; anchors.verticalCenter: parent.verticalCenter; name: "chevron_right"; color: Theme.colors.textSecondary }
}
