import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Shell
import Quillon.Theme

// The Messages tab's list without a hosted profile: SIP, SMS, XMPP chats and
// rooms in one list, pending invitations on top. `messages` (the shell's
// makeByoMessagesState()) holds every rule. The Messages tab sets it just
// after the screen is made, so until then there is none.
Rectangle {
    id: screen
    objectName: "ByoMessagesScreen"
    property ByoMessagesScreenState messages: null
    color: Theme.colors.background
    Component.onDestruction: if (messages)
        messages.dispose()

    Column {
        id: header
        x: 16
        y: 12
        width: parent.width - 32
        spacing: 10
        Item {
            width: parent.width
            height: search.implicitHeight
            SearchField {
                id: search
                objectName: "byoSearch"
                width: parent.width - tools.width - 8
                onSearch: function (text) {
                    if (screen.messages)
                        screen.messages.setQuery(text);
                }
            }
            Row {
                id: tools
                anchors {
                    right: parent.right
                    verticalCenter: search.verticalCenter
                }
                spacing: 4
                LoadErrorStatus {
                    objectName: "byoLoadError"
                    anchors.verticalCenter: parent.verticalCenter
                    error: screen.messages ? screen.messages.error : ""
                    show: screen.messages !== null && screen.messages.hasContent
                    onRetry: function () {
                        screen.messages.load();
                    }
                }
                AccessibleAction {
                    id: newButton
                    objectName: "byoNewMessage"
                    visible: screen.messages !== null && screen.messages.offersAny
                    width: 44
                    height: 40
                    label: "New message"
                    function openMenu() {
                        newMenu.open();
                    }
                    onTap: function () {
                        openMenu();
                    }
                    HoverHandler {
                        id: newHover
                    }
                    ToolTip.visible: newHover.hovered
                    ToolTip.text: L10n.tr("New message")
                    Icon {
                        anchors.centerIn: parent
                        name: "edit"
                        size: 22
                        color: Theme.colors.icon
                    }
                    Menu {
                        id: newMenu
                        objectName: "byoNewMenu"
                        y: newButton.height
                        palette.window: Theme.colors.surface
                        Instantiator {
                            model: screen.messages ? screen.messages.newEntries : null
                            onObjectAdded: function (index, object) {
                                newMenu.insertItem(index, object);
                            }
                            onObjectRemoved: function (index, object) {
                                newMenu.removeItem(object);
                            }
                            delegate: MenuItem {
                                id: newEntry
                                required property string kind
                                required property string label
                                objectName: "byoNew_" + kind
                                implicitWidth: 200
                                text: L10n.tr(label)
                                onTriggered: screen.messages.compose(kind)
                                contentItem: Text {
                                    leftPadding: 4
                                    text: newEntry.text
                                    textFormat: Text.PlainText
                                    verticalAlignment: Text.AlignVCenter
                                    font.pixelSize: 14
                                    color: Theme.colors.textPrimary
                                }
                            }
                        }
                    }
                }
            }
        }
        AppFilterTabBar {
            objectName: "byoFilters"
            width: parent.width
            visible: screen.messages !== null && screen.messages.filters.count >= 2
            tabs: [
                Repeater {
                    model: screen.messages ? screen.messages.filters : null
                    delegate: AppFilterTab {
                        id: filterTab
                        required property string name
                        objectName: "byoFilter_" + name
                        text: L10n.tr(name)
                        isSelected: screen.messages && screen.messages.filter === name
                        onSelect: function () {
                            screen.messages.selectFilter(filterTab.name);
                        }
                    }
                }
            ]
        }
    }

    Item {
        id: area
        anchors {
            top: header.bottom
            topMargin: 8
            left: parent.left
            right: parent.right
            bottom: parent.bottom
        }
        readonly property string body: screen.messages ? screen.messages.body : "loading"
        BusyIndicator {
            objectName: "byoLoading"
            anchors.centerIn: parent
            visible: area.body === "loading"
            running: visible
        }
        ErrorState {
            objectName: "byoError"
            anchors.centerIn: parent
            width: parent.width - 48
            visible: area.body === "error"
            message: screen.messages ? L10n.tr(screen.messages.error) : ""
            onRetry: function () {
                screen.messages.load();
            }
        }
        ListView {
            id: list
            objectName: "byoList"
            anchors.fill: parent
            visible: area.body === "list"
            clip: true
            boundsBehavior: Flickable.DragOverBounds
            // Pulling past the top reloads.
            onDragEnded: if (contentY < -64 && screen.messages)
                screen.messages.load()
            header: Column {
                width: list.width
                Repeater {
                    model: screen.messages ? screen.messages.invitations : null
                    delegate: XmppInvitationTile {
                        width: list.width
                        onChanged: if (screen.messages)
                            screen.messages.load()
                    }
                }
                Text {
                    objectName: "byoEmpty"
                    width: list.width
                    height: visible ? Math.max(120, list.height - y) : 0
                    visible: screen.messages !== null && screen.messages.emptyText !== ""
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    text: screen.messages ? L10n.tr(screen.messages.emptyText) : ""
                    textFormat: Text.PlainText
                    font.pixelSize: 15
                    color: Theme.colors.textSecondary
                }
            }
            model: screen.messages ? screen.messages.rows : null
            delegate: DesktopListContextMenu {
                id: entry
                required property string key
                required property bool sip
                // The SIP tile's row; only on a SIP or SMS thread.
                required property var row
                required property string name
                required property string jid
                required property string subtitle
                required property bool translateSubtitle
                required property int unread
                required property string dateText
                required property bool room
                required property var participants
                required property string ownNick
                // The room's roster; only on a room.
                required property var roster
                objectName: "byoRow"
                width: list.width
                height: sip ? sipTile.implicitHeight : 68
                menuState: screen.messages ? screen.messages.makeRowMenu(entry.key) : null
                SipConversationTile {
                    id: sipTile
                    visible: entry.sip
                    width: entry.width
                    row: entry.sip ? entry.row : ({})
                    onTapped: screen.messages.open(entry.key)
                }
                Rectangle {
                    objectName: "byoChatRow"
                    visible: !entry.sip
                    width: entry.width
                    height: 68
                    color: rowHover.hovered ? Theme.colors.hoverOverlay : "transparent"
                    Accessible.role: Accessible.ListItem
                    Accessible.name: entry.name
                    Accessible.onPressAction: screen.messages.open(entry.key)
                    HoverHandler {
                        id: rowHover
                    }
                    TapHandler {
                        onTapped: screen.messages.open(entry.key)
                    }
                    Item {
                        id: avatar
                        x: 12
                        anchors.verticalCenter: parent.verticalCenter
                        width: entry.room ? roomAvatar.width : contactAvatar.width
                        height: entry.room ? roomAvatar.height : contactAvatar.height
                        ContactAvatar {
                            id: contactAvatar
                            objectName: "byoRowAvatar"
                            visible: !entry.room
                            radius: 22
                            name: entry.name
                            number: entry.jid
                        }
                        XmppRoomAvatar {
                            id: roomAvatar
                            visible: entry.room
                            name: entry.name
                            ownNick: entry.ownNick
                            participants: entry.participants
                            roster: entry.room ? entry.roster : []
                            size: 50
                        }
                    }
                    Column {
                        anchors {
                            left: avatar.right
                            leftMargin: 12
                            right: trailing.left
                            rightMargin: 8
                            verticalCenter: parent.verticalCenter
                        }
                        spacing: 2
                        Text {
                            objectName: "byoRowTitle"
                            width: parent.width
                            text: entry.name
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font.pixelSize: 15
                            font.weight: Font.DemiBold
                            color: Theme.colors.textPrimary
                        }
                        Text {
                            objectName: "byoRowSubtitle"
                            width: parent.width
                            text: entry.translateSubtitle ? L10n.tr(entry.subtitle) : entry.subtitle
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font.pixelSize: 13
                            color: Theme.colors.textSecondary
                        }
                    }
                    Column {
                        id: trailing
                        anchors {
                            right: parent.right
                            rightMargin: 16
                            verticalCenter: parent.verticalCenter
                        }
                        spacing: 4
                        Text {
                            objectName: "byoRowTime"
                            anchors.right: parent.right
                            visible: entry.dateText !== ""
                            text: entry.dateText
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            font.weight: entry.unread >= 1 ? Font.DemiBold : Font.Normal
                            color: entry.unread >= 1 ? Theme.brand.accent : Theme.colors.textSecondary
                        }
                        UnreadBadge {
                            anchors.right: parent.right
                            visible: entry.unread >= 1
                            unreadCount: entry.unread
                        }
                    }
                }
            }
        }
    }
}
