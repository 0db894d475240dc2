import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Shell
import Quillon.Theme

// The Team tab: the team's members with their presence; a tap calls (or
// completes a waiting call's transfer), the row's buttons start a video
// call or a chat. `team` holds every rule.
Rectangle {
    id: screen
    objectName: "TeamScreen"
    required property TeamScreenState team
    readonly property string destinationIcon: team.destinationIcon
    color: Theme.colors.background
    Component.onCompleted: {
        // Qt.callLater through a local: the linter takes it for a property.
        const later = Qt.callLater;
        later(function () {
                screen.team.start();
            });
    }
    Component.onDestruction: team.dispose()

    SearchField {
        id: search
        objectName: "teamSearch"
        x: 12
        y: 12
        width: parent.width - 24
        onSearch: function (text) {
            screen.team.setQuery(text);
        }
    }
    Item {
        anchors {
            top: search.bottom
            topMargin: 8
            left: parent.left
            right: parent.right
            bottom: parent.bottom
        }
        BusyIndicator {
            anchors.centerIn: parent
            visible: screen.team.listState === "loading"
            running: visible
        }
        ErrorState {
            objectName: "teamError"
            anchors.centerIn: parent
            visible: screen.team.listState === "error"
            message: "Unable to load team members"
            onRetry: function () {
                screen.team.load();
            }
        }
        EmptyState {
            objectName: "teamEmpty"
            anchors.centerIn: parent
            visible: screen.team.listState === "list" && screen.team.members.count === 0
            icon: "group"
            message: "No team members"
        }
        ListView {
            id: list
            objectName: "teamMembers"
            anchors.fill: parent
            clip: true
            boundsBehavior: Flickable.DragOverBounds
            onDragEnded: if (contentY < -60)
                screen.team.pull()
            header: Item {
                width: ListView.view.width
                height: screen.team.pulling ? 48 : 0
                BusyIndicator {
                    objectName: "teamPullIndicator"
                    anchors.centerIn: parent
                    visible: parent.height > 0
                    running: visible
                }
            }
            model: screen.team.members
            delegate: Rectangle {
                id: row
                required property string extensionId
                required property string name
                required property string extension
                required property string avatarUrl
                required property string availability
                required property bool connected
                required property string subtitle
                required property string presenceLabel
                objectName: "teamMember"
                width: list.width
                height: 72
                color: tap.pressed ? Theme.colors.subtleFill : "transparent"
                readonly property color presence: Theme.presenceColor(availability || "offline", connected)
                TapHandler {
                    id: tap
                    onTapped: screen.team.call(row.extensionId, false)
                }
                Item {
                    id: avatar
                    x: 12
                    width: 48
                    height: 48
                    anchors.verticalCenter: parent.verticalCenter
                    Accessible.role: Accessible.Graphic
                    Accessible.name: L10n.tr("Presence: {arg0}", {
                            "arg0": L10n.tr(row.presenceLabel)
                        })
                    ContactAvatar {
                        radius: 24
                        initialsFontSize: 19
                        name: row.name
                        number: row.extension
                        imageUrl: row.avatarUrl
                    }
                    Rectangle {
                        objectName: "team-presence-" + row.extensionId
                        width: 16
                        height: 16
                        radius: 8
                        x: parent.width - 12
                        y: 0
                        color: row.presence
                        border.width: 2
                        border.color: "white"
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
                        objectName: "teamMemberName"
                        width: parent.width
                        text: row.name
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.pixelSize: 16
                        color: Theme.colors.textPrimary
                    }
                    Text {
                        objectName: "teamMemberPresence"
                        width: parent.width
                        text: row.subtitle
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.pixelSize: 13
                        color: row.presence
                    }
                }
                Row {
                    id: trailing
                    anchors.right: parent.right
                    anchors.rightMargin: 8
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
                        width: 44
                        height: 44
                        label: L10n.tr("Video call {arg0}", {
                                "arg0": row.name
                            })
                        onTap: function () {
                            screen.team.call(row.extensionId, true);
                        }
                        HoverHandler {
                            id: videoHover
                        }
                        ToolTip.visible: videoHover.hovered
                        ToolTip.text: L10n.tr("Video call {arg0}", {
                                "arg0": row.name
                            })
                        Icon {
                            anchors.centerIn: parent
                            name: "videocam"
                            color: Theme.brand.accent
                        }
                    }
                    AccessibleAction {
                        objectName: "teamMessage"
                        visible: screen.destinationIcon === ""
                        width: 44
                        height: 44
                        label: L10n.tr("Message {arg0}", {
                                "arg0": row.name
                            })
                        onTap: function () {
                            screen.team.message(row.extensionId);
                        }
                        HoverHandler {
                            id: messageHover
                        }
                        ToolTip.visible: messageHover.hovered
                        ToolTip.text: L10n.tr("Message {arg0}", {
                                "arg0": row.name
                            })
                        Icon {
                            anchors.centerIn: parent
                            name: "chat"
                            color: Theme.brand.accent
                        }
                    }
                }
            }
        }
    }
}
