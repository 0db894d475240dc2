import QtQuick
import QtQuick.Controls
import QtMultimedia
import Quillon.Controls
import Quillon.L10n
import Quillon.Shell

// The full view of an attachment: downloading, the image, audio and video
// through the media player, or an error with its retry. Bound to a viewer
// model when given one, else to its own properties.
Rectangle {
    id: viewer
    objectName: "attachmentViewer"
    property AttachmentViewerModel model: null
    property string fileName: model ? model.fileName : ""
    property string contentType: model ? model.contentType : ""
    property url localSource: model ? model.localSource : ""
    property real progress: model ? model.progress : 0
    property string error: model ? model.error : ""
    property bool saving: model ? model.saving : false
    readonly property alias player: player
    signal close
    signal save
    signal retry
    signal playbackFailed

    readonly property bool isImage: contentType.startsWith("image/") && contentType !== "image/svg+xml"
    readonly property bool isVideo: contentType.startsWith("video/")
    readonly property bool playable: isVideo || contentType.startsWith("audio/")
    color: ControlColors.background

    onSave: if (model)
        model.save()
    onRetry: if (model)
        model.load()
    onPlaybackFailed: if (model)
        model.playbackFailed()
    Component.onCompleted: if (model)
        model.load()

    // Playback stops when the window leaves the front.
    Connections {
        id: foreground
        // Untyped: the linter's Qt.application has no state.
        property var application: Qt.application
        target: Qt.application
        function onStateChanged() {
            if (foreground.application.state !== Qt.ApplicationActive)
                player.pause();
        }
    }

    Rectangle {
        id: bar
        width: parent.width
        height: 52
        color: ControlColors.surface
        AccessibleAction {
            x: 6
            anchors.verticalCenter: parent.verticalCenter
            width: 40
            height: 40
            label: "Close attachment"
            onTap: function () {
                viewer.close();
            }
            Icon {
                anchors.centerIn: parent
                name: "close"
                color: ControlColors.textPrimary
            }
        }
        Text {
            anchors.centerIn: parent
            width: parent.width - 120
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            text: viewer.isVideo ? L10n.tr("Video") : viewer.isImage ? L10n.tr("Photo") : viewer.fileName
            textFormat: Text.PlainText
            font.pixelSize: 17
            font.weight: Font.DemiBold
            color: ControlColors.textPrimary
        }
        AccessibleAction {
            anchors {
                right: parent.right
                rightMargin: 6
                verticalCenter: parent.verticalCenter
            }
            width: 40
            height: 40
            enabled: viewer.localSource != "" && !viewer.saving
            label: "Save attachment"
            onTap: function () {
                viewer.save();
            }
            Icon {
                anchors.centerIn: parent
                visible: !viewer.saving
                name: "download"
                color: parent.enabled ? ControlColors.accent : ControlColors.iconDisabled
            }
            BusyIndicator {
                anchors.centerIn: parent
                width: 20
                height: 20
                padding: 0
                running: viewer.saving
                visible: viewer.saving
            }
        }
    }

    Item {
        anchors {
            top: bar.bottom
            left: parent.left
            right: parent.right
            bottom: parent.bottom
        }
        ErrorState {
            objectName: "attachmentViewerError"
            anchors.centerIn: parent
            width: parent.width - 48
            visible: viewer.error !== ""
            message: viewer.error
            onRetry: function () {
                viewer.retry();
            }
        }
        Column {
            visible: viewer.error === "" && viewer.localSource == ""
            anchors.centerIn: parent
            spacing: 12
            BusyIndicator {
                anchors.horizontalCenter: parent.horizontalCenter
                running: parent.visible
                palette.dark: ControlColors.accent
            }
            Text {
                objectName: "attachmentViewerProgress"
                anchors.horizontalCenter: parent.horizontalCenter
                text: L10n.tr("Downloading {arg0}%", {
                        "arg0": Math.round(viewer.progress * 100)
                    })
                textFormat: Text.PlainText
                color: ControlColors.textSecondary
            }
        }
        Flickable {
            id: imageView
            objectName: "attachmentViewerImage"
            visible: viewer.error === "" && viewer.localSource != "" && viewer.isImage
            anchors.fill: parent
            clip: true
            // 1 fits the page; the picture zooms from half to eight times that.
            property real zoom: 1
            readonly property real minZoom: 0.5
            readonly property real maxZoom: 8
            contentWidth: Math.max(width, width * zoom)
            contentHeight: Math.max(height, height * zoom)
            boundsBehavior: Flickable.StopAtBounds
            interactive: zoom > 1
            // Zooms about a point of the view (cx, cy), which stays over the same spot of the picture.
            function zoomTo(value, cx, cy) {
                const next = Math.max(minZoom, Math.min(maxZoom, value));
                const fx = (contentX + cx) / contentWidth;
                const fy = (contentY + cy) / contentHeight;
                zoom = next;
                contentX = Math.max(0, Math.min(contentWidth - width, fx * contentWidth - cx));
                contentY = Math.max(0, Math.min(contentHeight - height, fy * contentHeight - cy));
            }
            Connections {
                target: viewer
                function onLocalSourceChanged() {
                    imageView.zoom = 1;
                    imageView.contentX = 0;
                    imageView.contentY = 0;
                }
            }
            Image {
                id: full
                objectName: "attachmentViewerPicture"
                x: (imageView.contentWidth - width) / 2
                y: (imageView.contentHeight - height) / 2
                width: imageView.width * imageView.zoom
                height: imageView.height * imageView.zoom
                source: viewer.isImage ? viewer.localSource : ""
                fillMode: Image.PreserveAspectFit
                asynchronous: true
                // Decoded once at a size that stays sharp when zoomed in.
                sourceSize.width: Math.min(4096, Math.max(1, imageView.width * 2))
            }
            // The handlers sit on the moving content: their points are turned back into the view's.
            WheelHandler {
                acceptedDevices: PointerDevice.Mouse | PointerDevice.TouchPad
                onWheel: function (event) {
                    if (event.angleDelta.y === 0)
                        return;
                    imageView.zoomTo(imageView.zoom * (event.angleDelta.y > 0 ? 1.25 : 0.8), point.position.x - imageView.contentX, point.position.y - imageView.contentY);
                }
            }
            PinchHandler {
                target: null
                property real startZoom: 1
                property real startScale: 1
                onActiveChanged: if (active) {
                    startZoom = imageView.zoom;
                    startScale = scale;
                }
                onScaleChanged: if (active)
                    imageView.zoomTo(startZoom * scale / startScale, centroid.position.x - imageView.contentX, centroid.position.y - imageView.contentY)
            }
            TapHandler {
                onDoubleTapped: function (eventPoint) {
                    imageView.zoomTo(imageView.zoom > 1 ? 1 : 2, eventPoint.position.x - imageView.contentX, eventPoint.position.y - imageView.contentY);
                }
            }
        }
        Text {
            anchors.centerIn: parent
            visible: imageView.visible && full.status === Image.Error
            text: L10n.tr("Unable to display image")
            textFormat: Text.PlainText
            color: ControlColors.textSecondary
        }
        Rectangle {
            objectName: "attachmentViewerMedia"
            anchors.fill: parent
            visible: viewer.error === "" && viewer.localSource != "" && viewer.playable
            color: "black"
            MediaPlayer {
                id: player
                // Cleared on a retry or an error, which stops and drops the file.
                source: viewer.playable && viewer.error === "" ? viewer.localSource : ""
                audioOutput: AudioOutput {
                }
                videoOutput: video
                onSourceChanged: if (player.source != "")
                    player.play()
                onErrorOccurred: viewer.playbackFailed()
            }
            VideoOutput {
                id: video
                anchors.fill: parent
                fillMode: VideoOutput.PreserveAspectFit
            }
            Icon {
                anchors.centerIn: parent
                visible: !viewer.isVideo
                name: "audiotrack"
                size: 48
                color: "white"
            }
            Row {
                anchors {
                    bottom: parent.bottom
                    bottomMargin: 12
                    horizontalCenter: parent.horizontalCenter
                }
                spacing: 12
                AccessibleAction {
                    objectName: "attachmentPlayPause"
                    width: 40
                    height: 40
                    label: player.playbackState === MediaPlayer.PlayingState ? "Pause" : "Play"
                    onTap: function () {
                        if (player.playbackState === MediaPlayer.PlayingState)
                            player.pause();
                        else
                            player.play();
                    }
                    Icon {
                        anchors.centerIn: parent
                        color: "white"
                        name: player.playbackState === MediaPlayer.PlayingState ? "pause" : "play_arrow"
                    }
                }
                AccessibleAction {
                    visible: viewer.isVideo
                    width: 40
                    height: 40
                    readonly property bool full: viewer.Window.window && viewer.Window.window.visibility === Window.FullScreen
                    label: full ? "Exit full screen" : "Full screen"
                    onTap: function () {
                        const w = viewer.Window.window;
                        if (w)
                            w.visibility = full ? Window.Windowed : Window.FullScreen;
                    }
                    Icon {
                        anchors.centerIn: parent
                        color: "white"
                        name: parent.full ? "fullscreen_exit" : "fullscreen"
                    }
                }
            }
        }
    }
}
