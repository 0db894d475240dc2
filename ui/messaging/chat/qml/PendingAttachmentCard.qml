import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n

// One chosen file in a composer, before and while it is sent.
Rectangle {
    id: card
    objectName: "pendingAttachmentCard"
    property string fileName: ""
    property string contentType: ""
    property string sizeText: ""
    property url fileSource: ""
    // 0 to 1 while sending; below 0 before.
    property real progress: -1
    property bool actionEnabled: true
    signal remove()
    signal cancel()

    readonly property bool sending: progress >= 0
    readonly property bool isImage: contentType.startsWith("image/") && contentType !== "image/svg+xml"

    implicitHeight: column.implicitHeight + 20
    radius: 12
    color: ControlColors.surface
    Column {
        id: column
        x: 10; y: 10
        width: card.width - 20
        spacing: 8
        Row {
            width: parent.width
            spacing: 10
            Rectangle {
                objectName: "pendingAttachmentThumb"
                width: 44; height: 44; radius: 22
                clip: true
                color: ControlColors.background
                Image {
                    id: thumb
                    anchors.fill: parent
                    visible: card.isImage && status === Image.Ready
                    source: card.isImage ? card.fileSource : ""
                    sourceSize.width: 88
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: true
                }
                PictureCornerMask {
                    anchors.fill: parent
                    visible: thumb.visible
                    color: card.color
                    radius: parent.radius
                }
                Icon {
                    anchors.centerIn: parent
                    visible: !thumb.visible
                    size: 20
                    color: ControlColors.textSecondary
                    name: card.isImage ? "image" : card.contentType.startsWith("video/") ? "videocam"
                          : card.contentType.startsWith("audio/") ? "audiotrack" : "description"
                }
            }
            Column {
                width: parent.width - 44 - 40 - 20
                anchors.verticalCenter: parent.verticalCenter
                Text {
                    width: parent.width
                    text: card.fileName
                    textFormat: Text.PlainText
                    font.weight: Font.DemiBold
                    color: ControlColors.textPrimary
                    elide: Text.ElideRight
                }
                Text {
                    objectName: "pendingAttachmentDetail"
                    text: card.sending ? L10n.tr("{arg0}%", { arg0: Math.round(card.progress * 100) }) : card.sizeText
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: ControlColors.textSecondary
                }
            }
            AccessibleAction {
                width: 40; height: 40
                enabled: card.actionEnabled
                label: card.sending ? "Cancel upload" : L10n.tr("Remove attachment {arg0}", { arg0: card.fileName })
                onTap: function() { if (card.sending) card.cancel(); else card.remove() }
                ToolTip.visible: cardHover.hovered
                ToolTip.text: card.sending ? L10n.tr("Cancel upload") : L10n.tr("Remove attachment {arg0}", { arg0: card.fileName })
                HoverHandler { id: cardHover }
                Icon { anchors.centerIn: parent; name: "close"; size: 22; color: card.actionEnabled ? ControlColors.textPrimary : ControlColors.iconDisabled }
            }
        }
        ProgressBar {
            id: bar
            visible: card.sending
            width: parent.width
            from: 0; to: 1
            value: Math.max(0, card.progress)
            background: Rectangle { implicitHeight: 4; radius: 2; color: ControlColors.outline }
            contentItem: Item {
                implicitHeight: 4
                Rectangle { width: bar.visualPosition * parent.width; height: parent.height; radius: 2; color: ControlColors.accent }
            }
        }
    }
}
