import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Theme

// One message of a SIP conversation in the shared chat layout: attachments
// and text in the bubble, the send status and Retry beside the time.
ChatMessageLayout {
    id: root
    objectName: "sipMessageBubble"
    property var message: ({})
    property QtObject screen: null
    outgoing: message.outgoing === true
    firstOfRun: message.groupStart !== false
    lastOfRun: message.groupEnd !== false
    sender: message.sender || ""
    text: message.text || ""
    date: message.date !== undefined ? message.date : new Date(NaN)
    avatar: !outgoing && message.groupEnd === true ? avatarComponent : null
    content: bodyComponent
    status: outgoing || message.canRetry === true ? statusComponent : null
    onDeleteMessage: if (screen)
        screen.deleteMessageWithId(message.id)

    Component {
        id: avatarComponent
        ContactAvatar {
            name: root.message.sender || ""
            number: root.message.peer || ""
            radius: 16
        }
    }
    Component {
        id: bodyComponent
        Column {
            spacing: 6
            Text {
                visible: root.message.invalid === true
                text: L10n.tr("Unsupported attachment")
                textFormat: Text.PlainText
                font.italic: true
                color: root.textColor
            }
            Repeater {
                model: root.message.attachments || []
                MessageAttachmentTile {
                    required property var modelData
                    // Its preview, download and viewer.
                    model: root.screen ? root.screen.attachmentTile(modelData.id) : null
                    fileName: modelData.fileName
                    contentType: modelData.contentType
                    sizeText: model ? model.sizeText : modelData.sizeText
                    incoming: !root.outgoing
                    foreground: root.textColor
                    cornerColor: root.bubbleColor
                }
            }
            Text {
                objectName: "sipMessageText"
                visible: text !== ""
                width: Math.min(implicitWidth, root.bubbleMaxWidth - 24)
                text: root.message.text || ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: root.textSize
                lineHeight: root.textLineHeight
                color: root.textColor
            }
        }
    }
    Component {
        id: statusComponent
        Row {
            spacing: 4
            SipSendStatus {
                visible: root.outgoing
                objectName: "sipMessageStatus"
                anchors.verticalCenter: parent.verticalCenter
                // The screen's look of this row, not recomputed.
                look: ({
                        "label": root.message.statusLabel || "",
                        "icon": root.message.statusIcon || "",
                        "failed": root.message.statusFailed === true
                    })
            }
            Button {
                objectName: "sipMessageRetry"
                visible: root.message.canRetry === true
                flat: true
                padding: 2
                contentItem: Text {
                    text: L10n.tr("Retry")
                    textFormat: Text.PlainText
                    font.bold: true
                    font.underline: true
                    font.pixelSize: 12
                    color: Theme.brand.accent
                }
                background: null
                onClicked: root.screen.retryWithId(root.message.id)
            }
        }
    }
}
