import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Shell
import Quillon.Theme

// The roster of a hosted conference ("/conference"): who is on the call and
// who was removed, per participant mute, end call and add back, and end for all.
Rectangle {
    id: page
    objectName: "ConferenceRosterScreen"
    property var navigator: null
    property int pageId: 0
    property var args: ({})
    required property ConferenceRosterScreenState roster
    color: Theme.colors.background
    Component.onDestruction: roster.dispose()
    Connections {
        target: page.roster
        function onCloseRequested() {
            if (page.navigator)
                page.navigator.pop();
        }
    }
    readonly property KeyedListModel active: roster.activeTiles
    readonly property KeyedListModel removed: roster.removedTiles
    readonly property bool canAct: roster.actionsEnabled

    // The title bar: tapping the title dismisses the screen.
    AccessibleAction {
        id: titleBar
        objectName: "rosterTitle"
        x: 56
        width: parent.width - 112
        height: 56
        label: "Conference"
        onTap: function () {
            page.roster.dismiss();
        }
        Column {
            anchors.centerIn: parent
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: L10n.tr("Conference")
                textFormat: Text.PlainText
                font.pixelSize: 18
                font.weight: Font.DemiBold
                color: Theme.colors.textTitle
            }
            Text {
                objectName: "rosterCount"
                anchors.horizontalCenter: parent.horizontalCenter
                text: page.roster.countText
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: Theme.colors.textSecondary
            }
        }
    }

    Row {
        id: endRow
        anchors.right: parent.right
        anchors.rightMargin: 12
        y: titleBar.height + 4
        spacing: 4
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: L10n.tr("End for all")
            textFormat: Text.PlainText
            font.pixelSize: 14
            color: Theme.colors.textPrimary
        }
        RoundAction {
            objectName: "rosterEndForAll"
            label: "End conference for everyone"
            icon: "call_end"
            fill: Theme.status.danger
            ink: "white"
            action: function () {
                page.roster.endForAll();
            }
        }
    }

    Flickable {
        id: list
        objectName: "rosterList"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: endRow.bottom
        anchors.topMargin: 4
        anchors.bottom: foot.top
        anchors.bottomMargin: 8
        contentHeight: rows.height
        clip: true
        Column {
            id: rows
            width: Math.min(list.width - 32, 640)
            x: (list.width - width) / 2
            Repeater {
                model: page.active
                delegate: participantTile
            }
            Text {
                objectName: "rosterRemovedHeading"
                visible: page.removed.count > 0
                topPadding: 16
                bottomPadding: 4
                text: L10n.tr("Removed from conference")
                textFormat: Text.PlainText
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: Theme.colors.textSecondary
            }
            Repeater {
                model: page.removed
                delegate: participantTile
            }
        }
        Text {
            objectName: "rosterEmpty"
            visible: page.active.count === 0 && page.removed.count === 0
            anchors.centerIn: parent
            text: L10n.tr("No conference participants")
            textFormat: Text.PlainText
            font.pixelSize: 15
            color: Theme.colors.textSecondary
        }
    }

    AccessibleAction {
        id: foot
        objectName: "rosterDismiss"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        width: Math.min(parent.width - 32, 320)
        height: 44
        label: "Dismiss"
        onTap: function () {
            page.roster.dismiss();
        }
        Rectangle {
            anchors.fill: parent
            radius: 22
            color: Theme.brand.brand
            Text {
                anchors.centerIn: parent
                text: L10n.tr("Dismiss")
                textFormat: Text.PlainText
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: Theme.brand.onBrand
            }
        }
    }

    Component {
        id: participantTile
        Item {
            id: tile
            // The tile's fields, one role each.
            required property string key
            required property string identity
            required property string name
            required property string displayName
            required property string number
            required property string subtitle
            required property bool muted
            required property bool removed
            required property string muteLabel
            required property string endLabel
            required property string addLabel
            objectName: tile.key
            width: rows.width
            height: 64
            ContactAvatar {
                x: 0
                anchors.verticalCenter: parent.verticalCenter
                name: tile.displayName
                number: tile.number
                radius: 25
            }
            Column {
                x: 62
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 62 - actions.width - 8
                Text {
                    width: parent.width
                    text: tile.name
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    color: Theme.colors.textTitle
                }
                Text {
                    objectName: "rosterSubtitle"
                    width: parent.width
                    visible: text !== ""
                    text: tile.subtitle
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 13
                    color: Theme.colors.textSecondary
                }
            }
            Row {
                id: actions
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                RoundAction {
                    visible: tile.removed
                    objectName: "roster-add-" + tile.identity
                    label: tile.addLabel
                    icon: "call"
                    fill: Theme.call.callColor
                    ink: Theme.call.onCallColor
                    action: function () {
                        page.roster.restore(tile.identity);
                    }
                }
                RoundAction {
                    visible: !tile.removed
                    objectName: "roster-mute-" + tile.identity
                    label: tile.muteLabel
                    icon: tile.muted ? "mic_off" : "mic"
                    fill: Theme.dark ? "#374151" : "#E5E7EB"
                    ink: tile.muted ? Theme.status.danger : Theme.colors.textPrimary
                    action: function () {
                        page.roster.toggleMute(tile.identity);
                    }
                }
                RoundAction {
                    visible: !tile.removed
                    objectName: "roster-end-" + tile.identity
                    label: tile.endLabel
                    icon: "call_end"
                    fill: Theme.status.danger
                    ink: "white"
                    action: function () {
                        page.roster.remove(tile.identity);
                    }
                }
            }
        }
    }

    // A 44 circle in a 52 box; drawn always, it acts only while the roster may.
    component RoundAction: AccessibleAction {
        id: round
        property string icon: ""
        property color fill: "transparent"
        property color ink: Theme.colors.textPrimary
        property var action: null
        width: 52
        height: 52
        enabled: page.canAct
        onTap: function () {
            if (round.action)
                round.action();
        }
        Rectangle {
            x: 4
            y: 4
            width: 44
            height: 44
            radius: 22
            color: round.fill
            Behavior on color  {
                ColorAnimation {
                    duration: 200
                }
            }
            Rectangle {
                anchors.fill: parent
                radius: 22
                color: round.ink
                opacity: hover.hovered && round.enabled ? 0.08 : 0
            }
            Icon {
                anchors.centerIn: parent
                name: round.icon
                size: 24
                color: round.ink
            }
        }
        HoverHandler {
            id: hover
        }
        ToolTip.visible: hover.hovered
        ToolTip.text: L10n.tr(round.label)
    }
}
