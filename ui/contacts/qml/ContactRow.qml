import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.Shell
import Quillon.Theme

// One row of the Contacts tab: avatar, name and number, the call button and
// the context menu.
DesktopListContextMenu {
    id: root
    // The row's fields, one role each.
    required property string key
    required property string title
    required property string subtitle
    required property string avatarUrl
    required property string photo
    required property int badgeContactId
    required property bool xmppBuddy
    required property string xmppPresence
    required property string callIcon
    required property string callTooltip
    required property ContactsScreenState contacts
    // The list's one SIP presence feed, which every row's badges read.
    property SipPresenceFeed presenceFeed: null
    implicitHeight: 64
    height: 64
    menuState: root.contacts.makeRowMenu(root.key)

    Rectangle {
        objectName: "contactRow"
        width: root.width
        height: 64
        color: hover.hovered ? Theme.colors.hoverOverlay : "transparent"
        Accessible.role: Accessible.ListItem
        Accessible.name: root.title + (root.subtitle ? ", " + root.subtitle : "")
        Accessible.onPressAction: root.contacts.tapKey(root.key)
        HoverHandler {
            id: hover
        }
        TapHandler {
            gesturePolicy: TapHandler.ReleaseWithinBounds
            onTapped: root.contacts.tapKey(root.key)
        }
        // A local contact's avatar carries its SIP presence and busy-lamp
        // badges; an XMPP buddy's its presence word at the top right.
        Loader {
            id: avatar
            objectName: "contactRowAvatar"
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            sourceComponent: root.badgeContactId > 0 ? badgedAvatar : plainAvatar
        }
        Component {
            id: rowAvatar
            ContactAvatar {
                radius: 20
                name: root.title
                number: root.subtitle
                imageUrl: root.avatarUrl
                image: root.photo
            }
        }
        Component {
            id: plainAvatar
            Item {
                implicitWidth: plain.implicitWidth
                implicitHeight: plain.implicitHeight
                Loader {
                    id: plain
                    sourceComponent: rowAvatar
                }
                ContactStatusBadge {
                    objectName: "xmppPresenceBadge"
                    visible: root.xmppBuddy
                    state: root.xmppPresence
                    x: parent.width - width + 3
                    y: -3
                }
            }
        }
        Component {
            id: badgedAvatar
            SipContactAvatar {
                objectName: "sipPresenceAvatar"
                contactId: root.badgeContactId
                feed: root.presenceFeed
                inset: 3
                Loader {
                    sourceComponent: rowAvatar
                }
            }
        }
        Column {
            anchors {
                left: avatar.right
                leftMargin: 12
                right: callButton.visible ? callButton.left : parent.right
                rightMargin: callButton.visible ? 8 : 16
                verticalCenter: parent.verticalCenter
            }
            spacing: 3
            Text {
                objectName: "contactTitle"
                width: parent.width
                text: root.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 15
                font.weight: Font.Medium
                color: Theme.colors.textPrimary
            }
            Text {
                objectName: "contactSubtitle"
                visible: text !== ""
                width: parent.width
                text: root.subtitle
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
            visible: root.subtitle !== ""
            anchors {
                right: parent.right
                rightMargin: 12
                verticalCenter: parent.verticalCenter
            }
            width: 40
            height: 40
            label: root.callTooltip
            onTap: function () {
                root.contacts.callRow(root.key);
            }
            HoverHandler {
                id: callHover
            }
            ToolTip.visible: callHover.hovered
            ToolTip.text: root.callTooltip
            Icon {
                anchors.centerIn: parent
                name: root.callIcon
                size: 22
                color: Theme.brand.accent
            }
        }
    }
}
