import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Shell
import Quillon.Theme

// One message of a hosted thread or a local one, a row of the thread's
// model: a day label when the day changes, then the chat row with its
// attachments (tiles, given a screen that makes them), else the file row
// and picture, then the text.
Column {
    id: root
    required property string text
    required property string sender
    required property bool incoming
    // The first message of its day.
    required property bool day
    required property bool hasDate
    required property var date
    required property bool showSender
    required property string fileName
    required property string imageUrl
    required property var attachments
    // For assistive technology.
    required property string label
    // The conversation's state (attachmentTile); none (a local thread): files
    // as a file row.
    property ConversationScreenState screen: null
    property bool group: false
    readonly property bool outgoing: !incoming
    readonly property color textColor: outgoing ? Theme.brand.onBrand : Theme.colors.textPrimary
    readonly property var tiles: screen ? attachments : []
    readonly property date shownDate: hasDate ? date : new Date(NaN)
    spacing: 0

    ChatMessageDay {
        visible: root.day
        date: root.shownDate
    }
    ChatMessageLayout {
        id: messageLayout
        objectName: "hostedMessage"
        width: parent.width
        outgoing: root.outgoing
        groupChat: root.group
        firstOfRun: root.showSender
        lastOfRun: true
        sender: root.sender
        text: root.text
        date: root.shownDate
        // Hosted and local-detail messages have no deletion of their own.
        deletable: false
        Accessible.role: Accessible.StaticText
        Accessible.name: root.label
        avatar: root.incoming ? senderAvatar : null
        content: bodyComponent
        Component {
            id: senderAvatar
            ContactAvatar {
                radius: 16
                name: root.sender
            }
        }
        Component {
            id: bodyComponent
            Column {
                spacing: 6
                Accessible.ignored: true
                Repeater {
                    model: root.tiles
                    MessageAttachmentTile {
                        required property var modelData
                        objectName: "hostedAttachmentTile"
                        model: root.screen ? root.screen.attachmentTile(modelData.id) : null
                        fileName: modelData.fileName
                        contentType: modelData.contentType
                        sizeText: model ? model.sizeText : modelData.sizeText
                        incoming: !root.outgoing
                        foreground: root.textColor
                        cornerColor: messageLayout.bubbleColor
                    }
                }
                Row {
                    objectName: "hostedFileRow"
                    visible: root.tiles.length === 0 && root.fileName !== ""
                    spacing: 6
                    Icon {
                        name: "insert_drive_file"
                        size: 17
                        color: root.textColor
                    }
                    Text {
                        width: Math.min(implicitWidth, 250)
                        text: root.fileName
                        textFormat: Text.PlainText
                        elide: Text.ElideMiddle
                        font.pixelSize: 14
                        color: root.textColor
                    }
                }
                Item {
                    objectName: "hostedImage"
                    visible: root.tiles.length === 0 && root.imageUrl !== ""
                    width: visible ? 220 : 0
                    height: visible ? (picture.status === Image.Ready ? Math.min(picture.implicitHeight * 220 / Math.max(1, picture.implicitWidth), 300) : 120) : 0
                    Image {
                        id: picture
                        anchors.fill: parent
                        source: parent.visible ? root.imageUrl : ""
                        fillMode: Image.PreserveAspectCrop
                        asynchronous: true
                    }
                    // Its corners rounded by 12 px, as the attachment tiles' are.
                    PictureCornerMask {
                        objectName: "hostedImageCorners"
                        anchors.fill: parent
                        visible: picture.status === Image.Ready
                        color: messageLayout.bubbleColor
                        radius: 12
                    }
                    BusyIndicator {
                        anchors.centerIn: parent
                        width: 24
                        height: 24
                        visible: picture.status === Image.Loading
                        running: visible
                    }
                    Icon {
                        anchors.centerIn: parent
                        visible: picture.status === Image.Error
                        name: "broken_image"
                        size: 32
                        color: root.textColor
                    }
                }
                Text {
                    objectName: "hostedMessageText"
                    visible: root.text !== ""
                    width: Math.min(implicitWidth, 276)
                    wrapMode: Text.Wrap
                    text: root.text
                    textFormat: Text.PlainText
                    font.pixelSize: 15
                    lineHeight: 1.35
                    color: root.textColor
                }
            }
        }
    }
}
