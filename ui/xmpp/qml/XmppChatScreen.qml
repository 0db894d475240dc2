import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Shell
import Quillon.Theme

// One XMPP thread ("/xmpp-chat"), a chat or a room. The shell makes its
// state as the route is pushed, from the route's args: profileId, jid,
// displayName (optional) and group (a room).
Rectangle {
    id: page
    objectName: "XmppChatScreen"
    property var navigator: null
    property int pageId: 0
    property var args: ({})
    required property XmppChatScreenState screen
    readonly property int rowCount: screen.messages.count
    readonly property bool canCompose: screen.canCompose
    color: Theme.colors.background
    // A page is current while it tops its stack (its loader is the stack's item).
    readonly property bool routeCurrent: !parent || !parent.StackView || !parent.StackView.view || parent.StackView.status === StackView.Active
    onRouteCurrentChanged: screen.setRouteCurrent(routeCurrent)

    // On the next turn, unless the page has gone by then.
    Component.onCompleted: {
        // Qt.callLater through a local: the linter takes it for a property.
        const later = Qt.callLater;
        later(function () {
                if (page)
                    page.screen.start();
            });
    }
    Component.onDestruction: screen.dispose()
    Connections {
        target: page.screen
        function onCloseRequested(result) {
            if (page.navigator)
                page.navigator.pop(result);
            else
                page.screen.retry();
        }
        function onComposerChanged() {
            if (composer.text !== page.screen.composerText)
                composer.text = page.screen.composerText;
        }
    }

    component PeerAvatar: ContactAvatar {
        name: page.screen.title
        image: page.screen.photo
        group: page.screen.room
    }

    // Title bar.
    Rectangle {
        id: bar
        width: parent.width
        height: 56
        color: Theme.colors.barBackground
        Row {
            x: 4
            height: parent.height
            spacing: 12
            AccessibleAction {
                width: 40
                height: 40
                anchors.verticalCenter: parent.verticalCenter
                visible: page.navigator !== null && (typeof desktopNavigation === "undefined" || !desktopNavigation || desktopNavigation.showBackButton)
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
            PeerAvatar {
                anchors.verticalCenter: parent.verticalCenter
                visible: !page.screen.room
                radius: 20
            }
            XmppRoomAvatar {
                anchors.verticalCenter: parent.verticalCenter
                visible: page.screen.room
                name: page.screen.title
                ownNick: page.screen.roomNick
                participants: page.screen.roomParticipants
                roster: page.screen.roomRoster
                size: 48
            }
            Text {
                objectName: "xmppChatTitle"
                anchors.verticalCenter: parent.verticalCenter
                width: bar.width - 120 - actions.width
                text: page.screen.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 18
                font.weight: Font.DemiBold
                color: Theme.colors.textTitle
            }
        }
        Row {
            id: actions
            anchors.right: parent.right
            anchors.rightMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            LoadErrorStatus {
                anchors.verticalCenter: parent.verticalCenter
                error: page.screen.error
                show: page.rowCount > 0
                onRetry: function () {
                    page.screen.retry();
                }
            }
            AccessibleAction {
                objectName: "deleteConversation"
                width: 40
                height: 40
                enabled: page.screen.deleteConversationEnabled
                label: "Delete conversation"
                onTap: function () {
                    page.screen.deleteConversation();
                }
                HoverHandler {
                    id: deleteHover
                }
                ToolTip.visible: deleteHover.hovered
                ToolTip.text: L10n.tr("Delete conversation")
                Icon {
                    anchors.centerIn: parent
                    name: "delete"
                    color: parent.enabled ? Theme.status.danger : Theme.colors.iconDisabled
                }
            }
            AccessibleAction {
                objectName: "roomDetails"
                visible: page.screen.room
                width: 40
                height: 40
                label: "Room details"
                onTap: function () {
                    page.screen.openRoomDetails();
                }
                HoverHandler {
                    id: detailsHover
                }
                ToolTip.visible: detailsHover.hovered
                ToolTip.text: L10n.tr("Room details")
                Icon {
                    anchors.centerIn: parent
                    name: "info"
                    color: Theme.colors.icon
                }
            }
        }
    }

    // The room's state while it is not joined.
    Rectangle {
        id: roomStatus
        objectName: "roomStatus"
        anchors.top: bar.bottom
        width: parent.width
        visible: page.screen.roomStatusShown
        height: visible ? 48 : 0
        color: Theme.colors.subtleFill
        Text {
            objectName: "roomStateText"
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            text: page.screen.roomState
            textFormat: Text.PlainText
            font.pixelSize: 14
            color: Theme.colors.textPrimary
        }
        BusyIndicator {
            objectName: "roomBusy"
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            width: 20
            height: 20
            visible: page.screen.roomBusy
            running: visible
        }
        Button {
            id: joinButton
            objectName: "joinRoom"
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            visible: !page.screen.roomBusy
            flat: true
            text: L10n.revision >= 0 ? L10n.tr("Join") : ""
            contentItem: Text {
                text: joinButton.text
                textFormat: Text.PlainText
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: Theme.brand.accent
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            onClicked: page.screen.join()
        }
    }

    // The thread, newest at the bottom.
    Item {
        anchors.top: roomStatus.bottom
        anchors.bottom: pendingCard.visible ? pendingCard.top : composerRow.top
        width: parent.width
        ErrorState {
            objectName: "xmppChatError"
            anchors.centerIn: parent
            visible: page.rowCount === 0 && page.screen.error !== ""
            message: L10n.revision >= 0 ? L10n.tr(page.screen.error) : ""
            onRetry: function () {
                page.screen.retry();
            }
        }
        EmptyState {
            objectName: "xmppChatEmpty"
            anchors.centerIn: parent
            visible: page.rowCount === 0 && page.screen.error === ""
            icon: "chat_bubble_outline"
            message: "No messages"
        }
        ListView {
            id: thread
            objectName: "xmppChatThread"
            anchors.fill: parent
            anchors.margins: 16
            clip: true
            verticalLayoutDirection: ListView.BottomToTop
            model: page.screen.messages
            delegate: Column {
                id: messageRow
                // The message's id.
                required property string rowKey
                required property bool outgoing
                required property string speaker
                required property string photo
                required property bool hasDate
                required property var date
                required property bool day
                required property bool firstOfGroup
                required property bool lastOfGroup
                required property bool delivered
                required property string text
                required property string copyText
                // Only on a message that carries a file.
                required property var attachment
                readonly property var att: attachment ? attachment : null
                width: thread.width
                ChatMessageDay {
                    visible: messageRow.day
                    date: messageRow.hasDate ? messageRow.date : new Date(NaN)
                }
                ChatMessageLayout {
                    id: messageLayout
                    objectName: "xmppMessage"
                    width: parent.width
                    outgoing: messageRow.outgoing
                    groupChat: page.screen.room
                    firstOfRun: messageRow.firstOfGroup
                    lastOfRun: messageRow.lastOfGroup
                    sender: messageRow.speaker
                    text: messageRow.copyText
                    date: messageRow.hasDate ? messageRow.date : new Date(NaN)
                    avatar: Component {
                        ContactAvatar {
                            name: messageRow.speaker
                            image: messageRow.photo
                            radius: 16
                        }
                    }
                    status: messageRow.delivered ? deliveredMark : null
                    content: messageRow.att ? attachmentBody : null
                    onDeleteMessage: page.screen.deleteMessage(messageRow.rowKey)
                    Component {
                        id: attachmentBody
                        Column {
                            spacing: 6
                            Text {
                                visible: messageRow.text !== ""
                                width: Math.min(implicitWidth, 276)
                                wrapMode: Text.Wrap
                                text: messageRow.text
                                textFormat: Text.PlainText
                                font.pixelSize: 15
                                color: messageRow.outgoing ? Theme.brand.onBrand : Theme.colors.textPrimary
                            }
                            MessageAttachmentTile {
                                objectName: "xmppAttachmentTile"
                                // Its preview, download and viewer.
                                model: messageRow.att ? page.screen.attachmentTile(messageRow.att.id) : null
                                fileName: messageRow.att ? messageRow.att.fileName : ""
                                contentType: messageRow.att ? messageRow.att.contentType : ""
                                sizeText: messageRow.att ? messageRow.att.sizeText : ""
                                incoming: !messageRow.outgoing
                                foreground: messageRow.outgoing ? Theme.brand.onBrand : Theme.colors.textPrimary
                                cornerColor: messageLayout.bubbleColor
                            }
                        }
                    }
                }
            }
        }
    }
    Component {
        id: deliveredMark
        Icon {
            objectName: "deliveredMark"
            name: "check"
            size: 15
            color: Theme.colors.textSecondary
            Accessible.name: L10n.tr("Delivered")
        }
    }

    PendingAttachmentCard {
        id: pendingCard
        // The screen's map, read through a var: the linter knows no members of a map.
        readonly property var pending: page.screen.pending
        objectName: "xmppPendingAttachment"
        visible: pendingCard.pending.fileName !== undefined
        x: 12
        width: parent.width - 24
        anchors.bottom: composerRow.top
        anchors.bottomMargin: 6
        fileName: visible ? pendingCard.pending.fileName : ""
        contentType: visible ? pendingCard.pending.contentType : ""
        sizeText: visible ? pendingCard.pending.sizeText : ""
        fileSource: visible ? pendingCard.pending.url : ""
        progress: page.screen.sending ? page.screen.progress : -1
        actionEnabled: !page.screen.sending || pendingCard.pending.canCancel === true
        onRemove: page.screen.removePending()
        onCancel: page.screen.cancelUpload()
    }

    // The composer.
    Rectangle {
        id: composerRow
        anchors.bottom: parent.bottom
        width: parent.width
        height: Math.max(56, Math.min(composer.implicitHeight, 5 * 20 + 16) + 16)
        color: Theme.colors.background
        Rectangle {
            width: parent.width
            height: 1
            color: Theme.colors.divider
        }
        Row {
            x: 6
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            AccessibleAction {
                id: attach
                objectName: "xmppAttachmentMenu"
                width: 40
                height: 40
                anchors.verticalCenter: parent.verticalCenter
                enabled: page.canCompose
                label: "Add attachments"
                onTap: function () {
                    attachMenu.popup(attach, 0, -attachMenu.implicitHeight);
                }
                HoverHandler {
                    id: attachHover
                }
                ToolTip.visible: attachHover.hovered
                ToolTip.text: L10n.tr("Add attachments")
                BusyIndicator {
                    anchors.centerIn: parent
                    width: 20
                    height: 20
                    visible: page.screen.picking
                    running: visible
                }
                Icon {
                    anchors.centerIn: parent
                    visible: !page.screen.picking
                    name: "attach_file"
                    color: parent.enabled ? Theme.colors.icon : Theme.colors.iconDisabled
                }
                Menu {
                    id: attachMenu
                    MenuItem {
                        text: L10n.tr("Images")
                        onTriggered: page.screen.pick("images")
                    }
                    MenuItem {
                        text: L10n.tr("Videos")
                        onTriggered: page.screen.pick("videos")
                    }
                    MenuItem {
                        text: L10n.tr("Files")
                        onTriggered: page.screen.pick("files")
                    }
                }
            }
            MessageSendShortcut {
                width: composerRow.width - 12 - 3 * 44
                height: Math.min(composer.implicitHeight, 5 * 20 + 16)
                anchors.verticalCenter: parent.verticalCenter
                sendAction: function () {
                    if (page.canCompose)
                        page.screen.send();
                }
                TextArea {
                    id: composer
                    objectName: "xmppComposer"
                    placeholderText: L10n.tr("Message")
                    placeholderTextColor: Theme.colors.textTertiary
                    color: Theme.colors.textPrimary
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.Wrap
                    enabled: !page.screen.sending
                    onTextChanged: page.screen.setComposerText(text)
                }
            }
            EmojiComposerButton {
                objectName: "xmppEmoji"
                anchors.verticalCenter: parent.verticalCenter
                field: composer
                enabled: page.canCompose
            }
            AccessibleAction {
                objectName: "xmppSend"
                width: 40
                height: 40
                anchors.verticalCenter: parent.verticalCenter
                enabled: page.canCompose
                label: "Send"
                onTap: function () {
                    page.screen.send();
                }
                HoverHandler {
                    id: sendHover
                }
                ToolTip.visible: sendHover.hovered
                ToolTip.text: L10n.tr("Send")
                BusyIndicator {
                    anchors.centerIn: parent
                    width: 20
                    height: 20
                    visible: page.screen.sending
                    running: visible
                }
                Icon {
                    anchors.centerIn: parent
                    visible: !page.screen.sending

                    name: "send"
                    color: parent.enabled ? Theme.brand.accent : Theme.colors.iconDisabled
                }
            }
        }
    }
}
