import QtQuick
import Quillon.Controls
import Quillon.Desktop
import Quillon.L10n
import Quillon.Theme

// The desktop page: the navigation rail, the header over the list pane and
// the detail pane, and the banner (update notice and call bar) at the foot.
// The rules are DesktopWorkspaceState's; this file only draws them.
Item {
    id: root
    property var detailNavigator: null
    property Component header: null
    property Component listScreen: null
    // What the list screen keeps beside itself while two panes show and the
    // detail pane holds no page (the Phone tab's recents), or nothing.
    property Component besideList: null
    property Component footer: null
    property string logoUrl: ""
    property bool teamEnabled: false
    property bool messagingEnabled: false
    property int unreadCount: 0
    property int missedCount: 0
    property int selectedTab: 0
    property var onSelect: null
    readonly property alias workspaceState: workspace
    readonly property bool callShown: workspace.callOnTop
    readonly property bool twoPane: workspace.twoPane

    DesktopWorkspaceState {
        id: workspace
        detailNavigator: root.detailNavigator
        appPages: typeof pageStack !== "undefined" ? pageStack : null
        showTeam: root.teamEnabled
        showMessages: root.messagingEnabled
        unreadCount: root.unreadCount
        missedCount: root.missedCount
        selectedTab: root.selectedTab
        paneWidth: panes.width
        onTabActivated: function (id) {
            if (typeof root.onSelect === "function")
                root.onSelect(id);
        }
    }
    readonly property var metrics: workspace.metrics

    Rectangle {
        anchors.fill: parent
        color: Theme.colors.background
    }

    Rectangle {
        id: rail
        objectName: "rail"
        // Above the panes, so that a tab's tooltip shows over them.
        z: 3
        width: root.metrics.railWidth
        anchors {
            left: parent.left
            top: parent.top
            bottom: parent.bottom
        }
        color: Theme.dark ? Theme.scheme.surfaceContainer : Theme.brand.strong
        Column {
            anchors {
                top: parent.top
                topMargin: 12
                left: parent.left
                right: parent.right
            }
            Item {
                objectName: "railLogo"
                width: parent.width
                height: 64
                PersistentNetworkImage {
                    id: brandLogo
                    anchors.centerIn: parent
                    boxWidth: 40
                    boxHeight: 40
                    url: root.logoUrl
                    visible: root.logoUrl !== "" && ready
                }
                // Ours, while the branding names no logo or its logo is not there.
                WorkspaceLogo {
                    objectName: "builtInLogo"
                    anchors.centerIn: parent
                    width: 36
                    height: 36
                    ink: Theme.brand.strong
                    visible: !brandLogo.visible
                }
            }
            Item {
                width: 1
                height: 8
            }
            Repeater {
                model: workspace.railEntries
                delegate: RailButton {
                }
            }
        }
        RailButton {
            id: settingsButton
            anchors {
                bottom: parent.bottom
                bottomMargin: 12
            }
            model: workspace.settingsEntry
            icon: settingsButton.model.icon
            badge: settingsButton.model.badge
        }
    }

    // A rail entry: a row of the rail's model, or the settings entry. Its id,
    // label, spoken name and selected flag would shadow the button's own, so
    // they are read from `model`.
    component RailButton: AccessibleAction {
        id: button
        required property var model
        required property string icon
        required property int badge
        readonly property bool current: model.selected
        objectName: "rail_" + model.label
        width: root.metrics.cellWidth
        height: root.metrics.cellHeight
        label: model.accessibleName
        selected: current
        onTap: function () {
            workspace.activate(button.model.id);
        }
        ToolTipArea {
            text: button.model.label
            hovered: ink.containsMouse
        }
        Rectangle {
            objectName: "railCircle"
            anchors.centerIn: parent
            width: root.metrics.circle
            height: width
            radius: width / 2
            visible: button.current
            color: Theme.dark ? Theme.brand.brand : "white"
            Rectangle {
                // A small drop shadow under the raised circle.
                anchors {
                    fill: parent
                    topMargin: 2
                }
                z: -1
                radius: parent.radius
                color: Qt.rgba(0, 0, 0, 0.25)
            }
        }
        Rectangle {
            objectName: "railInk"
            anchors.centerIn: parent
            width: root.metrics.circle
            height: width
            radius: width / 2
            color: Theme.dark ? "white" : "black"
            opacity: ink.pressed ? 0.16 : ink.containsMouse ? 0.08 : 0
        }
        MouseArea {
            id: ink
            // The highlight's own area: the circle, not the whole cell.
            anchors.centerIn: parent
            width: root.metrics.circle
            height: width
            hoverEnabled: true
            acceptedButtons: Qt.NoButton
        }
        Item {
            anchors.centerIn: parent
            width: 28
            height: 28
            Icon {
                anchors.centerIn: parent
                name: button.icon
                size: Theme.dialpadAwareSize(button.icon, 24)
                color: button.current ? (Theme.dark ? Theme.brand.onBrand : Theme.brand.strong) : (Theme.dark ? Theme.colors.tabIcon : "white")
            }
            UnreadBadge {
                objectName: "railBadge"
                // Up and out a little, so that a wide "99+" leaves the icon readable.
                anchors {
                    fill: parent
                    leftMargin: 4
                    rightMargin: -4
                    topMargin: -3
                    bottomMargin: 3
                }
                icon: ""
                unreadCount: button.badge
            }
        }
    }

    // The tooltip: the label after a short hover.
    component ToolTipArea: Item {
        id: tipArea
        property string text: ""
        property bool hovered: false
        property bool tipShown: false
        onHoveredChanged: if (!hovered)
            tipShown = false
        anchors.fill: parent
        z: 1
        Rectangle {
            objectName: "railTip"
            visible: tipArea.tipShown
            x: parent.width - 4
            y: (parent.height - height) / 2
            z: 10
            width: tipText.implicitWidth + 16
            height: tipText.implicitHeight + 8
            radius: 6
            // As every other tooltip: the popup menus' colours.
            color: ControlColors.background
            border.color: ControlColors.outline
            Text {
                id: tipText
                anchors.centerIn: parent
                text: tipArea.text
                textFormat: Text.PlainText
                color: ControlColors.textPrimary
                font.pixelSize: 12
            }
        }
        Timer {
            interval: 600
            running: tipArea.hovered && !tipArea.tipShown
            onTriggered: tipArea.tipShown = true
        }
    }

    ScopedView {
        id: headerView
        anchors {
            left: rail.right
            right: parent.right
            top: parent.top
        }
        height: implicitHeight
        component: root.header
        scope: workspace.outerNavigation
    }

    Loader {
        id: footerLoader
        objectName: "footer"
        anchors {
            left: rail.right
            right: parent.right
            bottom: parent.bottom
        }
        height: {
            // Read through a local: the linter takes a loaded item for a bare QObject.
            const shown = item;
            return visible && shown ? shown.implicitHeight : 0;
        }
        visible: !workspace.callOnTop
        sourceComponent: root.footer
    }

    Item {
        id: panes
        objectName: "panes"
        anchors {
            left: rail.right
            right: parent.right
            top: headerView.bottom
            bottom: footerLoader.top
        }
        ScopedView {
            id: listPane
            objectName: "listPane"
            width: workspace.listPaneWidth
            anchors {
                left: parent.left
                top: parent.top
                bottom: parent.bottom
            }
            component: root.listScreen
            scope: workspace.outerNavigation
        }
        Rectangle {
            objectName: "paneDivider"
            visible: workspace.twoPane
            x: listPane.width
            width: root.metrics.divider
            anchors {
                top: parent.top
                bottom: parent.bottom
            }
            color: Theme.colors.divider
        }
        RoutedStack {
            id: detail
            objectName: "detailStack"
            anchors {
                left: parent.left
                right: parent.right
                top: parent.top
                bottom: parent.bottom
                leftMargin: workspace.twoPane ? listPane.width + root.metrics.divider : 0
            }
            clip: true
            // Offstage while only the placeholder is there in one pane: not
            // drawn, not hit, its pages kept.
            visible: !workspace.detailOffstage
            z: 1
            navigator: root.detailNavigator
            scope: workspace.detailNavigation
            firstPage: Component {
                DetailPlaceholder {
                }
            }
        }
        Loader {
            objectName: "besideList"
            anchors.fill: detail
            z: 1
            active: workspace.twoPane && !workspace.detailCanPop && root.besideList !== null
            visible: active
            sourceComponent: root.besideList
        }
    }

    // Along the rail's edge: a shadow into the content that takes no input.
    Rectangle {
        anchors {
            left: rail.right
            top: parent.top
            bottom: parent.bottom
        }
        width: 10
        z: 2
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop {
                position: 0
                color: Qt.rgba(0, 0, 0, Theme.dark ? 0.3 : 0.12)
            }
            GradientStop {
                position: 1
                color: "transparent"
            }
        }
    }
}
