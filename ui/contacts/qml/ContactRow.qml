import QtQuick
import Quillon.Controls
import Quillon.Theme

// One row of the Contacts tab: avatar, name and number.
Rectangle {
    id: root
    objectName: "contactRow"
    property var row: ({})
    property QtObject contacts: null
    implicitHeight: 64
    height: 64
    color: hover.hovered ? Theme.colors.hoverOverlay : "transparent"
    Accessible.role: Accessible.ListItem
    Accessible.name: (root.row.title || "") + (root.row.subtitle ? ", " + root.row.subtitle : "")
    Accessible.onPressAction: if (root.contacts) root.contacts.tapRow(root.row.index)
    HoverHandler { id: hover }
    TapHandler { gesturePolicy: TapHandler.ReleaseWithinBounds; onTapped: if (root.contacts) root.contacts.tapRow(root.row.index) }
    ContactAvatar {
        id: avatar
        x: 16; anchors.verticalCenter: parent.verticalCenter
        radius: 20
        name: root.row.title || ""
        number: root.row.subtitle || ""
    }
    Column {
        anchors { left: avatar.right; leftMargin: 12; right: parent.right; rightMargin: 16; verticalCenter: parent.verticalCenter }
        spacing: 3
        Text {
            objectName: "contactTitle"
            width: parent.width
            text: root.row.title || ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: 15; font.weight: Font.Medium
            color: Theme.colors.textPrimary
        }
        Text {
            objectName: "contactSubtitle"
            visible: text !== ""
            width: parent.width
            text: root.row.subtitle || ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: 13
            color: Theme.colors.textSecondary
        }
    }
}
