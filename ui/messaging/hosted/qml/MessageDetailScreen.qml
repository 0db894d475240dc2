import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Shell
import Quillon.Theme

// A local conversation of the native program, read only: its composer row
// is shown, and sends nothing.
Rectangle {
    id: page
    objectName: "MessageDetailScreen"
    property var navigator: null
    property int pageId: 0
    property var args: ({})
    required property MessageDetailState screen
    color: Theme.colors.background
    Component.onCompleted: screen.start()

    HostedPageBar {
        id: bar
        navigator: page.navigator
        title: page.screen.name
        leading: Component {
            ContactAvatar {
                radius: 20
                name: page.screen.name
                number: page.screen.address
                group: page.screen.groupChat
            }
        }
        AccessibleAction {
            objectName: "voiceCallUnavailable"
            width: 40
            height: 40
            enabled: false
            label: "Voice call unavailable"
            HoverHandler {
                id: callHover
            }
            ToolTip.visible: callHover.hovered
            ToolTip.text: L10n.tr("Voice call unavailable")
            Icon {
                anchors.centerIn: parent
                name: "call"
                color: Theme.colors.iconDisabled
            }
        }
    }
    Item {
        anchors {
            top: bar.bottom
            bottom: composerRow.top
            left: parent.left
            right: parent.right
        }
        BusyIndicator {
            anchors.centerIn: parent
            visible: !page.screen.loaded
            running: visible
        }
        EmptyState {
            objectName: "messageDetailEmpty"
            anchors.centerIn: parent
            visible: page.screen.loaded && page.screen.messages.count === 0
            icon: "chat_bubble_outline"
            message: "No messages"
        }
        ListView {
            id: thread
            objectName: "messageDetailThread"
            anchors.fill: parent
            anchors.margins: 16
            spacing: 8
            clip: true
            verticalLayoutDirection: ListView.BottomToTop
            model: page.screen.messages
            delegate: HostedMessageBubble {
                width: thread.width
            }
        }
    }
    Rectangle {
        id: composerRow
        anchors.bottom: parent.bottom
        width: parent.width
        height: 56
        color: Theme.colors.background
        Rectangle {
            width: parent.width
            height: 1
            color: Theme.colors.divider
        }
        Row {
            x: 6
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            AccessibleAction {
                objectName: "messageDetailAttach"
                width: 40
                height: 40
                anchors.verticalCenter: parent.verticalCenter
                label: "Add attachments"
                onTap: function () {
                    page.screen.attach();
                }
                Icon {
                    anchors.centerIn: parent
                    name: "attach_file"
                    color: Theme.colors.icon
                }
            }
            TextArea {
                objectName: "messageDetailField"
                width: composerRow.width - 12 - 2 * 44
                anchors.verticalCenter: parent.verticalCenter
                placeholderText: L10n.tr("Message")
                placeholderTextColor: Theme.colors.textTertiary
                color: Theme.colors.textPrimary
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
            }
            AccessibleAction {
                objectName: "messageDetailSend"
                width: 40
                height: 40
                anchors.verticalCenter: parent.verticalCenter
                label: "Send"
                onTap: function () {
                    page.screen.send();
                }
                HoverHandler {
                    id: sendHover
                }
                ToolTip.visible: sendHover.hovered
                ToolTip.text: L10n.tr("Send")
                Icon {
                    anchors.centerIn: parent
                    name: "send"
                    color: Theme.brand.accent
                }
            }
        }
    }
}
