import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Shell
import Quillon.Theme

// One hosted team conversation ("/hosted-conversation"), made with its
// state; a message link's route names the member (`extensionId`) and the
// shell makes the state of their direct conversation.
Rectangle {
    id: page
    objectName: "HostedConversationScreen"
    property var navigator: null
    property int pageId: 0
    property var args: ({})
    required property ConversationScreenState screen
    readonly property int rowCount: screen.messages.count
    readonly property int pendingCount: screen.pending.count
    readonly property bool canCompose: screen.canCompose
    color: Theme.colors.background
    // A page is current while it tops its stack (its loader is the stack's item).
    readonly property bool routeCurrent: !parent || !parent.StackView || !parent.StackView.view || parent.StackView.status === StackView.Active
    onRouteCurrentChanged: screen.setRouteCurrent(routeCurrent)

    // After the page is made; by then a page closed at once has lost its
    // state. (Qt.callLater through a local: the linter takes it for a
    // property.)
    Component.onCompleted: {
        const later = Qt.callLater;
        later(function () {
                if (page.screen)
                    page.screen.start();
            });
    }
    Connections {
        target: page.screen
        function onCloseRequested(result) {
            if (page.navigator)
                page.navigator.pop(result);
        }
        function onComposerChanged() {
            if (composer.text !== page.screen.composerText)
                composer.text = page.screen.composerText;
        }
        function onJumpToEndRequested() {
            const later = Qt.callLater;
            later(function () {
                    thread.positionViewAtBeginning();
                });
        }
    }

    HostedPageBar {
        id: bar
        navigator: page.navigator
        title: page.screen.title
        leading: Component {
            Loader {
                sourceComponent: page.screen.group ? groupAvatar : peerAvatar
                Component {
                    id: groupAvatar
                    HostedGroupAvatar {
                        rules: page.screen.avatarRules
                        title: page.screen.title
                        members: page.screen.members
                        ownExtensionId: page.screen.ownId
                        diameter: 48
                    }
                }
                Component {
                    id: peerAvatar
                    ContactAvatar {
                        radius: 20
                        name: page.screen.title
                        imageUrl: page.screen.avatarUrl
                        number: page.screen.peer
                    }
                }
            }
        }
        LoadErrorStatus {
            anchors.verticalCenter: parent.verticalCenter
            error: page.screen.error
            show: page.rowCount > 0
            onRetry: function () {
                page.screen.retry();
            }
        }
        AccessibleAction {
            objectName: "groupInfo"
            visible: page.screen.group && !page.screen.removed
            width: 40
            height: 40
            label: "Group info"
            onTap: function () {
                page.screen.showGroupInfo();
            }
            HoverHandler {
                id: infoHover
            }
            ToolTip.visible: infoHover.hovered
            ToolTip.text: L10n.tr("Group info")
            Icon {
                anchors.centerIn: parent
                name: "info"
                color: Theme.colors.icon
            }
        }
    }

    // The thread, newest at the bottom.
    Item {
        id: threadArea
        anchors.top: bar.bottom
        anchors.bottom: pendingArea.top
        width: parent.width
        BusyIndicator {
            anchors.centerIn: parent
            visible: page.screen.loading
            running: visible
        }
        ErrorState {
            objectName: "hostedThreadError"
            anchors.centerIn: parent
            visible: page.rowCount === 0 && !page.screen.loading && page.screen.error !== ""
            message: L10n.revision >= 0 ? L10n.tr(page.screen.error) : ""
            onRetry: function () {
                page.screen.retry();
            }
        }
        EmptyState {
            objectName: "hostedThreadEmpty"
            anchors.centerIn: parent
            visible: page.rowCount === 0 && !page.screen.loading && page.screen.error === ""
            icon: "chat_bubble_outline"
            message: "No messages"
        }
        ListView {
            id: thread
            objectName: "hostedThread"
            anchors.fill: parent
            anchors.margins: 16
            clip: true
            verticalLayoutDirection: ListView.BottomToTop
            model: page.screen.messages
            // Bottom to top: the newest message is at the beginning.
            onContentYChanged: page.screen.setDistanceFromEnd(Math.max(0, originY + contentHeight - contentY - height))
            delegate: HostedMessageBubble {
                width: thread.width
                screen: page.screen
                group: page.screen.group
            }
        }
    }

    // Pending files (at most 240 high) and the upload row.
    Column {
        id: pendingArea
        anchors.bottom: removedLine.top
        width: parent.width
        Flickable {
            objectName: "hostedPendingList"
            x: 12
            width: parent.width - 24
            height: Math.min(240, pendingColumn.implicitHeight)
            contentHeight: pendingColumn.implicitHeight
            clip: true
            Column {
                id: pendingColumn
                width: parent.width
                spacing: 8
                Repeater {
                    model: page.screen.pending
                    PendingAttachmentCard {
                        id: card
                        required fileName
                        required contentType
                        required sizeText
                        required property url url
                        required property string path
                        objectName: "hostedPendingAttachment"
                        width: pendingColumn.width
                        fileSource: card.url
                        actionEnabled: !page.screen.sending
                        onRemove: page.screen.removePending(card.path)
                    }
                }
            }
        }
        Row {
            objectName: "hostedUploadRow"
            visible: page.screen.sending && page.pendingCount > 0
            x: 12
            height: visible ? 44 : 0
            spacing: 12
            ProgressBar {
                id: uploadBar
                objectName: "hostedUploadProgress"
                anchors.verticalCenter: parent.verticalCenter
                width: page.width - 24 - percent.width - cancelUpload.width - 24
                from: 0
                to: 1
                value: page.screen.progress
                // Drawn here so that the track and the done share read apart
                // in both themes (an empty bar must not look full).
                background: Rectangle {
                    implicitHeight: 6
                    radius: 3
                    color: Theme.colors.outline
                }
                contentItem: Item {
                    implicitHeight: 6
                    Rectangle {
                        objectName: "hostedUploadDone"
                        width: parent.width * uploadBar.visualPosition
                        height: parent.height
                        radius: 3
                        color: Theme.brand.accent
                    }
                }
            }
            Text {
                id: percent
                objectName: "hostedUploadPercent"
                anchors.verticalCenter: parent.verticalCenter
                text: L10n.tr("{arg0}%", {
                        "arg0": Math.round(page.screen.progress * 100)
                    })
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: Theme.colors.textSecondary
            }
            Button {
                id: cancelUpload
                objectName: "hostedCancelUpload"
                anchors.verticalCenter: parent.verticalCenter
                flat: true
                enabled: page.screen.cancelEnabled
                text: L10n.tr("Cancel upload")
                contentItem: Text {
                    text: cancelUpload.text
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: Theme.brand.accent
                    opacity: cancelUpload.enabled ? 1 : 0.4
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: page.screen.cancelUpload()
            }
        }
    }

    Rectangle {
        id: removedLine
        objectName: "noLongerMember"
        anchors.bottom: composerRow.top
        width: parent.width
        visible: page.screen.removed
        height: visible ? 40 : 0
        color: Theme.colors.subtleFill
        Text {
            anchors.centerIn: parent
            text: L10n.tr("You are no longer a member of this group.")
            textFormat: Text.PlainText
            font.pixelSize: 14
            color: Theme.colors.textSecondary
        }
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
                objectName: "hostedAttachmentMenu"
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
                    objectName: "hostedComposer"
                    placeholderText: L10n.tr("Message")
                    placeholderTextColor: Theme.colors.textTertiary
                    color: Theme.colors.textPrimary
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.Wrap
                    enabled: page.canCompose
                    onTextChanged: page.screen.setComposerText(text)
                }
            }
            EmojiComposerButton {
                objectName: "hostedEmoji"
                anchors.verticalCenter: parent.verticalCenter
                field: composer
                enabled: page.canCompose
            }
            AccessibleAction {
                objectName: "hostedSend"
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
