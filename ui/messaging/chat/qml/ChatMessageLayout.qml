import QtQuick
import QtQuick.Layouts
import Quillon.Chat
import Quillon.L10n
import Quillon.Theme

// One message of a chat thread: the avatar (incoming), the sender line
// (first incoming message of a run in a group), the bubble with its Copy and
// Delete menu, and the time and delivery status under it.
Item {
    id: root
    objectName: "chatMessageLayout"
    property bool outgoing: false
    property bool groupChat: false
    property bool firstOfRun: true
    property bool lastOfRun: true
    property string sender: ""
    // The plain text of the message, for copying; also the bubble's text
    // when no content is given.
    property string text: ""
    property Component avatar: null
    property Component content: null
    property date date
    property bool hasDate: !isNaN(date.getTime())
    property Component status: null
    property Component footer: null
    // Whether the menu offers "Delete".
    property bool deletable: true
    // Delete was confirmed on this device.
    signal deleteMessage

    // The bubble's default text style, for content views.
    readonly property color textColor: outgoing ? Theme.brand.onBrand : Theme.colors.textPrimary
    readonly property color bubbleColor: outgoing ? Theme.brand.brand : Theme.colors.bubbleIncoming
    readonly property int textSize: 15
    readonly property real textLineHeight: 1.35
    readonly property real bubbleMaxWidth: 300
    readonly property bool showsSender: !outgoing && groupChat && firstOfRun && sender !== ""

    width: parent ? parent.width : implicitWidth
    implicitWidth: column.implicitWidth
    implicitHeight: column.implicitHeight + (lastOfRun ? 16 : 8)

    ChatMessageMenu {
        id: messageMenu
        text: root.text
        deletable: root.deletable
        navigator: typeof pageStack !== "undefined" ? pageStack : null
        onDeleteConfirmed: root.deleteMessage()
    }

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 2

        RowLayout {
            Layout.alignment: root.outgoing ? Qt.AlignRight : Qt.AlignLeft
            spacing: root.outgoing ? 0 : 8
            Item {
                objectName: "chatAvatarColumn"
                visible: !root.outgoing
                Layout.preferredWidth: 32
                Layout.preferredHeight: {
                    // Through a local: the linter knows the loaded item as a QObject.
                    const avatar = avatarLoader.item;
                    return avatar ? avatar.height : 32;
                }
                Layout.alignment: Qt.AlignBottom
                Loader {
                    id: avatarLoader
                    anchors.horizontalCenter: parent.horizontalCenter
                    sourceComponent: root.avatar
                }
            }
            ColumnLayout {
                Layout.alignment: Qt.AlignBottom
                spacing: 2
                Text {
                    objectName: "chatSender"
                    visible: root.showsSender
                    text: root.sender
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    Layout.maximumWidth: root.bubbleMaxWidth
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: Theme.brand.brand
                }
                DesktopListContextMenu {
                    id: bubbleMenu
                    objectName: "chatBubbleMenu"
                    menuState: messageMenu.menu
                    implicitWidth: bubble.width
                    implicitHeight: bubble.height
                    Layout.preferredWidth: bubble.width
                    Layout.preferredHeight: bubble.height
                    Rectangle {
                        id: bubble
                        readonly property real padH: 12
                        readonly property real padV: 8
                        width: Math.min(root.bubbleMaxWidth, Math.max(body.implicitWidth, footerLoader.implicitWidth) + 2 * padH)
                        height: body.implicitHeight + (footerLoader.item ? footerLoader.implicitHeight + 4 : 0) + 2 * padV
                        radius: 16
                        color: root.bubbleColor
                        // The corner on the sender's side stays nearly square.
                        Rectangle {
                            width: 16
                            height: 16
                            radius: 4
                            color: parent.color
                            anchors.bottom: parent.bottom
                            x: root.outgoing ? parent.width - width : 0
                        }
                        Loader {
                            id: body
                            x: parent.padH
                            y: parent.padV
                            width: parent.width - 2 * parent.padH
                            sourceComponent: root.content !== null ? root.content : plainText
                        }
                        Loader {
                            id: footerLoader
                            x: parent.padH
                            y: body.y + body.implicitHeight + 4
                            width: parent.width - 2 * parent.padH
                            sourceComponent: root.footer
                        }
                    }
                }
            }
        }
        Row {
            objectName: "chatTimeLine"
            visible: root.hasDate || root.status !== null
            Layout.alignment: root.outgoing ? Qt.AlignRight : Qt.AlignLeft
            Layout.leftMargin: root.outgoing ? 0 : 40
            spacing: 4
            Text {
                objectName: "chatTime"
                visible: root.hasDate
                text: root.hasDate ? (L10n.revision, ChatTexts.time(root.date)) : ""
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: Theme.colors.textSecondary
                anchors.verticalCenter: parent.verticalCenter
            }
            Loader {
                sourceComponent: root.status
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }

    Component {
        id: plainText
        Text {
            objectName: "chatBubbleText"
            text: root.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            width: Math.min(implicitWidth, root.bubbleMaxWidth - 24)
            font.pixelSize: root.textSize
            lineHeight: root.textLineHeight
            color: root.textColor
        }
    }
}
