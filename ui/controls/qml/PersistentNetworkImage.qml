import QtQuick
import Quillon.Controls

// A logo from the web, kept in the disk cache; an empty box until it is there.
Item {
    id: root
    property string url: ""
    property real boxWidth: -1
    property real boxHeight: 32
    property int fit: Image.PreserveAspectFit
    property bool excludeFromSemantics: false
    // The image is there (a failed or pending download leaves it false).
    readonly property bool ready: picture.status === Image.Ready
    width: boxWidth >= 0 ? boxWidth : picture.implicitWidth * (boxHeight / Math.max(1, picture.implicitHeight))
    height: boxHeight

    PersistentImageLoader { id: loader; url: root.url }
    Image {
        id: picture
        anchors.fill: parent
        source: loader.file
        fillMode: root.fit
        visible: status === Image.Ready
        Accessible.ignored: root.excludeFromSemantics
    }
}
