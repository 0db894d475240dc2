import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Theme

// One message of a hosted thread or a local one: a day label when the day
// changes, then the chat row with its attachments (tiles, given a screen
// that makes them), else the file row and picture, then the text.
Column {
    id: root
    property var row: ({})
    // The conversation's state (attachmentTile); none: files as a file row.
    property QtObject screen: null
    property bool group: false
    readonly property bool outgoing: !row.incoming
    readonly property color textColor: outgoing ? Theme.brand.onBrand : Theme.colors.textPrimary
    readonly property var attachments: screen && row.attachments ? row.attachments : []
    spacing: 0

    ChatMessageDay {
        visible: root.row.day === true
        date: root.row.hasDate ? root.row.date : new Date(NaN)
    }
    ChatMessageLayout {
        id: messageLayout
        objectName: "hostedMessage"
        width: parent.width
        outgoing: root.outgoing
        groupChat: root.group
        firstOfRun: root.row.showSender === true
        lastOfRun: true
        sender: root.row.sender || ""
        text: root.row.text || ""
        date: root.row.hasDate ? root.row.date : new Date(NaN)
        // Hosted and local-detail messages have no deletion of their own.
        deletable: false
        Accessible.role: Accessible.StaticText
        Accessible.name: root.row.label || ""
        avatar: root.row.incoming ? senderAvatar : null
        content: bodyComponent
        Component {
            id: senderAvatar
            ContactAvatar { radius: 16; name: root.row.sender || "" }
        }
        Component {
            id: bodyComponent
            Column {
                spacing: 6
                Accessible.ignored: true
                Repeater {
                    model: root.attachments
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
                    visible: root.attachments.length === 0 && (root.row.fileName || "") !== ""
                    spacing: 6
                    Icon { name: "insert_drive_file"; size: 17; color: root.textColor }
                    Text {
                        width: Math.min(implicitWidth, 250)
                        text: root.row.fileName || ""
                        textFormat: Text.PlainText
                        elide: Text.ElideMiddle
                        font.pixelSize: 14
                        color: root.textColor
                    }
                }
                Item {
                    objectName: "hostedImage"
                    visible: root.attachments.length === 0 && (root.row.imageUrl || "") !== ""
                    width: visible ? 220 : 0
                    height: visible ? (picture.status === Image.Ready ? Math.min(picture.implicitHeight * 220 / Math.max(1, picture.implicitWidth), 300) : 120) : 0
                    Image {
                        id: picture
                        anchors.fill: parent
                        source: parent.visible ? root.row.imageUrl : ""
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
                    BusyIndicator { anchors.centerIn: parent; width: 24; height: 24; visible: picture.status === Image.Loading; running: visible }
                    Icon { anchors.centerIn: parent; visible: picture.status === Image.Error; name: "broken_image"; size: 32; color: root.textColor }
                }
                Text {
                    objectName: "hostedMessageText"
                    visible: (root.row.text || "") !== ""
                    width: Math.min(implicitWidth, 276)
                    wrapMode: Text.Wrap
                    text: root.row.text || ""
                    textFormat: Text.PlainText
                    font.pixelSize: 15
                    lineHeight: 1.35
                    color: root.textColor
                }
            }
        }
    }
}
