import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Shell
import Quillon.Theme

// "Join room" for one XMPP account: the listed rooms and invitations under a
// filter that is also the name or address to join. The shell makes its
// state as the route is pushed, from the route's args: profileId.
Rectangle {
    id: page
    objectName: "XmppRoomsScreen"
    property var navigator: null
    property int pageId: 0
    property var args: ({})
    required property XmppRoomsState rooms
    color: Theme.colors.background
    Component.onDestruction: rooms.dispose()

    Column {
        id: head
        width: parent.width
        spacing: 8
        Item {
            width: parent.width
            height: 56
            AccessibleAction {
                id: back
                x: 4
                width: 40
                height: 40
                anchors.verticalCenter: parent.verticalCenter
                visible: page.navigator !== null
                label: "Back"
                onTap: function () {
                    page.navigator.pop();
                }
                Icon {
                    anchors.centerIn: parent
                    name: "arrow_back"
                    color: Theme.colors.icon
                }
            }
            Text {
                anchors {
                    left: back.visible ? back.right : parent.left
                    leftMargin: back.visible ? 8 : 16
                    verticalCenter: parent.verticalCenter
                }
                text: L10n.tr("Join room")
                textFormat: Text.PlainText
                font.pixelSize: 18
                font.weight: Font.DemiBold
                color: Theme.colors.textTitle
            }
            AccessibleAction {
                objectName: "refreshRooms"
                anchors {
                    right: parent.right
                    rightMargin: 8
                    verticalCenter: parent.verticalCenter
                }
                width: 40
                height: 40
                label: "Refresh rooms"
                ToolTip.visible: refreshHover.hovered
                ToolTip.text: L10n.tr("Refresh rooms")
                HoverHandler {
                    id: refreshHover
                }
                onTap: function () {
                    page.rooms.discover();
                }
                Icon {
                    anchors.centerIn: parent
                    name: "refresh"
                    color: Theme.brand.accent
                }
            }
        }
        TextField {
            id: field
            objectName: "roomAddress"
            x: 16
            width: page.width - 32
            placeholderText: L10n.tr("Room name or address") + " — team@conference.example.org"
            inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
            color: Theme.colors.textPrimary
            placeholderTextColor: Theme.colors.textSecondary
            background: Rectangle {
                radius: 6
                color: Theme.colors.surface
                border.color: field.activeFocus ? Theme.brand.accent : Theme.colors.outline
            }
            onTextChanged: page.rooms.filter = text
            onAccepted: page.rooms.join(text)
        }
        Button {
            id: joinButton
            objectName: "joinRoom"
            x: 16
            text: L10n.tr("Join")
            enabled: !page.rooms.busy
            onClicked: page.rooms.join(field.text)
            contentItem: Text {
                text: joinButton.text
                textFormat: Text.PlainText
                color: Theme.brand.onBrand
                opacity: joinButton.enabled ? 1 : 0.5
                font.pixelSize: 14
                font.weight: Font.DemiBold
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                implicitWidth: 96
                implicitHeight: 38
                radius: Theme.buttonRadius
                opacity: joinButton.enabled ? 1 : 0.5
                color: joinButton.down ? Theme.brand.strong : Theme.brand.brand
            }
        }
        Text {
            objectName: "roomsError"
            x: 16
            width: page.width - 32
            height: 20
            // The engine's sentence, as it comes.
            text: page.rooms.error
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: Theme.scheme.error
            font.pixelSize: 13
        }
    }
    ListView {
        objectName: "roomsList"
        anchors {
            top: head.bottom
            left: parent.left
            right: parent.right
            bottom: parent.bottom
        }
        clip: true
        model: page.rooms.rooms
        delegate: Rectangle {
            id: row
            required property string jid
            required property string title
            required property string invitedBy
            required property string reason
            // The room's state is a role named as every Item's own.
            required property var model
            readonly property bool invitation: invitedBy !== ""
            width: ListView.view.width
            height: 64
            color: rowTap.pressed ? Theme.colors.pressedOverlay : "transparent"
            Icon {
                id: lead
                anchors {
                    left: parent.left
                    leftMargin: 16
                    verticalCenter: parent.verticalCenter
                }
                name: row.invitation ? "mark_email_unread" : "groups"
                color: Theme.colors.icon
            }
            Column {
                anchors {
                    left: lead.right
                    leftMargin: 16
                    right: declineButton.left
                    rightMargin: 8
                    verticalCenter: parent.verticalCenter
                }
                Text {
                    width: parent.width
                    text: row.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 15
                    color: Theme.colors.textPrimary
                }
                Text {
                    width: parent.width
                    text: row.invitation ? L10n.tr("Invited by {arg0}\n{arg1}", {
                            "arg0": row.invitedBy,
                            "arg1": row.reason
                        }) : L10n.tr("{arg0}\n{arg1}", {
                            "arg0": row.jid,
                            "arg1": row.model.state
                        })
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 2
                    font.pixelSize: 13
                    color: Theme.colors.textSecondary
                }
            }
            AccessibleAction {
                id: declineButton
                objectName: "declineRoom"
                visible: row.invitation
                anchors {
                    right: parent.right
                    rightMargin: 8
                    verticalCenter: parent.verticalCenter
                }
                width: row.invitation ? 40 : 0
                height: 40
                label: "Decline invitation"
                ToolTip.visible: declineHover.hovered
                ToolTip.text: L10n.tr("Decline invitation")
                HoverHandler {
                    id: declineHover
                }
                onTap: function () {
                    page.rooms.decline(row.jid);
                }
                Icon {
                    anchors.centerIn: parent
                    name: "close"
                    color: Theme.status.danger
                }
            }
            TapHandler {
                id: rowTap
                enabled: !page.rooms.busy
                gesturePolicy: TapHandler.ReleaseWithinBounds
                onTapped: page.rooms.join(row.jid)
            }
        }
    }
}
