import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Shell
import Quillon.Theme

// The Contacts tab's "Buddies": presence, pending presence requests with
// Accept and Decline, and the way into the buddy editor. Given the tab's
// state it makes its own list state from the shell, so there is none until
// the tab's state has come.
Item {
    id: view
    objectName: "ByoBuddiesList"
    property ContactsScreenState contacts: null
    property ByoBuddiesListState list: null
    onContactsChanged: if (!list && contacts && typeof shellHost !== "undefined" && shellHost.current)
        list = shellHost.current.makeByoBuddiesListState(contacts)
    Component.onDestruction: if (list)
        list.dispose()

    component Entry: MenuItem {
        id: entry
        implicitWidth: 180
        contentItem: Text {
            leftPadding: 4
            text: entry.text
            textFormat: Text.PlainText
            verticalAlignment: Text.AlignVCenter
            font.pixelSize: 14
            color: Theme.colors.textPrimary
        }
    }

    EmptyState {
        objectName: "buddiesEmpty"
        anchors.centerIn: parent
        width: parent.width - 48
        visible: view.list !== null && view.list.rows.count === 0
        icon: "person"
        message: L10n.tr("No buddies")
    }
    ListView {
        id: rows
        objectName: "buddiesList"
        anchors.fill: parent
        clip: true
        boundsBehavior: Flickable.DragOverBounds
        // Pulling past the top refreshes, also when the list is empty.
        onDragEnded: if (contentY < -64 && view.list)
            view.list.refresh()
        model: view.list ? view.list.rows : null
        delegate: Rectangle {
            id: row
            required property string key
            required property string title
            required property string initialsName
            required property string subtitle
            required property bool translateSubtitle
            required property string presence
            required property string imageUrl
            required property bool request
            objectName: "buddyRow"
            width: rows.width
            height: 64
            color: hover.hovered ? Theme.colors.hoverOverlay : "transparent"
            Accessible.role: Accessible.ListItem
            Accessible.name: title
            Accessible.onPressAction: view.list.openBuddy(row.key)
            HoverHandler {
                id: hover
            }
            TapHandler {
                onTapped: view.list.openBuddy(row.key)
            }
            ContactAvatar {
                id: avatar
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                radius: 22
                name: row.initialsName
                image: row.imageUrl
                ContactStatusBadge {
                    objectName: "buddyPresence"
                    anchors {
                        right: parent.right
                        top: parent.top
                        rightMargin: -4
                        topMargin: -4
                    }
                    state: row.presence
                }
            }
            Column {
                anchors {
                    left: avatar.right
                    leftMargin: 14
                    right: requestButton.visible ? requestButton.left : parent.right
                    rightMargin: 12
                    verticalCenter: parent.verticalCenter
                }
                spacing: 2
                Text {
                    objectName: "buddyTitle"
                    width: parent.width
                    text: row.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    color: Theme.colors.textPrimary
                }
                Text {
                    objectName: "buddySubtitle"
                    width: parent.width
                    text: row.translateSubtitle ? L10n.tr(row.subtitle) : row.subtitle
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: 13
                    color: Theme.colors.textSecondary
                }
            }
            AccessibleAction {
                id: requestButton
                objectName: row.request ? "buddyRequest" : ""
                visible: row.request
                enabled: view.list !== null && !view.list.responding
                anchors {
                    right: parent.right
                    rightMargin: 12
                    verticalCenter: parent.verticalCenter
                }
                width: 40
                height: 40
                label: "Presence request"
                function openMenu() {
                    requestMenu.open();
                }
                onTap: function () {
                    openMenu();
                }
                HoverHandler {
                    id: requestHover
                }
                ToolTip.visible: requestHover.hovered
                ToolTip.text: L10n.tr("Presence request")
                Icon {
                    anchors.centerIn: parent
                    name: "more_vert"
                    color: requestButton.enabled ? Theme.colors.icon : Theme.colors.iconDisabled
                }
                Menu {
                    id: requestMenu
                    objectName: "buddyRequestMenu"
                    y: requestButton.height
                    palette.window: Theme.colors.surface
                    Entry {
                        objectName: "buddyAccept"
                        text: L10n.tr("Accept")
                        onTriggered: view.list.respond(row.key, true)
                    }
                    Entry {
                        objectName: "buddyDecline"
                        text: L10n.tr("Decline")
                        onTriggered: view.list.respond(row.key, false)
                    }
                }
            }
        }
    }
}
