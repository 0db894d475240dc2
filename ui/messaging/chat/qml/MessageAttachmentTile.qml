import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Shell

// One attachment in a bubble: images and videos as a 200 by 140 picture,
// audio and other files (SVG too) as a row with one action. Bound to a tile
// model when given one, which opens the viewer in a full-screen dialog.
Item {
    id: tile
    objectName: "messageAttachmentTile"
    // None for an attachment whose record is not (or no longer) known.
    property MessageAttachmentTileModel model: null
    property string fileName: model ? model.fileName : ""
    property string contentType: model ? model.contentType : ""
    property string sizeText: model ? model.sizeText : ""
    property url previewSource: model ? model.previewSource : ""
    property bool loading: model ? model.loading : false
    property bool failed: model ? model.failed : false
    property bool incoming: true
    property bool busy: model ? model.busy : false
    property real saveProgress: model ? model.saveProgress : 0
    property color foreground: ControlColors.textPrimary
    // What lies around the tile (its bubble's colour): the picture's corners
    // are painted over in it. Transparent leaves them square.
    property color cornerColor: "transparent"
    signal open
    signal save
    signal retryPreview

    onOpen: if (model)
        model.open()
    onSave: if (model)
        model.save()
    onRetryPreview: if (model)
        model.retryPreview()

    Dialog {
        id: viewerDialog
        objectName: "attachmentViewerDialog"
        readonly property AttachmentViewerModel viewerModel: tile.model ? tile.model.viewer : null
        parent: tile.Window.window ? tile.Window.window.contentItem : tile
        x: 0
        y: 0
        width: parent ? parent.width : 0
        height: parent ? parent.height : 0
        padding: 0
        margins: 0
        modal: true
        enter: null
        exit: null
        background: null
        closePolicy: Popup.CloseOnEscape
        visible: viewerModel !== null
        onClosed: if (tile.model)
            tile.model.closeViewer()
        contentItem: Loader {
            active: viewerDialog.viewerModel !== null
            sourceComponent: AttachmentViewer {
                model: viewerDialog.viewerModel
                onClose: viewerDialog.close()
            }
        }
    }

    readonly property bool isImage: contentType.startsWith("image/") && contentType !== "image/svg+xml"
    readonly property bool isVideo: contentType.startsWith("video/")
    readonly property bool isAudio: contentType.startsWith("audio/")
    readonly property bool media: isImage || isVideo
    readonly property string actionText: isAudio ? "Play audio" : "Save attachment"

    implicitWidth: media ? 200 : 250
    implicitHeight: media ? 140 : row.implicitHeight + 16

    Rectangle {
        id: picture
        objectName: "attachmentPicture"
        visible: tile.media
        anchors.fill: parent
        radius: 12
        color: "#596166"
        clip: true
        Accessible.role: Accessible.Button
        Accessible.name: L10n.tr(tile.isVideo ? "Play video" : "Open photo")
        Image {
            id: preview
            objectName: "attachmentPreview"
            anchors.fill: parent
            source: tile.previewSource
            // Decoded small: a huge declared size never reaches memory.
            sourceSize.width: 600
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
            visible: status === Image.Ready
        }
        PictureCornerMask {
            objectName: "attachmentCorners"
            anchors.fill: parent
            visible: preview.visible && tile.cornerColor.a > 0
            color: tile.cornerColor
            radius: picture.radius
        }
        BusyIndicator {
            anchors.centerIn: parent
            running: tile.loading
            visible: tile.loading
            palette.dark: "white"
        }
        Rectangle {
            visible: !tile.loading && tile.isVideo
            anchors.centerIn: parent
            width: 48
            height: 48
            radius: 24
            color: Qt.rgba(0, 0, 0, 0.45)
            Icon {
                anchors.centerIn: parent
                name: "play_arrow"
                size: 32
                color: "white"
            }
        }
        Icon {
            visible: !tile.loading && !tile.isVideo && preview.status !== Image.Ready
            anchors.centerIn: parent
            name: "image"
            size: 40
            color: Qt.rgba(1, 1, 1, 0.8)
        }
        AccessibleAction {
            objectName: "retryPreview"
            visible: tile.failed && !tile.loading
            anchors {
                top: parent.top
                right: parent.right
                margins: 6
            }
            width: 32
            height: 32
            label: "Retry preview"
            onTap: function () {
                tile.retryPreview();
            }
            ToolTip.visible: retryHover.hovered
            ToolTip.text: L10n.tr("Retry preview")
            HoverHandler {
                id: retryHover
            }
            Icon {
                anchors.centerIn: parent
                name: "refresh"
                size: 22
                color: "white"
            }
        }
        Row {
            visible: tile.isVideo
            anchors {
                left: parent.left
                bottom: parent.bottom
                margins: 8
            }
            spacing: 4
            Icon {
                name: "videocam"
                size: 16
                color: "white"
            }
            Text {
                text: L10n.tr("Video")
                color: "white"
                font.pixelSize: 12
                textFormat: Text.PlainText
            }
        }
        TapHandler {
            onTapped: tile.open()
        }
    }

    Row {
        id: row
        visible: !tile.media
        x: 8
        y: 8
        width: 250 - 16
        spacing: 10
        Accessible.role: Accessible.Button
        Accessible.name: L10n.tr("{arg0}: {arg1}, {arg2}", {
                "arg0": L10n.tr(tile.actionText),
                "arg1": tile.fileName,
                "arg2": tile.sizeText
            })
        Rectangle {
            width: 40
            height: 40
            radius: 20
            color: Qt.rgba(tile.foreground.r, tile.foreground.g, tile.foreground.b, 0.12)
            Icon {
                anchors.centerIn: parent
                name: tile.isAudio ? "audiotrack" : "description"
                size: 22
                color: tile.foreground
            }
        }
        Column {
            width: row.width - 100
            anchors.verticalCenter: parent.verticalCenter
            Text {
                width: parent.width
                text: tile.fileName
                textFormat: Text.PlainText
                font.weight: Font.DemiBold
                color: tile.foreground
                maximumLineCount: 2
                wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                elide: Text.ElideRight
            }
            Text {
                text: tile.sizeText
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: tile.foreground
                opacity: 0.7
            }
        }
        AccessibleAction {
            objectName: "attachmentAction"
            width: 40
            height: 40
            enabled: !tile.busy
            label: tile.actionText
            onTap: function () {
                if (tile.isAudio)
                    tile.open();
                else
                    tile.save();
            }
            ToolTip.visible: actionHover.hovered
            ToolTip.text: L10n.tr(tile.actionText)
            HoverHandler {
                id: actionHover
            }
            Rectangle {
                anchors.fill: parent
                radius: 20
                color: tile.incoming ? (actionHover.hovered ? Qt.rgba(0, 0, 0, 0.08) : "transparent") : ControlColors.brand
            }
            Icon {
                anchors.centerIn: parent
                visible: !tile.busy
                name: "download"
                size: 22
                color: tile.incoming ? tile.foreground : ControlColors.onBrand
            }
            BusyIndicator {
                anchors.centerIn: parent
                width: 20
                height: 20
                padding: 0
                running: tile.busy
                visible: tile.busy
            }
        }
    }
}
