import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Theme

// One hosted team conversation ("/hosted-conversation"). Its args: `screen`
// (the conversation's state), or `extensionId` for a member's direct
// conversation (a message link).
Rectangle {
    id: page
    objectName: "HostedConversationScreen"
    property var navigator: null
    property int pageId: 0
    property var args: ({})
    property QtObject screen: args && args.screen ? args.screen
        : (typeof shellHost !== "undefined" && shellHost.current ? shellHost.current.makeHostedConversationState(args || {}) : null)
    readonly property bool ownsScreen: !(args && args.screen)
    readonly property int rowCount: screen ? screen.messages.count : 0
    readonly property int pendingCount: screen ? screen.pending.count : 0
    readonly property bool canCompose: screen ? screen.canCompose : false
    color: Theme.colors.background
    // A page is current while it tops its stack (its loader is the stack's item).
    readonly property bool routeCurrent: !parent || !parent.StackView || !parent.StackView.view
                                         || parent.StackView.status === StackView.Active
    onRouteCurrentChanged: if (screen) screen.setRouteCurrent(routeCurrent)

    Component.onCompleted: if (screen) Qt.callLater(function() { if (page.screen) page.screen.start() })
    Component.onDestruction: if (screen && ownsScreen) screen.dispose()
    Connections {
        target: page.screen
        function onCloseRequested(result) { if (page.navigator) page.navigator.pop(result) }
        function onComposerChanged() { if (composer.text !== page.screen.composerText) composer.text = page.screen.composerText }
        function onJumpToEndRequested() { Qt.callLater(function() { thread.positionViewAtBeginning() }) }
    }

    HostedPageBar {
        id: bar
        navigator: page.navigator
        title: page.screen ? page.screen.title : ""
        leading: Component {
            Loader {
                sourceComponent: page.screen && page.screen.group ? groupAvatar : peerAvatar
                Component {
                    id: groupAvatar
                    HostedGroupAvatar {
                        rules: page.screen ? page.screen.avatarRules : null
                        title: page.screen ? page.screen.title : ""
                        members: page.screen ? page.screen.members : []
                        ownExtensionId: page.screen ? page.screen.ownId : ""
                        diameter: 48
                    }
                }
                Component {
                    id: peerAvatar
                    ContactAvatar {
                        radius: 20
                        name: page.screen ? page.screen.title : ""
                        imageUrl: page.screen ? page.screen.avatarUrl : ""
                        number: page.screen ? page.screen.peer : ""
                    }
                }
            }
        }
        LoadErrorStatus {
            anchors.verticalCenter: parent.verticalCenter
            error: page.screen ? page.screen.error : ""
            show: page.rowCount > 0
            onRetry: function() { page.screen.retry() }
        }
        AccessibleAction {
            objectName: "groupInfo"
            visible: page.screen ? page.screen.group && !page.screen.removed : false
            width: 40; height: 40
            label: "Group info"
            onTap: function() { page.screen.showGroupInfo() }
            HoverHandler { id: infoHover }
            ToolTip.visible: infoHover.hovered
            ToolTip.text: L10n.tr("Group info")
            Icon { anchors.centerIn: parent; name: "info"; color: Theme.colors.icon }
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
            visible: page.screen ? page.screen.loading : true
            running: visible
        }
        ErrorState {
            objectName: "hostedThreadError"
            anchors.centerIn: parent
            visible: page.rowCount === 0 && page.screen && !page.screen.loading && page.screen.error !== ""
            message: page.screen && L10n.revision >= 0 ? L10n.tr(page.screen.error) : ""
            onRetry: function() { page.screen.retry() }
        }
        EmptyState {
            objectName: "hostedThreadEmpty"
            anchors.centerIn: parent
            visible: page.rowCount === 0 && page.screen && !page.screen.loading && page.screen.error === ""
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
            model: page.screen ? page.screen.messages : null
            // Bottom to top: the newest message is at the beginning.
            onContentYChanged: if (page.screen) page.screen.setDistanceFromEnd(Math.max(0, originY + contentHeight - contentY - height))
            delegate: HostedMessageBubble {
                required property var modelData
                width: thread.width
                row: modelData
                screen: page.screen
                group: page.screen ? page.screen.group : false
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
                    model: page.screen ? page.screen.pending : null
                    PendingAttachmentCard {
                        required property var modelData
                        objectName: "hostedPendingAttachment"
                        width: pendingColumn.width
                        fileName: modelData.fileName
                        contentType: modelData.contentType
                        sizeText: modelData.sizeText
                        fileSource: modelData.url
                        actionEnabled: page.screen ? !page.screen.sending : false
                        onRemove: page.screen.removePending(modelData.path)
                    }
                }
            }
        }
        Row {
            objectName: "hostedUploadRow"
            visible: page.screen ? page.screen.sending && page.pendingCount > 0 : false
            x: 12
            height: visible ? 44 : 0
            spacing: 12
            ProgressBar {
                id: uploadBar
                objectName: "hostedUploadProgress"
                anchors.verticalCenter: parent.verticalCenter
                width: page.width - 24 - percent.width - cancelUpload.width - 24
                from: 0; to: 1
                value: page.screen ? page.screen.progress : 0
                // Drawn here so that the track and the done share read apart
                // in both themes (an empty bar must not look full).
                background: Rectangle { implicitHeight: 6; radius: 3; color: Theme.colors.outline }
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
                text: L10n.tr("{arg0}%", { arg0: Math.round((page.screen ? page.screen.progress : 0) * 100) })
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: Theme.colors.textSecondary
            }
            Button {
                id: cancelUpload
                objectName: "hostedCancelUpload"
                anchors.verticalCenter: parent.verticalCenter
                flat: true
                enabled: page.screen ? page.screen.cancelEnabled : false
                text: L10n.tr("Cancel upload")
                contentItem: Text {
                    text: cancelUpload.text
                    textFormat: Text.PlainText
                    font.pixelSize: 14; font.weight: Font.DemiBold
                    color: Theme.brand.accent
                    opacity: cancelUpload.enabled ? 1 : 0.4
                    horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter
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
        visible: page.screen ? page.screen.removed : false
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
        Rectangle { width: parent.width; height: 1; color: Theme.colors.divider }
        Row {
            x: 6
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            AccessibleAction {
                id: attach
                objectName: "hostedAttachmentMenu"
                width: 40; height: 40
                anchors.verticalCenter: parent.verticalCenter
                enabled: page.canCompose
                label: "Add attachments"
                onTap: function() { attachMenu.popup(attach, 0, -attachMenu.implicitHeight) }
                HoverHandler { id: attachHover }
                ToolTip.visible: attachHover.hovered
                ToolTip.text: L10n.tr("Add attachments")
                BusyIndicator { anchors.centerIn: parent; width: 20; height: 20; visible: page.screen && page.screen.picking; running: visible }
                Icon {
                    anchors.centerIn: parent
                    visible: !(page.screen && page.screen.picking)
                    name: "attach_file"; color: parent.enabled ? Theme.colors.icon : Theme.colors.iconDisabled
                }
                Menu {
                    id: attachMenu
                    MenuItem { text: L10n.tr("Images"); onTriggered: page.screen.pick("images") }
                    MenuItem { text: L10n.tr("Videos"); onTriggered: page.screen.pick("videos") }
                    MenuItem { text: L10n.tr("Files"); onTriggered: page.screen.pick("files") }
                }
            }
            MessageSendShortcut {
                width: composerRow.width - 12 - 3 * 44
                height: Math.min(composer.implicitHeight, 5 * 20 + 16)
                anchors.verticalCenter: parent.verticalCenter
                sendAction: function() { if (page.canCompose) page.screen.send() }
                TextArea {
                    id: composer
                    objectName: "hostedComposer"
                    placeholderText: L10n.tr("Message")
                    placeholderTextColor: Theme.colors.textTertiary
                    color: Theme.colors.textPrimary
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.Wrap
                    enabled: page.canCompose
                    onTextChanged: if (page.screen) page.screen.setComposerText(text)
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
                width: 40; height: 40
                anchors.verticalCenter: parent.verticalCenter
                enabled: page.canCompose
                label: "Send"
                onTap: function() { page.screen.send() }
                HoverHandler { id: sendHover }
                ToolTip.visible: sendHover.hovered
                ToolTip.text: L10n.tr("Send")
                BusyIndicator { anchors.centerIn: parent; width: 20; height: 20; visible: page.screen && page.screen.sending; running: visible }
                Icon {
                    anchors.centerIn: parent
                    visible: !(page.screen && page.screen.sending)
                    name: "send"
                    color: parent.enabled ? Theme.brand.accent : Theme.colors.iconDisabled
                }
            }
        }
    }
}
