import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Theme

// A group's members: add, remove and leave. Closes with true once the user
// has left (or was removed), with false from "Done".
Rectangle {
    id: page
    objectName: "GroupInfoScreen"
    property var navigator: null
    property int pageId: 0
    property var args: ({})
    readonly property QtObject screen: args && args.screen ? args.screen : null
    readonly property bool busy: screen ? screen.busy : false
    color: Theme.colors.background
    Component.onCompleted: if (screen) Qt.callLater(function() { if (page.screen) page.screen.start() })
    Connections {
        target: page.screen
        function onCloseRequested(result) { if (page.navigator) page.navigator.pop(result) }
    }

    HostedPageBar {
        id: bar
        navigator: page.navigator
        title: L10n.tr("Group info")
        LoadErrorStatus {
            anchors.verticalCenter: parent.verticalCenter
            error: page.screen ? page.screen.error : ""
            show: page.screen ? page.screen.hasDetails : false
            onRetry: function() { page.screen.load() }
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
        anchors { top: bar.bottom; left: parent.left; right: parent.right; bottom: parent.bottom }
        BusyIndicator {
            anchors.centerIn: parent
            visible: page.screen ? !page.screen.hasDetails && page.screen.error === "" : true
            running: visible
        }
        ErrorState {
            objectName: "groupInfoError"
            anchors.centerIn: parent
            visible: page.screen ? !page.screen.hasDetails && page.screen.error !== "" : false
            message: page.screen ? page.screen.error : ""
            onRetry: function() { page.screen.load() }
        }
        Flickable {
            anchors.fill: parent
            visible: page.screen ? page.screen.hasDetails : false
            contentHeight: content.implicitHeight + 32
            clip: true
            Column {
                id: content
                x: 16; y: 16
                width: parent.width - 32
                spacing: 12
                Row {
                    spacing: 12
                    ContactAvatar { radius: 25; group: true; name: page.screen ? page.screen.title : "" }
                    Column {
                        anchors.verticalCenter: parent.verticalCenter
                        Text {
                            objectName: "groupInfoTitle"
                            width: content.width - 70
                            text: page.screen ? page.screen.title : ""
                            textFormat: Text.PlainText; elide: Text.ElideRight
                            font.pixelSize: 18; font.weight: Font.DemiBold; color: Theme.colors.textTitle
                        }
                        Text {
                            objectName: "groupInfoCount"
                            text: page.screen ? L10n.tr("{arg0} members", { arg0: page.screen.memberCount }) : ""
                            textFormat: Text.PlainText; font.pixelSize: 14; color: Theme.colors.textSecondary
                        }
                    }
                }
                Button {
                    objectName: "addMembers"
                    width: parent.width
                    enabled: page.screen ? page.screen.canAdd : false
                    icon.name: "person_add"
                    text: L10n.tr("Add members")
                    onClicked: page.screen.addMembers()
                }
                Repeater {
                    model: page.screen ? page.screen.members : null
                    Item {
                        id: member
                        required property var modelData
                        objectName: "groupMember"
                        width: content.width
                        height: 60
                        ChatMemberAvatar { id: avatar; anchors.verticalCenter: parent.verticalCenter; member: member.modelData; hideDot: member.modelData.self === true }
                        Column {
                            anchors { left: avatar.right; leftMargin: 12; right: remove.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
                            Text {
                                width: parent.width
                                text: member.modelData.self ? L10n.tr("{arg0} (You)", { arg0: member.modelData.name }) : member.modelData.name
                                textFormat: Text.PlainText; elide: Text.ElideRight; font.pixelSize: 16; color: Theme.colors.textPrimary
                            }
                            Text { width: parent.width; text: member.modelData.extension; textFormat: Text.PlainText; font.pixelSize: 13; color: Theme.colors.textSecondary }
                        }
                        AccessibleAction {
                            id: remove
                            objectName: "removeMember"
                            visible: member.modelData.self !== true
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            width: 40; height: 40
                            enabled: !page.busy
                            label: L10n.tr("Remove {arg0} from group", { arg0: member.modelData.name })
                            onTap: function() { page.screen.removeMember(member.modelData.extensionId) }
                            HoverHandler { id: removeHover }
                            ToolTip.visible: removeHover.hovered
                            ToolTip.text: L10n.tr("Remove {arg0} from group", { arg0: member.modelData.name })
                            Icon { anchors.centerIn: parent; name: "remove_circle_outline"; color: parent.enabled ? Theme.status.danger : Theme.colors.iconDisabled }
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
