import QtQuick
import Quillon.Controls
import Quillon.L10n
import Quillon.Shell
import Quillon.Theme

// One recents row, full (context menu, detail, calling) or compact (its
// tap puts the number into the dialer).
DesktopListContextMenu {
    id: root
    objectName: "recentRow"
    // The row's fields, one role each.
    required property string itemKey
    required property string key
    required property string title
    required property string displayName
    required property string name
    required property string number
    required property string avatarUrl
    required property string subtitle
    required property string compactSubtitle
    required property string typeIcon
    required property string typeLabel
    required property bool missed
    required property bool connected
    required property string duration
    required property string dateLabel
    required property bool hasRecording
    required property RecentsScreenState recents
    property bool compact: false
    readonly property bool swipeable: !compact && recents.merged
    property real swipeX: 0
    implicitHeight: 64
    menuState: !compact ? recents.makeRowMenu(itemKey) : null

    // The merged list's swipe towards the start deletes the row.
    Rectangle {
        objectName: "swipeBackground"
        width: root.width
        height: 64
        visible: root.swipeX < 0
        color: Theme.status.danger
        Icon {
            anchors {
                right: parent.right
                rightMargin: 24
                verticalCenter: parent.verticalCenter
            }
            name: "delete"
            color: "white"
        }
    }
    Rectangle {
        objectName: root.swipeable ? root.key : "recentRowTap"
        x: root.swipeX
        width: root.width
        height: 64
        DragHandler {
            enabled: root.swipeable
            target: null
            yAxis.enabled: false
            onTranslationChanged: root.swipeX = Math.min(0, translation.x)
            onActiveChanged: if (!active) {
                if (root.swipeX < -root.width * 0.4)
                    root.recents.swipeDelete(root.itemKey);
                root.swipeX = 0;
            }
        }
        Accessible.role: Accessible.Button
        Accessible.name: root.title
        Accessible.onPressAction: root.recents.tapKey(root.itemKey)
        color: root.swipeX < 0 ? Theme.colors.background : tap.pressed ? Theme.colors.pressedOverlay : hover.hovered ? Theme.colors.hoverOverlay : "transparent"
        HoverHandler {
            id: hover
        }
        TapHandler {
            id: tap
            gesturePolicy: TapHandler.ReleaseWithinBounds
            onTapped: root.recents.tapKey(root.itemKey)
        }
        ContactAvatar {
            id: avatar
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            radius: 20
            name: root.name
            number: root.number
            imageUrl: root.avatarUrl
        }
        Column {
            anchors {
                left: avatar.right
                leftMargin: 12
                right: trailing.left
                rightMargin: 8
                verticalCenter: parent.verticalCenter
            }
            spacing: 3
            Row {
                width: parent.width
                spacing: 8
                Text {
                    objectName: "recentTitle"
                    width: Math.min(implicitWidth, parent.width - (inlineDate.visible ? inlineDate.implicitWidth + 8 : 0))
                    // Compact rows name the contact alone, without the count.
                    text: root.compact ? root.displayName : root.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: 15
                    font.weight: root.compact ? Font.DemiBold : Font.Medium
                    color: root.compact && root.missed ? Theme.status.danger : Theme.colors.textPrimary
                }
                Text {
                    id: inlineDate
                    visible: !root.compact && root.connected && !root.recents.selecting
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.dateLabel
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
                        name: root.typeIcon
                        size: 14
                        color: !root.compact && root.missed ? Theme.status.danger : Theme.colors.textSecondary
                        Accessible.ignored: false
                        Accessible.role: Accessible.Graphic
                        Accessible.name: root.typeLabel
                    }
                    Text {
                        visible: text !== ""
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.compact ? root.compactSubtitle : root.subtitle
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 13
                        color: Theme.colors.textSecondary
                    }
                    RecordedMarker {
                        visible: !root.compact && root.hasRecording
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                Text {
                    objectName: "recentDuration"
                    visible: !root.compact && text !== ""
                    anchors {
                        right: parent.right
                        verticalCenter: parent.verticalCenter
                    }
                    text: root.duration
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Theme.colors.textSecondary
                }
            }
        }
        Item {
            id: trailing
            anchors {
                right: parent.right
                rightMargin: 16
                verticalCenter: parent.verticalCenter
            }
            width: Math.max(destination.visible ? 24 : 0, trailingDate.visible ? trailingDate.implicitWidth : 0)
            height: 24
            Icon {
                id: destination
                anchors.centerIn: parent
                visible: !root.compact && root.recents.selecting
                name: root.recents.destinationIcon
                size: 22
                color: Theme.brand.accent
            }
            Text {
                id: trailingDate
                objectName: "recentDate"
                anchors {
                    right: parent.right
                    verticalCenter: parent.verticalCenter
                }
                visible: !destination.visible && (root.compact || !root.connected)
                text: root.dateLabel
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Theme.colors.textSecondary
            }
        }
    }

    // The recorded-call dot.
    component RecordedMarker: Rectangle {
        objectName: "recordedMarker"
        width: 8
        height: 8
        radius: 4
        color: Theme.status.danger
        Accessible.role: Accessible.Graphic
        Accessible.name: L10n.tr("Call recording")
    }
}
