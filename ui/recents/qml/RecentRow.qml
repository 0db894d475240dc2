import QtQuick
import Quillon.Controls
import Quillon.L10n
import Quillon.Theme

// One recents row, full (context menu, detail, calling) or compact (its
// tap puts the number into the dialer).
DesktopListContextMenu {
    id: root
    objectName: "recentRow"
    property var row: ({})
    property QtObject recents: null
    property bool compact: false
    readonly property bool swipeable: !compact && recents !== null && recents.merged
    property real swipeX: 0
    implicitHeight: 64
    menuState: !compact && recents ? recents.makeRowMenu(row.itemKey || "") : null

        // The merged list's swipe towards the start deletes the row.
        Rectangle {
            objectName: "swipeBackground"
            width: root.width; height: 64
            visible: root.swipeX < 0
            color: Theme.status.danger
            Icon { anchors { right: parent.right; rightMargin: 24; verticalCenter: parent.verticalCenter } name: "delete"; color: "white" }
        }
        Rectangle {
            objectName: root.swipeable ? root.row.key : "recentRowTap"
            x: root.swipeX
            width: root.width; height: 64
            DragHandler {
                enabled: root.swipeable
                target: null
                yAxis.enabled: false
                onTranslationChanged: root.swipeX = Math.min(0, translation.x)
                onActiveChanged: if (!active) {
                    if (root.swipeX < -root.width * 0.4) root.recents.swipeDelete(root.row.itemKey)
                    root.swipeX = 0
                }
            }
            Accessible.role: Accessible.Button
            Accessible.name: root.row.title || ""
            Accessible.onPressAction: root.recents.tapKey(root.row.itemKey)
            color: root.swipeX < 0 ? Theme.colors.background
                 : tap.pressed ? Theme.colors.pressedOverlay : hover.hovered ? Theme.colors.hoverOverlay : "transparent"
            HoverHandler { id: hover }
            TapHandler { id: tap; gesturePolicy: TapHandler.ReleaseWithinBounds; onTapped: root.recents.tapKey(root.row.itemKey) }
            ContactAvatar {
                id: avatar
                x: 16; anchors.verticalCenter: parent.verticalCenter
                radius: 20
                name: root.row.name || ""
                number: root.row.number || ""
                imageUrl: root.row.avatarUrl || ""
            }
            Column {
                anchors { left: avatar.right; leftMargin: 12; right: trailing.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
                spacing: 3
                Row {
                    width: parent.width
                    spacing: 8
                    Text {
                        objectName: "recentTitle"
                        width: Math.min(implicitWidth, parent.width - (inlineDate.visible ? inlineDate.implicitWidth + 8 : 0))
                        // Compact rows name the contact alone, without the count.
                        text: (root.compact ? root.row.displayName : root.row.title) || ""
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.pixelSize: 15
                        font.weight: root.compact ? Font.DemiBold : Font.Medium
                        color: root.compact && root.row.missed ? Theme.status.danger : Theme.colors.textPrimary
                    }
                    Text {
                        id: inlineDate
                        visible: !root.compact && root.row.connected === true && !(root.recents && root.recents.selecting)
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.row.dateLabel || ""
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: Theme.colors.textSecondary
                    }
                }
                Item {
                    width: parent.width
                    height: 18
                    Row {
                        spacing: 4
                        anchors.verticalCenter: parent.verticalCenter
                        Icon {
                            objectName: "recentTypeIcon"
                            anchors.verticalCenter: parent.verticalCenter
                            name: root.row.typeIcon || "call_made"
                            size: 14
                            color: !root.compact && root.row.missed ? Theme.status.danger : Theme.colors.textSecondary
                            Accessible.ignored: false
                            Accessible.role: Accessible.Graphic
                            Accessible.name: root.row.typeLabel || ""
                        }
                        Text {
                            visible: text !== ""
                            anchors.verticalCenter: parent.verticalCenter
                            text: root.compact ? (root.row.compactSubtitle || "") : (root.row.subtitle || "")
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: 13
                            color: Theme.colors.textSecondary
                        }
                        RecordedMarker {
                            visible: !root.compact && root.row.hasRecording === true
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                    Text {
                        objectName: "recentDuration"
                        visible: !root.compact && text !== ""
                        anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                        text: root.row.duration || ""
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: Theme.colors.textSecondary
                    }
                }
            }
            Item {
                id: trailing
                anchors { right: parent.right; rightMargin: 16; verticalCenter: parent.verticalCenter }
                width: Math.max(destination.visible ? 24 : 0, trailingDate.visible ? trailingDate.implicitWidth : 0)
                height: 24
                Icon {
                    id: destination
                    anchors.centerIn: parent
                    visible: !root.compact && root.recents !== null && root.recents.selecting
                    name: root.recents ? root.recents.destinationIcon : ""
                    size: 22
                    color: Theme.brand.accent
                }
                Text {
                    id: trailingDate
                    objectName: "recentDate"
                    anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                    visible: !destination.visible && (root.compact || root.row.connected !== true)
                    text: root.row.dateLabel || ""
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Theme.colors.textSecondary
                }
            }
        }

    // The recorded-call dot.
    component RecordedMarker: Rectangle {
        objectName: "recordedMarker"
        width: 8; height: 8; radius: 4
        color: Theme.status.danger
        Accessible.role: Accessible.Graphic
        Accessible.name: L10n.tr("Call recording")
    }
}
