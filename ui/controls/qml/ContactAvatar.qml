import QtQuick
import Quillon.Controls

// A round avatar: the picture when there is one, else initials or a glyph.
Item {
    id: root
    property string name: ""
    property string number: ""
    property string imageUrl: ""
    property url image: ""
    property bool group: false
    property real radius: 20
    property real initialsFontSize: 0
    // Moves the initials sideways, into the part of the circle left uncovered.
    property real initialsOffset: 0
    readonly property real shownRadius: Controls.avatarRadius(radius)
    readonly property real shownInitialsSize: Controls.avatarInitialsSize(radius, initialsFontSize)
    readonly property string shownName: state.resolvedName !== "" ? state.resolvedName : name
    readonly property string initials: Controls.initials(shownName)
    readonly property url shownImage: String(image) !== "" ? image : String(state.resolvedImage) !== "" ? state.resolvedImage : imageUrl !== "" ? imageUrl : ""

    width: shownRadius * 2
    height: shownRadius * 2
    Accessible.ignored: true

    ContactAvatarState {
        id: state
        resolver: typeof callContactResolver !== "undefined" ? callContactResolver : null
        number: root.number
        group: root.group
    }

    Rectangle {
        anchors.fill: parent
        radius: root.shownRadius
        visible: picture.status !== Image.Ready
        color: ControlColors.dark ? ControlColors.brand : ControlColors.strong
        readonly property color foreground: ControlColors.dark ? ControlColors.onBrand : "white"
        Icon {
            objectName: "glyph"
            anchors.centerIn: parent
            visible: root.group || root.initials === ""
            name: root.group ? "groups" : "person"
            size: root.shownRadius * 0.9
            color: parent.foreground
        }
        Text {
            objectName: "initials"
            anchors.centerIn: parent
            anchors.horizontalCenterOffset: root.initialsOffset
            visible: !root.group && root.initials !== ""
            text: root.initials
            textFormat: Text.PlainText
            font.weight: 600
            font.pixelSize: root.shownInitialsSize > 0 ? root.shownInitialsSize : 14
            color: parent.foreground
        }
    }
    Image {
        id: picture
        objectName: "picture"
        anchors.fill: parent
        source: root.shownImage
        fillMode: Image.PreserveAspectCrop
        visible: false
        asynchronous: false
        cache: true
    }
    Loader {
        // The picture masked to the circle: a clipping Rectangle clips to
        // its square bounds, whatever its radius. A Canvas draws in both the
        // software and the OpenGL renderer.
        anchors.fill: parent
        active: picture.status === Image.Ready
        sourceComponent: Canvas {
            objectName: "roundPicture"
            // Our own pictures come as the square they are shown at: the
            // painter samples a picture drawn much smaller without averaging.
            readonly property int side: Math.ceil(Math.max(width, height) * Screen.devicePixelRatio)
            readonly property bool own: side > 0 && String(picture.source).startsWith("image://avatar/")
            readonly property url source: own ? picture.source + "?square=" + side : picture.source
            readonly property real naturalWidth: picture.implicitWidth
            readonly property real naturalHeight: picture.implicitHeight
            function load() {
                if (String(source) !== "" && !isImageLoaded(source))
                    loadImage(source);
                requestPaint();
            }
            Component.onCompleted: load()
            onSourceChanged: load()
            onImageLoaded: requestPaint()
            onWidthChanged: requestPaint()
            onHeightChanged: requestPaint()
            onPaint: {
                const ctx = getContext("2d");
                ctx.reset();
                if (!isImageLoaded(source) || naturalWidth <= 0 || naturalHeight <= 0 || width <= 0)
                    return;
                // The circle first; the picture then keeps its antialiased
                // alpha. (The painter composites only where it draws, so a
                // mask drawn after the picture would leave the corners.)
                ctx.fillStyle = "black";
                ctx.beginPath();
                ctx.ellipse(0, 0, width, height);
                ctx.fill();
                ctx.globalCompositeOperation = "source-in";
                if (own) {
                    ctx.drawImage(source, 0, 0, width, height);
                    return;
                }
                // The middle square of the picture, as PreserveAspectCrop shows it.
                const cropX = Math.min(naturalWidth, naturalHeight * width / height);
                const cropY = cropX * height / width;
                ctx.drawImage(source, (naturalWidth - cropX) / 2, (naturalHeight - cropY) / 2, cropX, cropY, 0, 0, width, height);
            }
        }
    }
}
