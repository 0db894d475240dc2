import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Shell
import Quillon.Theme

// A group's members: add, remove and leave. Closes with true once the user
// has left (or was removed), with false from "Done".
Rectangle {
    id: page
    objectName: "GroupInfoScreen"
    property var navigator: null
    property int pageId: 0
    property var args: ({})
    required property GroupInfoState screen
    readonly property bool busy: screen.busy
    color: Theme.colors.background
    // After the page is made; by then a page closed at once has lost its
    // state. (Qt.callLater through a local: the linter takes it for a
    // property.)
    Component.onCompleted: {
        const later = Qt.callLater;
        later(function () {
                if (page.screen)
                    page.screen.start();
            });
    }
    Connections {
        target: page.screen
        function onCloseRequested(result) {
            if (page.navigator)
                page.navigator.pop(result);
        }
    }

    HostedPageBar {
        id: bar
        navigator: page.navigator
        title: L10n.tr("Group info")
        LoadErrorStatus {
            anchors.verticalCenter: parent.verticalCenter
            error: page.screen.error
            show: page.screen.hasDetails
            onRetry: function () {
                page.screen.load();
            }
        }
        Button {
            objectName: "groupInfoDone"
            anchors.verticalCenter: parent.verticalCenter
            flat: true
            enabled: !page.busy
            text: L10n.tr("Done")
            onClicked: page.navigator.pop(false)
        }
    }

    Item {
        anchors {
            top: bar.bottom
            left: parent.left
            right: parent.right
            bottom: parent.bottom
        }
        BusyIndicator {
            anchors.centerIn: parent
            visible: !page.screen.hasDetails && page.screen.error === ""
            running: visible
        }
        ErrorState {
            objectName: "groupInfoError"
            anchors.centerIn: parent
            visible: !page.screen.hasDetails && page.screen.error !== ""
            message: page.screen.error
            onRetry: function () {
                page.screen.load();
            }
        }
        Flickable {
            anchors.fill: parent
            visible: page.screen.hasDetails
            contentHeight: content.implicitHeight + 32
            clip: true
            Column {
                id: content
                x: 16
                y: 16
                width: parent.width - 32
                spacing: 12
                Row {
                    spacing: 12
                    ContactAvatar {
                        radius: 25
                        group: true
                        name: page.screen.title
                    }
                    Column {
                        anchors.verticalCenter: parent.verticalCenter
                        Text {
                            objectName: "groupInfoTitle"
                            width: content.width - 70
                            text: page.screen.title
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: 18
                            font.weight: Font.DemiBold
                            color: Theme.colors.textTitle
                        }
                        Text {
                            objectName: "groupInfoCount"
                            text: L10n.tr("{arg0} members", {
                                    "arg0": page.screen.memberCount
                                })
                            textFormat: Text.PlainText
                            font.pixelSize: 14
                            color: Theme.colors.textSecondary
                        }
                    }
                }
                Button {
                    objectName: "addMembers"
                    width: parent.width
                    enabled: page.screen.canAdd
                    icon.name: "person_add"
                    text: L10n.tr("Add members")
                    onClicked: page.screen.addMembers()
                }
                Repeater {
                    model: page.screen.members
                    Item {
                        id: member
                        required property string extensionId
                        required property string name
                        required property string image
                        required property string number
                        required property string availability
                        required property bool connected
                        required property string extension
                        // The user's own row.
                        required property bool self
                        objectName: "groupMember"
                        width: content.width
                        height: 60
                        ChatMemberAvatar {
                            id: avatar
                            anchors.verticalCenter: parent.verticalCenter
                            // As the chat's rules make it (chat_member_look).
                            member: ({
                                    "extensionId": member.extensionId,
                                    "name": member.name,
                                    "image": member.image,
                                    "number": member.number,
                                    "availability": member.availability,
                                    "connected": member.connected
                                })
                            hideDot: member.self
                        }
                        Column {
                            anchors {
                                left: avatar.right
                                leftMargin: 12
                                right: remove.left
                                rightMargin: 8
                                verticalCenter: parent.verticalCenter
                            }
                            Text {
                                width: parent.width
                                text: member.self ? L10n.tr("{arg0} (You)", {
                                        "arg0": member.name
                                    }) : member.name
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: 16
                                color: Theme.colors.textPrimary
                            }
                            Text {
                                width: parent.width
                                text: member.extension
                                textFormat: Text.PlainText
                                font.pixelSize: 13
                                color: Theme.colors.textSecondary
                            }
                        }
                        AccessibleAction {
                            id: remove
                            objectName: "removeMember"
                            visible: !member.self
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            width: 40
                            height: 40
                            enabled: !page.busy
                            label: L10n.tr("Remove {arg0} from group", {
                                    "arg0": member.name
                                })
                            onTap: function () {
                                page.screen.removeMember(member.extensionId);
                            }
                            HoverHandler {
                                id: removeHover
                            }
                            ToolTip.visible: removeHover.hovered
                            ToolTip.text: L10n.tr("Remove {arg0} from group", {
                                    "arg0": member.name
                                })
                            Icon {
                                anchors.centerIn: parent
                                name: "remove_circle_outline"
                                color: parent.enabled ? Theme.status.danger : Theme.colors.iconDisabled
                            }
                        }
                    }
                }
                Button {
                    objectName: "leaveGroup"
                    width: parent.width
                    enabled: !page.busy
                    icon.name: "logout"
                    text: L10n.tr("Leave group")
                    palette.buttonText: Theme.status.danger
                    onClicked: page.screen.leave()
                }
                ProgressBar {
                    width: parent.width
                    visible: page.busy
                    indeterminate: true
                }
            }
        }
    }
}
