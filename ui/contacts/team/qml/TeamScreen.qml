import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Theme

// The Team tab: the team's members with their presence; a tap calls (or
// completes a waiting call's transfer), the row's buttons start a video
// call or a chat. `team` holds every rule.
Rectangle {
    id: screen
    objectName: "TeamScreen"
    property QtObject team: null
    readonly property string destinationIcon: team ? team.destinationIcon : ""
    color: Theme.colors.background
    onTeamChanged: if (team) Qt.callLater(function() { if (screen.team) screen.team.start() })
    Component.onDestruction: if (team) team.dispose()

    SearchField {
        id: search
        objectName: "teamSearch"
        x: 12; y: 12
        width: parent.width - 24
        onSearch: function(text) { screen.team.setQuery(text) }
    }
    Item {
        anchors { top: search.bottom; topMargin: 8; left: parent.left; right: parent.right; bottom: parent.bottom }
        BusyIndicator { anchors.centerIn: parent; visible: !screen.team || screen.team.listState === "loading"; running: visible }
        ErrorState {
            objectName: "teamError"
            anchors.centerIn: parent
            visible: screen.team ? screen.team.listState === "error" : false
            message: "Unable to load team members"
            onRetry: function() { screen.team.load() }
        }
        EmptyState {
            objectName: "teamEmpty"
            anchors.centerIn: parent
            visible: screen.team ? screen.team.listState === "list" && screen.team.members.count === 0 : false
            icon: "group"
            message: "No team members"
        }
        ListView {
            id: list
            objectName: "teamMembers"
            anchors.fill: parent
            clip: true
            boundsBehavior: Flickable.DragOverBounds
            onDragEnded: if (contentY < -60) screen.team.pull()
            header: Item {
                width: ListView.view.width
                height: screen.team && screen.team.pulling ? 48 : 0
                BusyIndicator {
                    objectName: "teamPullIndicator"
                    anchors.centerIn: parent
                    visible: parent.height > 0
                    running: visible
                }
            }
            model: screen.team ? screen.team.members : null
            delegate: Rectangle {
                id: row
                required property var modelData
                objectName: "teamMember"
                width: list.width
                height: 72
                color: tap.pressed ? Theme.colors.subtleFill : "transparent"
                readonly property color presence: Theme.presenceColor(modelData.availability || "offline", modelData.connected === true)
                TapHandler { id: tap; onTapped: screen.team.call(row.modelData.extensionId, false) }
                Item {
                    id: avatar
                    x: 12
                    width: 48; height: 48
                    anchors.verticalCenter: parent.verticalCenter
                    Accessible.role: Accessible.Graphic
                    Accessible.name: L10n.tr("Presence: {arg0}", { arg0: L10n.tr(row.modelData.presenceLabel) })
                    ContactAvatar {
                        radius: 24
                        initialsFontSize: 19
                        name: row.modelData.name
                        number: row.modelData.extension
                        imageUrl: row.modelData.avatarUrl
                    }
                    Rectangle {
                        objectName: "team-presence-" + row.modelData.extensionId
                        width: 16; height: 16; radius: 8
                        x: parent.width - 12; y: 0
                        color: row.presence
                        border.width: 2; border.color: "white"
                    }
                }
                Column {
                    anchors { left: avatar.right; leftMargin: 12; right: trailing.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
                    spacing: 2
                    Text { objectName: "teamMemberName"; width: parent.width; text: row.modelData.name; textFormat: Text.PlainText; elide: Text.ElideRight; maximumLineCount: 1; font.pixelSize: 16; color: Theme.colors.textPrimary }
                    Text { objectName: "teamMemberPresence"; width: parent.width; text: row.modelData.subtitle; textFormat: Text.PlainText; elide: Text.ElideRight; maximumLineCount: 1; font.pixelSize: 13; color: row.presence }
                }
                Row {
                    id: trailing
                    anchors.right: parent.right; anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 4
                    Icon {
                        objectName: "teamDestinationIcon"
                        visible: screen.destinationIcon !== ""
                        anchors.verticalCenter: parent.verticalCenter
                        name: screen.destinationIcon || "phone_forwarded"
                        color: Theme.brand.accent
                    }
                    AccessibleAction {
                        objectName: "teamVideo"
                        visible: screen.destinationIcon === ""
                        width: 44; height: 44
                        label: L10n.tr("Video call {arg0}", { arg0: row.modelData.name })
                        onTap: function() { screen.team.call(row.modelData.extensionId, true) }
                        HoverHandler { id: videoHover }
                        ToolTip.visible: videoHover.hovered
                        ToolTip.text: L10n.tr("Video call {arg0}", { arg0: row.modelData.name })
                        Icon { anchors.centerIn: parent; name: "videocam"; color: Theme.brand.accent }
                    }
                    AccessibleAction {
                        objectName: "teamMessage"
                        visible: screen.destinationIcon === ""
                        width: 44; height: 44
                        label: L10n.tr("Message {arg0}", { arg0: row.modelData.name })
                        onTap: function() { screen.team.message(row.modelData.extensionId) }
                        HoverHandler { id: messageHover }
                        ToolTip.visible: messageHover.hovered
                        ToolTip.text: L10n.tr("Message {arg0}", { arg0: row.modelData.name })
                        Icon { anchors.centerIn: parent; name: "chat"; color: Theme.brand.accent }
                    }
                }
            }
        }
    }
}
