import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Shell
import Quillon.Theme

// One room ("/xmpp-room-details"): its texts, members and the actions the
// user's affiliation allows. The shell makes its state as the route is
// pushed, from the route's args: profileId and jid. Leaving or deleting
// closes it with true, which closes the room's chat too.
Rectangle {
    id: page
    objectName: "XmppRoomDetailsScreen"
    property var navigator: null
    property int pageId: 0
    property var args: ({})
    required property XmppRoomDetailsState details
    readonly property bool loaded: details.loaded
    readonly property string error: details.error
    color: Theme.colors.background
    // On the next turn, unless the page has gone by then.
    Component.onCompleted: {
        // Qt.callLater through a local: the linter takes it for a property.
        const later = Qt.callLater;
        later(function () {
                if (page)
                    page.details.start();
            });
    }
    Component.onDestruction: details.dispose()
    Connections {
        target: page.details
        function onCloseRequested(result) {
            if (page.navigator)
                page.navigator.pop(result);
        }
        function onInviteSheetRequested(buddies) {
            inviteSheet.buddies = buddies;
            inviteSheet.open();
        }
    }

    component ActionRow: Rectangle {
        id: row
        property string icon: ""
        property string title: ""
        property color tint: Theme.colors.textPrimary
        property var onTap: null
        width: parent ? parent.width : 0
        height: 52
        color: tap.pressed ? Theme.colors.pressedOverlay : "transparent"
        Accessible.role: Accessible.Button
        Accessible.name: title
        Icon {
            id: lead
            anchors {
                left: parent.left
                leftMargin: 16
                verticalCenter: parent.verticalCenter
            }
            name: row.icon
            color: row.tint
        }
        Text {
            anchors {
                left: lead.right
                leftMargin: 16
                right: parent.right
                rightMargin: 16
                verticalCenter: parent.verticalCenter
            }
            text: row.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 15
            color: row.tint
        }
        // The press is the row's own: a passive grab lets it go on to the
        // keypad of the tab below the page.
        TapHandler {
            id: tap
            gesturePolicy: TapHandler.ReleaseWithinBounds
            onTapped: {
                // The callback through a local: the linter takes it for a value.
                const tapped = row.onTap;
                if (typeof tapped === "function")
                    tapped();
            }
        }
    }

    Item {
        id: bar
        width: parent.width
        height: 64
        Row {
            x: 4
            height: parent.height
            spacing: 8
            AccessibleAction {
                id: back
                width: 40
                height: 40
                anchors.verticalCenter: parent.verticalCenter
                visible: page.navigator !== null && (typeof desktopNavigation === "undefined" || !desktopNavigation || desktopNavigation.showBackButton)
                label: "Back"
                onTap: function () {
                    page.navigator.pop();
                }
                Icon {
                    anchors.centerIn: parent
                    name: "arrow_back"
                    color: Theme.colors.icon
                }
            }
            XmppRoomAvatar {
                anchors.verticalCenter: parent.verticalCenter
                name: page.details.name
                ownNick: page.details.nick
                participants: page.details.participants
                roster: page.details.roster
                size: 48
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: L10n.tr("Room details")
                textFormat: Text.PlainText
                font.pixelSize: 18
                font.weight: Font.DemiBold
                color: Theme.colors.textTitle
            }
        }
        LoadErrorStatus {
            anchors {
                right: parent.right
                rightMargin: 8
                verticalCenter: parent.verticalCenter
            }
            error: page.error
            show: page.loaded
            onRetry: function () {
                page.details.load();
            }
        }
    }
    ErrorState {
        objectName: "roomDetailsError"
        anchors.centerIn: parent
        visible: !page.loaded && page.error !== ""
        message: L10n.revision >= 0 ? L10n.tr(page.error) : ""
        onRetry: function () {
            page.details.load();
        }
    }
    ProgressBar {
        anchors.top: bar.bottom
        width: parent.width
        visible: page.details.busy
        indeterminate: true
    }
    Flickable {
        anchors {
            top: bar.bottom
            topMargin: 6
            left: parent.left
            right: parent.right
            bottom: parent.bottom
        }
        visible: page.loaded || page.error === ""
        contentHeight: body.implicitHeight + 24
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        enabled: !page.details.busy
        Column {
            id: body
            width: page.width
            Column {
                x: 16
                width: parent.width - 32
                spacing: 2
                Text {
                    objectName: "roomDetailsName"
                    width: parent.width
                    text: page.details.name
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 22
                    font.weight: Font.DemiBold
                    color: Theme.colors.textTitle
                }
                Text {
                    width: parent.width
                    text: page.details.jid
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 14
                    color: Theme.colors.textSecondary
                }
                Text {
                    width: parent.width
                    text: page.details.description
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 14
                    color: Theme.colors.textPrimary
                }
                Text {
                    width: parent.width
                    text: page.details.topic
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 14
                    color: Theme.colors.textPrimary
                }
                Text {
                    objectName: "roomDetailsState"
                    width: parent.width
                    // "Loading" stays as it is; the engine's states are its own.
                    text: page.details.roomState
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    color: Theme.colors.textSecondary
                }
            }
            Item {
                width: 1
                height: 8
            }
            ActionRow {
                objectName: "roomSettings"
                visible: page.details.owner
                icon: "settings"
                title: L10n.tr("Room settings")
                onTap: function () {
                    page.details.openSettings();
                }
            }
            ActionRow {
                objectName: "inviteMember"
                visible: page.details.canInvite
                icon: "person_add"
                title: L10n.tr("Invite member")
                onTap: function () {
                    page.details.invite();
                }
            }
            Item {
                width: 1
                height: 16
            }
            SectionHeading {
                x: 16
                width: parent.width - 32
                title: L10n.tr("Members")
            }
            Repeater {
                model: page.details.members
                Item {
                    id: member
                    required property string nick
                    required property string role
                    required property bool removable
                    objectName: "roomMember"
                    width: body.width
                    height: 56
                    Column {
                        anchors {
                            left: parent.left
                            leftMargin: 16
                            right: kick.left
                            rightMargin: 8
                            verticalCenter: parent.verticalCenter
                        }
                        Text {
                            width: parent.width
                            text: member.nick
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: 15
                            color: Theme.colors.textPrimary
                        }
                        Text {
                            width: parent.width
                            text: L10n.tr(member.role)
                            textFormat: Text.PlainText
                            font.pixelSize: 13
                            color: Theme.colors.textSecondary
                        }
                    }
                    AccessibleAction {
                        id: kick
                        objectName: "removeMember"
                        visible: member.removable
                        anchors {
                            right: parent.right
                            rightMargin: 8
                            verticalCenter: parent.verticalCenter
                        }
                        width: visible ? 40 : 0
                        height: 40
                        label: "Remove member"
                        ToolTip.visible: kickHover.hovered
                        ToolTip.text: L10n.tr("Remove member")
                        HoverHandler {
                            id: kickHover
                        }
                        onTap: function () {
                            page.details.remove(member.nick);
                        }
                        Icon {
                            anchors.centerIn: parent
                            name: "person_remove"
                            color: Theme.status.danger
                        }
                    }
                }
            }
            ActionRow {
                objectName: "leaveRoom"
                icon: "logout"
                title: L10n.tr("Leave room")
                tint: Theme.status.danger
                onTap: function () {
                    page.details.leave();
                }
            }
            ActionRow {
                objectName: "deleteRoom"
                visible: page.details.owner
                icon: "delete"
                title: L10n.tr("Delete room")
                tint: Theme.status.danger
                onTap: function () {
                    page.details.destroyRoom();
                }
            }
        }
    }

    // The account's buddies; a tap invites one.
    Popup {
        id: inviteSheet
        objectName: "roomInviteSheet"
        property var buddies: []
        parent: Overlay.overlay
        modal: true
        width: parent ? parent.width : 0
        y: parent ? parent.height - height : 0
        height: Math.min(list.contentHeight + 24, parent ? parent.height * 0.6 : 400)
        padding: 0
        background: Rectangle {
            color: Theme.colors.surface
            radius: 12
        }
        ListView {
            id: list
            anchors.fill: parent
            anchors.topMargin: 12
            clip: true
            model: inviteSheet.buddies.length > 0 ? inviteSheet.buddies : [{
                    "jid": "",
                    "title": L10n.tr("No buddies")
                }]
            delegate: Rectangle {
                id: pick
                required property var modelData
                objectName: "inviteSheetRow"
                width: ListView.view.width
                height: pick.modelData.jid !== "" ? 56 : 48
                color: pickTap.pressed ? Theme.colors.pressedOverlay : "transparent"
                Column {
                    x: 16
                    width: parent.width - 32
                    anchors.verticalCenter: parent.verticalCenter
                    Text {
                        width: parent.width
                        text: pick.modelData.title
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 15
                        color: Theme.colors.textPrimary
                    }
                    Text {
                        width: parent.width
                        visible: pick.modelData.jid !== ""
                        text: pick.modelData.jid
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 13
                        color: Theme.colors.textSecondary
                    }
                }
                TapHandler {
                    id: pickTap
                    gesturePolicy: TapHandler.ReleaseWithinBounds
                    enabled: pick.modelData.jid !== ""
                    onTapped: {
                        inviteSheet.close();
                        page.details.inviteChosen(pick.modelData.jid);
                    }
                }
            }
        }
    }
}
