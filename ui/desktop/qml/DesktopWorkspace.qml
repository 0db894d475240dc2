import QtQuick
import QtQuick.Layouts
import Quillon.Controls
import Quillon.L10n
import Quillon.Theme

// The desktop page: the navigation rail, the header over the list pane and
// the detail pane, and the footer below them.
Item {
    id: root
    property var detailNavigator: null
    property Component header: null
    property Component listScreen: null
    property Component footer: null
    property string logoUrl: ""
    property bool teamEnabled: false
    property bool messagingEnabled: false
    property int unreadCount: 0
    property int missedCount: 0
    property int selectedTab: 0
    property var onSelect: null
    readonly property bool callShown: detail.topRoute === "/call"
    // Below this width the detail pane covers the list pane while it shows a page.
    readonly property bool narrow: panes.width < 640

    function tap(id) {
        if (detailNavigator) detailNavigator.popToFirst()
        if (typeof onSelect === "function") onSelect(id)
    }

    Rectangle { anchors.fill: parent; color: Theme.colors.background }

    Rectangle {
        id: rail
        objectName: "rail"
        width: 84
        anchors { left: parent.left; top: parent.top; bottom: parent.bottom }
        color: Theme.colors.barBackground
        Rectangle { anchors { right: parent.right; top: parent.top; bottom: parent.bottom } width: 1; color: Theme.colors.divider }
        Column {
            id: entries
            anchors { top: parent.top; topMargin: 12; horizontalCenter: parent.horizontalCenter }
            spacing: 4
            Item {
                width: 76; height: 56
                PersistentNetworkImage {
                    id: logo
                    anchors.centerIn: parent
                    width: 40; height: 40
                    url: root.logoUrl
                    visible: root.logoUrl !== ""
                }
                Icon { anchors.centerIn: parent; visible: root.logoUrl === ""; name: "dialpad"; size: 30; color: Theme.brand.accent }
            }
            Repeater {
                model: [
                    { id: 0, label: "Phone", icon: "dialpad", shown: true, badge: 0 },
                    { id: 1, label: "Contacts", icon: "contacts", shown: true, badge: 0 },
                    { id: 2, label: "Team", icon: "groups", shown: root.teamEnabled, badge: 0 },
                    { id: 3, label: "Recents", icon: "history", shown: true, badge: root.missedCount },
                    { id: 4, label: "Messages", icon: "chat", shown: root.messagingEnabled, badge: root.unreadCount }
                ]
                delegate: RailEntry {}
            }
        }
        RailEntry {
            anchors { bottom: parent.bottom; bottomMargin: 12; horizontalCenter: parent.horizontalCenter }
            modelData: ({ id: 5, label: "Settings", icon: "settings", shown: true, badge: 0 })
        }
    }

    component RailEntry: AccessibleAction {
        id: entry
        required property var modelData
        readonly property bool current: root.selectedTab === modelData.id
        objectName: "rail_" + modelData.label
        visible: modelData.shown
        width: 76; height: visible ? 60 : 0
        label: modelData.label
        selected: current
        onTap: function() { root.tap(entry.modelData.id) }
        Rectangle {
            anchors.fill: parent
            radius: 10
            color: entry.current ? Theme.brand.tintedSurface : "transparent"
            Column {
                anchors.centerIn: parent
                spacing: 2
                Item {
                    width: 28; height: 28
                    anchors.horizontalCenter: parent.horizontalCenter
                    Icon { anchors.centerIn: parent; name: entry.modelData.icon; color: entry.current ? Theme.brand.accent : Theme.colors.tabIcon }
                    Rectangle {
                        objectName: "railBadge"
                        visible: entry.modelData.badge > 0
                        anchors { right: parent.right; top: parent.top; rightMargin: -8 }
                        height: 16; radius: 8
                        width: Math.max(16, badgeText.implicitWidth + 8)
                        color: Theme.status.danger
                        Text {
                            id: badgeText
                            anchors.centerIn: parent
                            text: Controls.badgeText(entry.modelData.badge, false)
                            textFormat: Text.PlainText
                            color: "white"; font.pixelSize: 10; font.weight: Font.Bold
                        }
                    }
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: L10n.tr(entry.modelData.label)
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: entry.current ? Theme.brand.accent : Theme.colors.textSecondary
                }
            }
        }
    }

    Loader {
        id: headerLoader
        anchors { left: rail.right; right: parent.right; top: parent.top }
        height: item ? item.implicitHeight : 0
        sourceComponent: root.header
    }

    Loader {
        id: footerLoader
        objectName: "footer"
        anchors { left: rail.right; right: parent.right; bottom: parent.bottom }
        height: visible && item ? item.implicitHeight : 0
        visible: !root.callShown
        sourceComponent: root.footer
    }

    Item {
        id: panes
        anchors { left: rail.right; right: parent.right; top: headerLoader.bottom; bottom: footerLoader.top }
        Item {
            id: listPane
            objectName: "listPane"
            width: root.narrow ? panes.width : Math.min(380, Math.max(320, panes.width * 0.42))
            anchors { left: parent.left; top: parent.top; bottom: parent.bottom }
            Loader { anchors.fill: parent; sourceComponent: root.listScreen }
            Rectangle { anchors { right: parent.right; top: parent.top; bottom: parent.bottom } width: 1; color: Theme.colors.divider }
        }
        RoutedStack {
            id: detail
            objectName: "detailStack"
            anchors { left: root.narrow ? parent.left : listPane.right; right: parent.right; top: parent.top; bottom: parent.bottom }
            clip: true
            visible: !root.narrow || depth > 1
            z: 1
            navigator: root.detailNavigator
            firstPage: Component {
                Item {
                    Icon { anchors.centerIn: parent; name: "phone_in_talk"; size: 72; color: Theme.colors.emptyStateIcon }
                }
            }
        }
    }
}
