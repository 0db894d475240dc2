import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Shell
import Quillon.Theme

// The call history: the Recents tab (search, Refresh, Delete all, filters)
// or, compact, the panel beside the dial pad.
Rectangle {
    id: screen
    objectName: "RecentsScreen"
    required property RecentsScreenState recents
    readonly property bool compact: recents.compact
    color: Theme.colors.background
    Component.onDestruction: recents.dispose()

    Column {
        id: header
        x: 16
        y: 12
        width: parent.width - 32
        spacing: 10
        // Full mode: search and the two actions.
        Row {
            visible: !screen.compact
            width: parent.width
            spacing: 4
            SearchField {
                id: search
                width: parent.width - 2 * 44 - 8
                onSearch: function (text) {
                    screen.recents.setSearchText(text);
                }
            }
            HeaderButton {
                objectName: "refreshButton"
                label: "Refresh"
                icon: "refresh"
                tint: Theme.colors.icon
                onTap: function () {
                    screen.recents.refreshHistory();
                }
            }
            HeaderButton {
                objectName: "deleteAllButton"
                label: "Delete all"
                icon: "delete_sweep"
                tint: Theme.status.danger
                enabled: !screen.recents.deleteAllRunning
                onTap: function () {
                    screen.recents.deleteAllRecents();
                }
            }
        }
        AppFilterTabBar {
            visible: !screen.compact
            width: parent.width
            tabs: [
                AppFilterTab {
                    objectName: "filterAll"
                    text: L10n.tr("All")
                    isSelected: screen.recents.filter === "all"
                    onSelect: function () {
                        screen.recents.setFilter("all");
                    }
                },
                AppFilterTab {
                    objectName: "filterMissed"
                    text: L10n.tr("Missed")
                    isSelected: screen.recents.filter === "missed"
                    onSelect: function () {
                        screen.recents.setFilter("missed");
                    }
                },
                AppFilterTab {
                    objectName: "filterRecorded"
                    text: L10n.tr("Recorded")
                    isSelected: screen.recents.filter === "recorded"
                    onSelect: function () {
                        screen.recents.setFilter("recorded");
                    }
                }
            ]
        }
        // Compact mode: the title and "All".
        Item {
            visible: screen.compact
            width: parent.width
            height: 32
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: L10n.tr("Recents")
                textFormat: Text.PlainText
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: Theme.colors.textTitle
            }
            AccessibleAction {
                objectName: "showAllButton"
                visible: screen.recents.showAll
                anchors {
                    right: parent.right
                    verticalCenter: parent.verticalCenter
                }
                width: allText.implicitWidth + 16
                height: 32
                label: "All"
                onTap: function () {
                    screen.recents.showAllRecents();
                }
                Text {
                    id: allText
                    anchors.centerIn: parent
                    text: L10n.tr("All")
                    textFormat: Text.PlainText
                    color: Theme.brand.accent
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                }
            }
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
        readonly property string listState: screen.recents.listState
        BusyIndicator {
            objectName: "recentsProgress"
            anchors.centerIn: parent
            running: visible
            visible: area.listState === "loading"
        }
        ErrorState {
            objectName: "recentsError"
            anchors.centerIn: parent
            width: parent.width - 48
            visible: area.listState === "error"
            message: L10n.tr("Unable to load call history.")
            onRetry: function () {
                screen.recents.refreshLocal();
            }
        }
        EmptyState {
            objectName: "recentsEmpty"
            anchors.centerIn: parent
            width: parent.width - 48
            visible: area.listState === "empty"
            icon: "history"
            message: screen.recents.emptyText
        }
        ListView {
            id: list
            objectName: "recentsList"
            anchors.fill: parent
            visible: area.listState === "rows"
            clip: true
            readonly property bool pullable: screen.recents.merged && !screen.compact
            // The merged list scrolls however few its rows, so it can always be pulled.
            flickableDirection: Flickable.VerticalFlick
            boundsBehavior: pullable ? Flickable.DragOverBounds : Flickable.StopAtBounds
            model: screen.recents.rows
            delegate: RecentRow {
                width: list.width
                recents: screen.recents
                compact: screen.compact
            }
            // How far the list is pulled down past its top.
            readonly property real pulled: pullable ? Math.max(0, originY - contentY) : 0
            // Released past the mark: the refresh starts and the indicator
            // goes at once; the progress indicator stands for the wait.
            onDragEnded: if (pullable && pullIndicator.armed)
                screen.recents.refreshHistory()
        }
        // Pull-to-refresh of the merged list: follows the pull from the top
        // and turns with it, fully drawn once a release would refresh.
        Rectangle {
            id: pullIndicator
            objectName: "pullToRefresh"
            readonly property real threshold: 64
            readonly property real progress: Math.min(1, list.pulled / threshold)
            readonly property bool armed: list.pulled >= threshold
            visible: list.visible && list.dragging && list.pulled > 0
            anchors.horizontalCenter: parent.horizontalCenter
            y: Math.min(list.pulled, threshold) - height / 2 - 4
            width: 40
            height: 40
            radius: 20
            color: Theme.colors.surface
            border.color: Theme.colors.border
            opacity: armed ? 1 : 0.4 + 0.5 * progress
            Accessible.role: Accessible.Indicator
            Accessible.name: L10n.tr("Refresh")
            Icon {
                anchors.centerIn: parent
                name: "refresh"
                size: 24
                rotation: 270 * pullIndicator.progress
                color: pullIndicator.armed ? Theme.brand.accent : Theme.colors.icon
            }
        }
    }

    component HeaderButton: AccessibleAction {
        id: button
        property string icon: ""
        property color tint: Theme.colors.icon
        width: 44
        height: 40
        opacity: enabled ? 1 : 0.4
        HoverHandler {
            id: hover
        }
        ToolTip.visible: hover.hovered
        ToolTip.text: L10n.tr(button.label)
        Icon {
            anchors.centerIn: parent
            name: button.icon
            size: 24
            color: button.tint
        }
    }
}
