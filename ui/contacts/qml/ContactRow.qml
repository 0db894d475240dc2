import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.Theme

// One row of the Contacts tab: avatar, name and number, the call button and
// the context menu.
DesktopListContextMenu {
    id: root
    property var row: ({})
    property QtObject contacts: null
    // The list's one SIP presence feed, which every row's badges read.
    property QtObject presenceFeed: null
    implicitHeight: 64
    height: 64
    menuState: contacts ? contacts.makeRowMenu(row.key || "") : null

    Rectangle {
        objectName: "contactRow"
        width: root.width; height: 64
        color: hover.hovered ? Theme.colors.hoverOverlay : "transparent"
        Accessible.role: Accessible.ListItem
        Accessible.name: (root.row.title || "") + (root.row.subtitle ? ", " + root.row.subtitle : "")
        Accessible.onPressAction: if (root.contacts) root.contacts.tapKey(root.row.key)
        HoverHandler { id: hover }
        TapHandler { gesturePolicy: TapHandler.ReleaseWithinBounds; onTapped: if (root.contacts) root.contacts.tapKey(root.row.key) }
        // A local contact's avatar carries its SIP presence and busy-lamp
        // badges; an XMPP buddy's its presence word at the top right.
        Loader {
            id: avatar
            objectName: "contactRowAvatar"
            x: 16; anchors.verticalCenter: parent.verticalCenter
            sourceComponent: (root.row.badgeContactId || 0) > 0 ? badgedAvatar : plainAvatar
        }
        Component {
            id: rowAvatar
            ContactAvatar {
                radius: 20
                name: root.row.title || ""
                number: root.row.subtitle || ""
                imageUrl: root.row.avatarUrl || ""
                image: root.row.photo || ""
            }
        }
        Component {
            id: plainAvatar
            Item {
                implicitWidth: plain.implicitWidth
                implicitHeight: plain.implicitHeight
                Loader { id: plain; sourceComponent: rowAvatar }
                ContactStatusBadge {
                    objectName: "xmppPresenceBadge"
                    visible: root.row.xmppBuddy === true
                    state: root.row.xmppPresence || ""
                    x: parent.width - width + 3; y: -3
                }
            }
        }
        Component {
            id: badgedAvatar
            SipContactAvatar {
                objectName: "sipPresenceAvatar"
                contactId: root.row.badgeContactId || 0
                feed: root.presenceFeed
                inset: 3
                Loader { sourceComponent: rowAvatar }
            }
        }
        Column {
            anchors { left: avatar.right; leftMargin: 12; right: callButton.visible ? callButton.left : parent.right
                      rightMargin: callButton.visible ? 8 : 16; verticalCenter: parent.verticalCenter }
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
        AccessibleAction {
            id: callButton
            objectName: "contactCallButton"
            visible: (root.row.subtitle || "") !== ""
            anchors { right: parent.right; rightMargin: 12; verticalCenter: parent.verticalCenter }
            width: 40; height: 40
            label: root.row.callTooltip || ""
            onTap: function() { root.contacts.callRow(root.row.key) }
            HoverHandler { id: callHover }
            ToolTip.visible: callHover.hovered
            ToolTip.text: root.row.callTooltip || ""
            Icon { anchors.centerIn: parent; name: root.row.callIcon || "call"; size: 22; color: Theme.brand.accent }
        }
    }
}
