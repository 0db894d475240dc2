import QtQuick
import Quillon.Controls
import Quillon.L10n
import Quillon.Sip
import Quillon.Theme

// One SIP or SMS conversation in a list.
AccessibleAction {
    id: tile
    objectName: "sipConversationTile"
    property var row: ({})
    signal tapped
    readonly property var look: SipControls.conversationTile(row)
    label: look.name
    onTap: function () {
        tile.tapped();
    }
    implicitHeight: 68
    Row {
        x: 12
        y: 10
        width: tile.width - 24
        spacing: 12
        ContactAvatar {
            id: avatar
            name: tile.look.name
            number: tile.look.uri
            radius: 25
        }
        Column {
            width: parent.width - avatar.width - trailing.width - 24
            spacing: 2
            Text {
                width: parent.width
                text: tile.look.name
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 15
                font.weight: tile.look.bold ? Font.Bold : Font.Normal
                color: Theme.colors.textPrimary
            }
            Text {
                visible: tile.look.lineLabel !== ""
                text: L10n.tr("Line") + ": " + tile.look.lineLabel
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Theme.colors.textSecondary
            }
            Row {
                spacing: 4
                width: parent.width
                SipSendStatus {
                    visible: tile.look.outgoing
                    status: tile.row.status || 0
                    detail: tile.row.detail || ""
                    anchors.verticalCenter: parent.verticalCenter
                }
                Icon {
                    visible: tile.look.previewIcon !== ""
                    name: tile.look.previewIcon
                    size: 16
                    color: Theme.colors.textSecondary
                }
                Text {
                    width: parent.width - 40
                    text: tile.look.preview
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: 14
                    color: Theme.colors.textSecondary
                }
            }
        }
        Column {
            id: trailing
            spacing: 4
            Text {
                anchors.right: parent.right
                visible: tile.look.dateText !== ""
                text: tile.look.dateText
                textFormat: Text.PlainText
                font.pixelSize: 12
                font.weight: tile.look.unread > 0 ? Font.DemiBold : Font.Normal
                color: tile.look.unread > 0 ? Theme.brand.accent : Theme.colors.textSecondary
            }
            UnreadBadge {
                anchors.right: parent.right
                visible: tile.look.unread > 0
                unreadCount: tile.look.unread
            }
        }
    }
}
