import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Shell
import Quillon.Theme

// One message of a SIP conversation in the shared chat layout: attachments
// and text in the bubble, the send status and Retry beside the time. The
// thread gives it the row's fields one by one (outgoing, firstOfRun,
// lastOfRun, sender, text and date are the layout's own), so a change of
// one redraws only what shows it.
ChatMessageLayout {
    id: root
    objectName: "sipMessageBubble"
    required property SipMessageScreenState screen
    // The row's id, which its Delete and Retry name.
    property var messageId
    property string peer: ""
    property bool invalid: false
    property var attachments: []
    // The send status of an outgoing message, as the screen worked it out.
    property string statusLabel: ""
    property string statusIcon: ""
    property bool statusFailed: false
    property bool canRetry: false
    avatar: !outgoing && lastOfRun ? avatarComponent : null
    content: bodyComponent
    status: outgoing || canRetry ? statusComponent : null
    onDeleteMessage: screen.deleteMessageWithId(messageId)

    Component {
        id: avatarComponent
        ContactAvatar {
            name: root.sender
            number: root.peer
            radius: 16
        }
    }
    Component {
        id: bodyComponent
        Column {
            spacing: 6
            Text {
                visible: root.invalid
                text: L10n.tr("Unsupported attachment")
                textFormat: Text.PlainText
                font.italic: true
                color: root.textColor
            }
            Repeater {
                model: root.attachments
                MessageAttachmentTile {
                    required property var modelData
                    // Its preview, download and viewer.
                    model: root.screen.attachmentTile(modelData.id)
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
                text: root.text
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
                        "label": root.statusLabel,
                        "icon": root.statusIcon,
                        "failed": root.statusFailed
                    })
            }
            Button {
                objectName: "sipMessageRetry"
                visible: root.canRetry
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
                onClicked: root.screen.retryWithId(root.messageId)
            }
        }
    }
}
