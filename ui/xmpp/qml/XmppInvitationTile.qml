import QtQuick
import Quillon.Controls
import Quillon.L10n
import Quillon.Theme

// A pending invitation in a list, the delegate of its rows: a tap opens its
// review, and `changed` follows once the review (and a room chat opened from
// it) is over, so the list can reload.
Rectangle {
    id: tile
    objectName: "xmppInvitationTile"
    required property string kind
    required property string jid
    required property string from
    // The whole row, which the review is made from.
    required property var modelData
    readonly property bool room: kind === "room"
    signal changed
    function review() {
        const shell = typeof shellHost !== "undefined" && shellHost.current ? shellHost.current : null;
        const r = shell ? shell.reviewXmppInvitationRow(tile.modelData) : null;
        if (r)
            r.finished.connect(tile.changed);
        else
            tile.changed();
    }
    implicitHeight: Math.max(56, texts.implicitHeight + 16)
    color: tap.pressed ? Theme.colors.pressedOverlay : "transparent"
    Accessible.role: Accessible.Button
    Accessible.name: title.text

    Icon {
        id: lead
        anchors {
            left: parent.left
            leftMargin: 16
            verticalCenter: parent.verticalCenter
        }
        name: tile.room ? "mark_email_unread" : "person_add"
        color: Theme.brand.accent
    }
    Column {
        id: texts
        anchors {
            left: lead.right
            leftMargin: 16
            right: chevron.left
            rightMargin: 8
            verticalCenter: parent.verticalCenter
        }
        Text {
            id: title
            width: parent.width
            text: tile.room ? L10n.tr("Room invitation") : L10n.tr("Buddy request")
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: Theme.colors.textPrimary
        }
        Text {
            objectName: "invitationSubtitle"
            width: parent.width
            text: tile.room ? tile.jid + "\n" + tile.from : tile.from

            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 13
            color: Theme.colors.textSecondary
        }
    }
    Icon {
        id: chevron
        anchors {
            right: parent.right
            rightMargin: 12
            verticalCenter: parent.verticalCenter
        }
        name: "chevron_right"
        color: Theme.colors.textSecondary
    }
    TapHandler {
        id: tap
        onTapped: tile.review()
    }
}
