import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Shell
import Quillon.Theme

// The Messages tab. With hosted team chat: search, "New message", the "All"
// pill and the conversations; with hosted profiles but none active with team
// chat: the local threads; without any hosted profile: the unified list.
// `messages` holds every rule.
Rectangle {
    id: screen
    objectName: "MessagesScreen"
    required property MessagesScreenState messages
    readonly property string layout: messages.layout
    readonly property string listState: messages.listState
    color: Theme.colors.background
    Component.onCompleted: {
        // Qt.callLater through a local: the linter takes it for a property.
        const later = Qt.callLater;
        later(function () {
                screen.messages.start();
            });
    }
    Component.onDestruction: messages.dispose()

    BusyIndicator {
        anchors.centerIn: parent
        visible: screen.layout === "loading"
        running: visible
    }

    // Without a hosted profile: the unified SIP and XMPP list, whose state
    // the shell makes.
    property var unifiedState: null
    Loader {
        id: unified
        objectName: "unifiedMessages"
        anchors.fill: parent
        active: screen.layout === "unified"
        source: "ByoMessagesScreen.qml"
        onLoaded: {
            // The callback through a local: the linter will not call a var property.
            const make = screen.unifiedState;
            item.messages = make ? make() : null;
        }
    }

    Item {
        id: hosted
        anchors.fill: parent
        visible: screen.layout === "hosted"

        Row {
            id: searchRow
            x: 12
            y: 12
            width: parent.width - 24
            spacing: 8
            SearchField {
                objectName: "messagesSearch"
                width: parent.width - newButton.width - 8
                onSearch: function (text) {
                    screen.messages.setQuery(text);
                }
            }
            AccessibleAction {
                id: newButton
                objectName: "newMessageMenu"
                width: 40
                height: 40
                label: "New message"
                onTap: function () {
                    newMenu.popup(newButton, 0, newButton.height);
                }
                HoverHandler {
                    id: newHover
                }
                ToolTip.visible: newHover.hovered
                ToolTip.text: L10n.tr("New message")
                Icon {
                    anchors.centerIn: parent
                    name: "add_comment"
                    color: Theme.brand.accent
                }
                Menu {
                    id: newMenu
                    MenuItem {
                        objectName: "newChat"
                        text: L10n.tr("New chat")
                        onTriggered: screen.messages.newChat(false)
                    }
                    MenuItem {
                        objectName: "newGroupChat"
                        text: L10n.tr("New group chat")
                        onTriggered: screen.messages.newChat(true)
                    }
                }
            }
        }
        Row {
            id: pills
            x: 12
            anchors.top: searchRow.bottom
            anchors.topMargin: 8
            AppFilterTab {
                text: "All"
                isSelected: true
            }
        }

        Item {
            id: area
            anchors {
                top: pills.bottom
                topMargin: 8
                left: parent.left
                right: parent.right
                bottom: parent.bottom
            }
            BusyIndicator {
                anchors.centerIn: parent
                visible: screen.listState === "loading"
                running: visible
            }
            ErrorState {
                objectName: "messagesError"
                anchors.centerIn: parent
                visible: screen.listState === "error"
                message: "Unable to load messages"
                onRetry: function () {
                    screen.messages.reload();
                }
            }
            EmptyState {
                objectName: "messagesEmpty"
                anchors.centerIn: parent
                visible: (screen.listState === "hosted" && screen.messages.rows.count === 0) || (screen.listState === "local" && screen.messages.localRows.count === 0)
                icon: "chat_bubble_outline"
                message: "No messages"
            }
            ListView {
                id: hostedList
                objectName: "hostedConversations"
                anchors.fill: parent
                visible: screen.listState === "hosted"
                clip: true
                boundsBehavior: Flickable.DragOverBounds
                model: screen.listState === "hosted" ? screen.messages.rows : null
                // Pulled down past the top: refresh.
                onDragEnded: if (contentY < -60)
                    screen.messages.reload()
                delegate: DesktopListContextMenu {
                    id: row
                    // The conversation's id.
                    required property string rowKey
                    required property string title
                    required property bool group
                    required property string avatarUrl
                    required property string peer
                    required property int unread
                    required property string kindIcon
                    required property string preview
                    // What an empty preview without a kind icon says instead, or none.
                    required property var fallback
                    required property var members
                    required property string ownId
                    width: hostedList.width
                    height: 72
                    menuState: screen.messages.rowMenu(rowKey)
                    Rectangle {
                        objectName: "hostedConversationRow"
                        anchors.fill: parent
                        color: rowTap.pressed ? Theme.colors.subtleFill : "transparent"
                        Accessible.role: Accessible.Button
                        Accessible.name: row.title
                        TapHandler {
                            id: rowTap
                            onTapped: screen.messages.open(row.rowKey)
                        }
                        Loader {
                            id: avatar
                            x: 12
                            anchors.verticalCenter: parent.verticalCenter
                            sourceComponent: row.group ? groupAvatar : directAvatar
                            Component {
                                id: groupAvatar
                                HostedGroupAvatar {
                                    rules: screen.messages.avatarRules
                                    title: row.title
                                    members: row.members
                                    ownExtensionId: row.ownId
                                    diameter: 50
                                }
                            }
                            Component {
                                id: directAvatar
                                ContactAvatar {
                                    radius: 25
                                    name: row.title
                                    imageUrl: row.avatarUrl
                                    number: row.peer
                                }
                            }
                        }
                        Column {
                            anchors {
                                left: avatar.right
                                leftMargin: 12
                                right: badge.left
                                rightMargin: 8
                                verticalCenter: parent.verticalCenter
                            }
                            spacing: 2
                            Text {
                                objectName: "conversationTitle"
                                width: parent.width
                                text: row.title
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                font.pixelSize: 16
                                font.weight: row.unread > 0 ? Font.DemiBold : Font.Normal
                                color: Theme.colors.textPrimary
                            }
                            Row {
                                width: parent.width
                                spacing: 4
                                Icon {
                                    visible: row.kindIcon !== ""
                                    name: row.kindIcon || "image"
                                    size: 18
                                    color: Theme.colors.textSecondary
                                }
                                Text {
                                    objectName: "conversationSubtitle"
                                    width: parent.width - 22
                                    text: row.fallback ? L10n.tr(row.fallback.text, {
                                            "arg0": row.fallback.count
                                        }) : row.preview
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                    font.pixelSize: 14
                                    color: Theme.colors.textSecondary
                                }
                            }
                        }
                        UnreadBadge {
                            id: badge
                            objectName: "conversationUnread"
                            anchors.right: parent.right
                            anchors.rightMargin: 12
                            anchors.verticalCenter: parent.verticalCenter
                            visible: row.unread > 0
                            width: visible ? implicitWidth : 0
                            icon: ""
                            unreadCount: row.unread
                            accessibilityLabel: L10n.tr("{arg0} unread messages", {
                                    "arg0": row.unread
                                })
                            HoverHandler {
                                id: badgeHover
                            }
                            ToolTip.visible: badgeHover.hovered
                            ToolTip.text: L10n.tr("{arg0} unread messages", {
                                    "arg0": row.unread
                                })
                        }
                    }
                }
            }
            ListView {
                id: localList
                objectName: "localThreads"
                anchors.fill: parent
                visible: screen.listState === "local"
                clip: true
                model: screen.listState === "local" ? screen.messages.localRows : null
                delegate: Rectangle {
                    id: local
                    // The thread's id.
                    required property string rowKey
                    required property string name
                    required property string text
                    required property string jid
                    required property bool group
                    required property int unread
                    required property string when
                    objectName: "localThreadRow"
                    width: localList.width
                    height: 72
                    color: localTap.pressed ? Theme.colors.subtleFill : "transparent"
                    TapHandler {
                        id: localTap
                        onTapped: screen.messages.openLocal(local.rowKey)
                    }
                    ContactAvatar {
                        id: localAvatar
                        x: 12
                        anchors.verticalCenter: parent.verticalCenter
                        radius: 25
                        name: local.name
                        number: local.jid
                        group: local.group
                    }
                    Column {
                        anchors {
                            left: localAvatar.right
                            leftMargin: 12
                            right: side.left
                            rightMargin: 8
                            verticalCenter: parent.verticalCenter
                        }
                        spacing: 2
                        Text {
                            width: parent.width
                            text: local.name
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font.pixelSize: 16
                            color: Theme.colors.textPrimary
                        }
                        Text {
                            width: parent.width
                            text: local.text
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font.pixelSize: 14
                            color: Theme.colors.textSecondary
                        }
                    }
                    Column {
                        id: side
                        anchors.right: parent.right
                        anchors.rightMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 4
                        Text {
                            anchors.right: parent.right
                            text: local.when
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            color: Theme.colors.textSecondary
                        }
                        UnreadBadge {
                            objectName: "localUnread"
                            anchors.right: parent.right
                            visible: local.unread > 0
                            icon: ""
                            unreadCount: local.unread
                            accessibilityLabel: L10n.tr("{arg0} unread messages", {
                                    "arg0": local.unread
                                })
                            HoverHandler {
                                id: localBadgeHover
                            }
                            ToolTip.visible: localBadgeHover.hovered
                            ToolTip.text: L10n.tr("{arg0} unread messages", {
                                    "arg0": local.unread
                                })
                        }
                    }
                }
            }
        }
    }
}
