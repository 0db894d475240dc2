import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Shell
import Quillon.Sip
import Quillon.Theme

// One SIP or SMS conversation ("/sip-message"), or a new message with a To
// field. The shell makes its state as the route is pushed, from the
// route's args: uri, sms, profileId, displayName (or name), accountLabel.
Rectangle {
    id: page
    objectName: "SipMessageScreen"
    property var navigator: null
    property int pageId: 0
    property var args: ({})
    required property SipMessageScreenState screen
    color: Theme.colors.background
    Component.onDestruction: screen.dispose()
    Component.onCompleted: screen.setPoppable(navigator !== null)
    // A page is current while it tops its stack (its loader is the stack's item).
    readonly property bool routeCurrent: !parent || !parent.StackView || !parent.StackView.view || parent.StackView.status === StackView.Active
    onRouteCurrentChanged: screen.setRouteCurrent(routeCurrent)
    Connections {
        target: page.screen
        function onCloseRequested() {
            if (page.navigator)
                page.navigator.remove(page.pageId);
        }
        function onShowLatestRequested() {
            // Qt.callLater through a local: the linter takes it for a property.
            const later = Qt.callLater;
            later(thread.showLatest);
        }
        function onComposerCleared() {
            composer.text = "";
        }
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
            spacing: 8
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
            ContactAvatar {
                anchors.verticalCenter: parent.verticalCenter
                visible: !page.screen.composeMode
                name: page.screen.title
                number: page.screen.peer
                radius: 20
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: bar.width - 150
                Text {
                    objectName: "sipMessageTitle"
                    width: parent.width
                    text: page.screen.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 18
                    font.weight: Font.DemiBold
                    color: Theme.colors.textTitle
                }
                Text {
                    objectName: "sipMessageFrom"
                    visible: text !== ""
                    width: parent.width
                    text: page.screen.fromLine
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 12
                    color: Theme.colors.textSecondary
                }
            }
        }
        AccessibleAction {
            objectName: "deleteConversation"
            anchors.right: parent.right
            anchors.rightMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            width: 40
            height: 40
            visible: !page.screen.composeMode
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
                color: parent.enabled ? Theme.colors.icon : Theme.colors.iconDisabled
            }
        }
    }

    Column {
        id: top
        anchors.top: bar.bottom
        width: parent.width
        // The To field of a new message.
        Column {
            visible: page.screen.composeMode
            x: 12
            width: page.width - 24
            topPadding: 6
            bottomPadding: 6
            spacing: 4
            Text {
                text: L10n.tr("To")
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Theme.colors.textSecondary
            }
            TextField {
                id: toField
                objectName: "sipMessageTo"
                width: parent.width
                placeholderText: L10n.tr("Extension or SIP address")
                placeholderTextColor: Theme.colors.textTertiary
                color: Theme.colors.textPrimary
                enabled: page.screen.toEnabled
                text: page.args && page.args.uri ? page.args.uri : ""
                onTextEdited: page.screen.setToText(text)
                onAccepted: {
                    page.screen.submitTo();
                    composer.forceActiveFocus();
                }
                background: Rectangle {
                    radius: 6
                    color: Theme.colors.surface
                    border.color: Theme.colors.outline
                }
            }
        }
        // The warning banner.
        Rectangle {
            objectName: "sipMessageWarning"
            visible: page.screen.warning !== ""
            width: parent.width
            height: visible ? warningText.implicitHeight + 20 : 0
            color: Qt.rgba(Theme.status.danger.r, Theme.status.danger.g, Theme.status.danger.b, 0.12)
            Icon {
                id: alert
                x: 12
                anchors.verticalCenter: parent.verticalCenter
                name: "error"
                size: 20
                color: Theme.status.danger
            }
            Text {
                id: warningText
                objectName: "sipMessageWarningText"
                x: alert.x + alert.width + 8
                width: parent.width - x - 52
                anchors.verticalCenter: parent.verticalCenter
                text: page.screen.warning
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.colors.textPrimary
            }
            AccessibleAction {
                anchors.right: parent.right
                anchors.rightMargin: 6
                anchors.verticalCenter: parent.verticalCenter
                width: 40
                height: 40
                label: "Dismiss"
                onTap: function () {
                    page.screen.dismissWarning();
                }
                Icon {
                    anchors.centerIn: parent
                    name: "close"
                    size: 20
                    color: Theme.colors.icon
                }
            }
        }
    }

    // The thread, newest at the bottom.
    Item {
        anchors.top: top.bottom
        anchors.bottom: pendingCard.visible ? pendingCard.top : composerRow.top
        width: parent.width
        BusyIndicator {
            anchors.centerIn: parent
            visible: !page.screen.loaded && !page.screen.composeMode
        }
        EmptyState {
            anchors.centerIn: parent
            visible: (page.screen.loaded || page.screen.composeMode) && page.screen.messages.count === 0
            icon: "chat_bubble_outline"
            message: "Start a conversation"
        }
        ListView {
            id: thread
            objectName: "sipMessageThread"
            anchors.fill: parent
            clip: true
            verticalLayoutDirection: ListView.BottomToTop
            model: page.screen.messages
            spacing: 0
            // The newest message glides into view rather than jumping there.
            readonly property bool scrollingToLatest: latestAnimation.running
            NumberAnimation {
                id: latestAnimation
                target: thread
                property: "contentY"
                duration: 220
                easing.type: Easing.OutCubic
                // Rows laid out on the way may move the end a little.
                onFinished: thread.positionViewAtBeginning()
            }
            function showLatest() {
                if (!page.screen || count === 0)
                    return;
                latestAnimation.stop();
                const from = contentY;
                positionViewAtBeginning();
                const to = contentY;
                if (Math.abs(to - from) < 0.5)
                    return;
                contentY = from;
                latestAnimation.from = from;
                latestAnimation.to = to;
                latestAnimation.start();
            }
            // How far the view is from the newest message, at the bottom.
            onContentYChanged: page.screen.setScrollOffset(Math.max(0, originY + contentHeight - height - contentY))
            onMovementStarted: {
                latestAnimation.stop();
                forceActiveFocus();
            }
            delegate: Column {
                id: item
                // The row's id is a role named as every object's own.
                required property var model
                required property bool outgoing
                required property string sender
                required property string peer
                required property bool invalid
                required property string text
                required property var attachments
                required property var date
                required property bool newDay
                required property bool groupStart
                required property bool groupEnd
                required property bool canRetry
                // Only on an outgoing message.
                required property string statusLabel
                required property string statusIcon
                required property bool statusFailed

                width: thread.width
                ChatMessageDay {
                    visible: item.newDay
                    height: visible ? implicitHeight : 0
                    date: item.date
                }
                SipMessageBubble {
                    x: 12
                    width: parent.width - 24
                    screen: page.screen
                    messageId: item.model.id
                    outgoing: item.outgoing
                    firstOfRun: item.groupStart
                    lastOfRun: item.groupEnd
                    sender: item.sender
                    peer: item.peer
                    text: item.text
                    date: item.date
                    invalid: item.invalid
                    attachments: item.attachments
                    statusLabel: item.statusLabel
                    statusIcon: item.statusIcon
                    statusFailed: item.statusFailed
                    canRetry: item.canRetry
                }
            }
        }
    }

    PendingAttachmentCard {
        id: pendingCard
        // The screen's map, read through a var: the linter knows no members of a map.
        readonly property var pending: page.screen.pending
        objectName: "sipPendingAttachment"
        visible: pendingCard.pending.fileName !== undefined
        x: 12
        width: parent.width - 24
        anchors.bottom: composerRow.top
        anchors.bottomMargin: 6
        fileName: visible ? pendingCard.pending.label : ""
        contentType: visible ? pendingCard.pending.contentType : ""
        sizeText: visible ? pendingCard.pending.sizeText : ""
        fileSource: visible ? pendingCard.pending.url : ""
        progress: page.screen.sending ? page.screen.uploadProgress : -1
        actionEnabled: !page.screen.sending || pendingCard.pending.canCancel === true
        onRemove: page.screen.removePending()
        onCancel: page.screen.cancelUpload()
    }

    // The composer.
    Rectangle {
        id: composerRow
        anchors.bottom: parent.bottom
        width: parent.width
        height: Math.max(56, composer.implicitHeight + 16)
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
                objectName: "sipAttachmentMenu"
                width: 40
                height: 40
                visible: page.screen.attachmentMenuVisible
                enabled: !page.screen.picking && !page.screen.sending
                label: "Add attachments"
                onTap: function () {
                    attachMenu.popup(attach, 0, -attachMenu.implicitHeight);
                }
                HoverHandler {
                    id: attachHover
                }
                ToolTip.visible: attachHover.hovered
                ToolTip.text: L10n.tr("Add attachments")
                Icon {
                    anchors.centerIn: parent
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
            ScrollView {
                width: composerRow.width - 12 - (attach.visible ? 44 : 0) - 88
                height: Math.min(composer.implicitHeight, 5 * 20 + 16)
                anchors.verticalCenter: parent.verticalCenter
                TextArea {
                    id: composer
                    objectName: "sipMessageComposer"
                    placeholderText: L10n.tr("Message")
                    placeholderTextColor: Theme.colors.textTertiary
                    color: Theme.colors.textPrimary
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.Wrap
                    enabled: !page.screen.sending
                    onTextChanged: page.screen.setComposerText(text)
                    // Enter sends; Shift+Enter and the other modified Enters keep
                    // their meaning, and nothing sends while an input method composes.
                    MessageSendShortcut {
                        field: composer
                        sendAction: function () {
                            if (!page.screen.sending)
                                page.screen.send();
                        }
                    }
                }
            }
            EmojiComposerButton {
                objectName: "sipEmojiButton"
                anchors.verticalCenter: parent.verticalCenter
                field: composer
                enabled: !page.screen.picking && !page.screen.sending
            }
            AccessibleAction {
                objectName: "sipSendMessage"
                width: 40
                height: 40
                anchors.verticalCenter: parent.verticalCenter
                enabled: page.screen.canSend
                label: "Send message"
                onTap: function () {
                    page.screen.send();
                }
                HoverHandler {
                    id: sendHover
                }
                ToolTip.visible: sendHover.hovered
                ToolTip.text: L10n.tr("Send message")
                BusyIndicator {
                    anchors.centerIn: parent
                    width: 20
                    height: 20
                    visible: page.screen.sending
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
