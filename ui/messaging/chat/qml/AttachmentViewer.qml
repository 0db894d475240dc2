import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n

// The full view of an attachment: downloading, the image, or an error with
// its retry. Playback of audio and video is not wired here yet.
Rectangle {
    id: viewer
    objectName: "attachmentViewer"
    property string fileName: ""
    property string contentType: ""
    property url localSource: ""
    property real progress: 0
    property string error: ""
    property bool saving: false
    signal close()
    signal save()
    signal retry()

    readonly property bool isImage: contentType.startsWith("image/") && contentType !== "image/svg+xml"
    readonly property bool isVideo: contentType.startsWith("video/")
    color: ControlColors.background

    Rectangle {
        id: bar
        width: parent.width; height: 52
        color: ControlColors.surface
        AccessibleAction {
            x: 6; anchors.verticalCenter: parent.verticalCenter
            width: 40; height: 40
            label: "Close attachment"
            onTap: function() { viewer.close() }
            Icon { anchors.centerIn: parent; name: "close"; color: ControlColors.textPrimary }
        }
        Text {
            anchors.centerIn: parent
            width: parent.width - 120
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            text: viewer.isVideo ? L10n.tr("Video") : viewer.isImage ? L10n.tr("Photo") : viewer.fileName
            textFormat: Text.PlainText
            font.pixelSize: 17; font.weight: Font.DemiBold
            color: ControlColors.textPrimary
        }
        AccessibleAction {
            anchors { right: parent.right; rightMargin: 6; verticalCenter: parent.verticalCenter }
            width: 40; height: 40
            enabled: viewer.localSource != "" && !viewer.saving
            label: "Save attachment"
            onTap: function() { viewer.save() }
            Icon { anchors.centerIn: parent; visible: !viewer.saving; name: "download"; color: parent.enabled ? ControlColors.accent : ControlColors.iconDisabled }
            BusyIndicator { anchors.centerIn: parent; width: 20; height: 20; padding: 0; running: viewer.saving; visible: viewer.saving }
        }
    }

    Item {
        anchors { top: bar.bottom; left: parent.left; right: parent.right; bottom: parent.bottom }
        ErrorState {
            objectName: "attachmentViewerError"
            anchors.centerIn: parent
            width: parent.width - 48
            visible: viewer.error !== ""
            message: viewer.error
            onRetry: function() { viewer.retry() }
        }
        Column {
            visible: viewer.error === "" && viewer.localSource == ""
            anchors.centerIn: parent
            spacing: 12
            BusyIndicator { anchors.horizontalCenter: parent.horizontalCenter; running: parent.visible; palette.dark: ControlColors.accent }
            Text {
                objectName: "attachmentViewerProgress"
                anchors.horizontalCenter: parent.horizontalCenter
                text: L10n.tr("Downloading {arg0}%", { arg0: Math.round(viewer.progress * 100) })
                textFormat: Text.PlainText
                color: ControlColors.textSecondary
            }
        }
        Flickable {
            visible: viewer.error === "" && viewer.localSource != "" && viewer.isImage
            anchors.fill: parent
            clip: true
            contentWidth: width; contentHeight: height
            Image {
                id: full
                anchors.fill: parent
                source: viewer.isImage ? viewer.localSource : ""
                fillMode: Image.PreserveAspectFit
                asynchronous: true
            }
            Text {
                anchors.centerIn: parent
                visible: full.status === Image.Error
                text: L10n.tr("Unable to display image")
                textFormat: Text.PlainText
                color: ControlColors.textSecondary
            }
        }
    }
}
