import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Theme

// A new direct conversation: the team's members, found through the "To"
// field; a tap opens the conversation in this page's place.
Rectangle {
    id: page
    objectName: "NewMessageScreen"
    property var navigator: null
    property int pageId: 0
    property var args: ({})
    // Its state (NewMessageScreenState), given as the page is made; untyped, since
    // the pickers' tests hand in stand-ins through `args` instead.
    property var screen: args && args.screen ? args.screen : null
    color: Theme.colors.background
    onScreenChanged: if (screen)
        screen.start()
    Component.onCompleted: {
        if (screen)
            screen.start();
        // The "To" field takes the typing at once.
        to.forceActiveFocus();
    }

    HostedPageBar {
        id: bar
        navigator: page.navigator
        title: L10n.tr("New chat")
    }
    // The "To" field: whom the chat is with, matched against the team as
    // it is typed.
    TextField {
        id: to
        objectName: "newChatTo"
        x: 12
        anchors.top: bar.bottom
        anchors.topMargin: 12
        width: parent.width - 24
        placeholderText: L10n.tr("To")
        placeholderTextColor: Theme.colors.inputLabel
        color: Theme.colors.textPrimary
        selectByMouse: true
        leftPadding: 40
        font.pixelSize: 14
        Accessible.name: L10n.tr("To")
        onTextEdited: page.screen.setQuery(text)
        background: Rectangle {
            implicitHeight: 40
            radius: 10
            color: Theme.colors.subtleFill
            border.color: to.activeFocus ? Theme.brand.accent : Theme.colors.outline
            Icon {
                anchors {
                    left: parent.left
                    leftMargin: 12
                    verticalCenter: parent.verticalCenter
                }
                name: "person"
                size: 20
                color: Theme.colors.icon
            }
        }
    }
    Item {
        anchors {
            top: to.bottom
            topMargin: 8
            left: parent.left
            right: parent.right
            bottom: parent.bottom
        }
        BusyIndicator {
            anchors.centerIn: parent
            visible: !page.screen || page.screen.listState === "loading" || page.screen.busy
            running: visible
        }
        EmptyState {
            objectName: "newChatEmpty"
            anchors.centerIn: parent
            visible: page.screen ? page.screen.listState === "error" || (page.screen.listState === "list" && page.screen.members.count === 0) : false
            icon: "group"
            message: "No team members"
        }
        ListView {
            id: list
            objectName: "newChatMembers"
            anchors.fill: parent
            clip: true
            model: page.screen && page.screen.listState === "list" ? page.screen.members : null
            delegate: Rectangle {
                id: row
                required property var modelData
                objectName: "newChatMember"
                width: list.width
                height: 64
                color: tap.pressed ? Theme.colors.subtleFill : "transparent"
                TapHandler {
                    id: tap
                    enabled: !page.screen.busy
                    onTapped: page.screen.choose(row.modelData.extensionId)
                }
                ChatMemberAvatar {
                    id: avatar
                    x: 12
                    anchors.verticalCenter: parent.verticalCenter
                    member: row.modelData
                }
                Column {
                    anchors {
                        left: avatar.right
                        leftMargin: 12
                        right: parent.right
                        rightMargin: 12
                        verticalCenter: parent.verticalCenter
                    }
                    Text {
                        width: parent.width
                        text: row.modelData.name
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.pixelSize: 16
                        color: Theme.colors.textPrimary
                    }
                    Text {
                        width: parent.width
                        text: row.modelData.extension
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 13
                        color: Theme.colors.textSecondary
                    }
                }
            }
        }
    }
}
