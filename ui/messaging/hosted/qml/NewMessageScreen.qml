import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Theme

// A new direct conversation: the team's members, searchable; a tap opens
// the conversation in this page's place.
Rectangle {
    id: page
    objectName: "NewMessageScreen"
    property var navigator: null
    property int pageId: 0
    property var args: ({})
    readonly property QtObject screen: args && args.screen ? args.screen : null
    color: Theme.colors.background
    onScreenChanged: if (screen) screen.start()
    Component.onCompleted: {
        if (screen) screen.start()
        // The "To" field takes the typing at once.
        search.forceActiveFocus()
    }

    HostedPageBar { id: bar; navigator: page.navigator; title: L10n.tr("New chat") }
    SearchField {
        id: search
        objectName: "newChatSearch"
        x: 12
        anchors.top: bar.bottom; anchors.topMargin: 12
        width: parent.width - 24
        placeholderText: L10n.tr("Search team members")
        onSearch: function(text) { page.screen.setQuery(text) }
    }
    Item {
        anchors { top: search.bottom; topMargin: 8; left: parent.left; right: parent.right; bottom: parent.bottom }
        BusyIndicator { anchors.centerIn: parent; visible: !page.screen || page.screen.listState === "loading" || page.screen.busy; running: visible }
        EmptyState {
            objectName: "newChatEmpty"
            anchors.centerIn: parent
            visible: page.screen ? page.screen.listState === "error" || (page.screen.listState === "list" && page.screen.members.count === 0) : false
            icon: "group"
            message: "No team members"
        }
        ListView {
            id: list
            objectName: "newChatMembers"
            anchors.fill: parent
            clip: true
            model: page.screen && page.screen.listState === "list" ? page.screen.members : null
            delegate: Rectangle {
                id: row
                required property var modelData
                objectName: "newChatMember"
                width: list.width
                height: 64
                color: tap.pressed ? Theme.colors.subtleFill : "transparent"
                TapHandler { id: tap; enabled: !page.screen.busy; onTapped: page.screen.choose(row.modelData.extensionId) }
                ChatMemberAvatar { id: avatar; x: 12; anchors.verticalCenter: parent.verticalCenter; member: row.modelData }
                Column {
                    anchors { left: avatar.right; leftMargin: 12; right: parent.right; rightMargin: 12; verticalCenter: parent.verticalCenter }
                    Text { width: parent.width; text: row.modelData.name; textFormat: Text.PlainText; elide: Text.ElideRight; maximumLineCount: 1; font.pixelSize: 16; color: Theme.colors.textPrimary }
                    Text { width: parent.width; text: row.modelData.extension; textFormat: Text.PlainText; elide: Text.ElideRight; font.pixelSize: 13; color: Theme.colors.textSecondary }
                }
            }
        }
    }
}
