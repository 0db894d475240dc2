import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Theme

// The favorites in the order the user drags or moves them to; "Done" closes
// the page with their ids.
Rectangle {
    id: page
    objectName: "ReorderFavorites"
    property var navigator: null
    property int pageId: 0
    property var args: ({})
    color: Theme.colors.background

    ListModel { id: items }
    onArgsChanged: {
        items.clear()
        const rows = args && args.favorites ? args.favorites : []
        for (let i = 0; i < rows.length; ++i) items.append({ favoriteId: rows[i].id, name: rows[i].name, number: rows[i].number })
    }
    function ids() {
        const out = []
        for (let i = 0; i < items.count; ++i) out.push(items.get(i).favoriteId)
        return out
    }

    component IconButton: AccessibleAction {
        id: button
        property string icon: ""
        width: 40; height: 40
        HoverHandler { id: hover }
        ToolTip.visible: hover.hovered
        ToolTip.text: L10n.tr(label)
        Rectangle { anchors.fill: parent; radius: 20; color: hover.hovered && button.enabled ? Theme.colors.hoverOverlay : "transparent" }
        Icon { anchors.centerIn: parent; name: button.icon; color: button.enabled ? Theme.colors.icon : Theme.colors.iconDisabled }
    }

    Item {
        id: bar
        width: parent.width; height: 56
        IconButton {
            id: back
            x: 8; anchors.verticalCenter: parent.verticalCenter
            visible: page.navigator !== null
            label: "Back"; icon: "arrow_back"
            onTap: function() { page.navigator.pop(false) }
        }
        Text {
            anchors { left: back.right; leftMargin: 8; verticalCenter: parent.verticalCenter }
            text: L10n.tr("Reorder favorites"); textFormat: Text.PlainText
            font.pixelSize: 20; font.weight: Font.DemiBold; color: Theme.colors.textTitle
        }
        AccessibleAction {
            objectName: "reorderDone"
            anchors { right: parent.right; rightMargin: 12; verticalCenter: parent.verticalCenter }
            width: doneText.implicitWidth + 24; height: 36
            label: "Done"
            onTap: function() { if (page.navigator) page.navigator.pop(page.ids()) }
            Text { id: doneText; anchors.centerIn: parent; text: L10n.tr("Done"); textFormat: Text.PlainText; font.pixelSize: 15; font.weight: Font.DemiBold; color: Theme.brand.accent }
        }
    }

    ListView {
        id: list
        objectName: "reorderList"
        anchors { top: bar.bottom; left: parent.left; right: parent.right; bottom: parent.bottom }
        clip: true
        model: items
        moveDisplaced: Transition { NumberAnimation { properties: "y"; duration: 120 } }
        delegate: Item {
            id: row
            objectName: "reorderRow"
            width: list.width; height: 64
            required property int index
            required property string name
            required property string number
            Rectangle {
                id: card
                width: row.width; height: row.height
                color: grip.drag.active ? Theme.colors.subtleFill : "transparent"
                Drag.active: grip.drag.active
                Drag.source: row
                Drag.hotSpot.y: height / 2
                Icon {
                    id: gripIcon
                    x: 12; anchors.verticalCenter: parent.verticalCenter
                    name: "drag_indicator"; color: Theme.colors.icon
                    MouseArea {
                        id: grip
                        anchors.fill: parent; anchors.margins: -8
                        cursorShape: Qt.SizeVerCursor
                        drag.target: card
                        drag.axis: Drag.YAxis
                        onReleased: {
                            const to = Math.max(0, Math.min(items.count - 1, Math.round((row.y + card.y) / row.height)))
                            card.y = 0
                            if (to !== row.index) items.move(row.index, to, 1)
                        }
                    }
                }
                Column {
                    anchors { left: gripIcon.right; leftMargin: 12; right: buttons.left; verticalCenter: parent.verticalCenter }
                    Text { width: parent.width; text: row.name; textFormat: Text.PlainText; elide: Text.ElideRight; font.pixelSize: 15; color: Theme.colors.textPrimary }
                    Text { width: parent.width; text: row.number; textFormat: Text.PlainText; elide: Text.ElideRight; font.pixelSize: 13; color: Theme.colors.textSecondary }
                }
                Row {
                    id: buttons
                    anchors { right: parent.right; rightMargin: 8; verticalCenter: parent.verticalCenter }
                    IconButton { objectName: "moveUp"; label: "Move up"; icon: "arrow_upward"; enabled: row.index > 0; onTap: function() { items.move(row.index, row.index - 1, 1) } }
                    IconButton { objectName: "moveDown"; label: "Move down"; icon: "arrow_downward"; enabled: row.index < items.count - 1; onTap: function() { items.move(row.index, row.index + 1, 1) } }
                }
            }
        }
    }
}
