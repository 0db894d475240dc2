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
    readonly property real shownRadius: Controls.avatarRadius(radius)
    readonly property real shownInitialsSize: Controls.avatarInitialsSize(radius, initialsFontSize)
    readonly property string shownName: state.resolvedName !== "" ? state.resolvedName : name
    readonly property string initials: Controls.initials(shownName)
    readonly property url shownImage: image.toString() !== "" ? image
        : state.resolvedImage.toString() !== "" ? state.resolvedImage
        : imageUrl !== "" ? imageUrl : ""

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
    Rectangle {
        // The picture clipped to the circle (software-renderer friendly).
        anchors.fill: parent
        visible: picture.status === Image.Ready
        radius: root.shownRadius
        clip: true
        color: "transparent"
        Image {
            anchors.fill: parent
            source: picture.source
            fillMode: Image.PreserveAspectCrop
        }
    }
}
