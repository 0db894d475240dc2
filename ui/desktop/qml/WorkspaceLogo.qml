import QtQuick

// The application's own mark: a quill on a white tile, drawn, not loaded.
Item {
    id: mark
    property color ink: "#52529F"
    implicitWidth: 36
    implicitHeight: 36
    Accessible.ignored: true
    Rectangle {
        anchors.fill: parent
        radius: width * 0.24
        color: "white"
    }
    Item {
        anchors.centerIn: parent
        width: parent.width * 0.34; height: parent.height * 0.74
        rotation: 40
        Rectangle { anchors.fill: parent; radius: width / 2; color: mark.ink }
        // The shaft and two barbs.
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            y: parent.height * 0.08; width: Math.max(1, mark.width * 0.035); height: parent.height * 0.9
            color: "white"
        }
        Rectangle {
            x: parent.width * 0.14; y: parent.height * 0.55; width: parent.width * 0.38; height: Math.max(1, mark.width * 0.035)
            rotation: 35; color: "white"
        }
        Rectangle {
            x: parent.width * 0.48; y: parent.height * 0.32; width: parent.width * 0.38; height: Math.max(1, mark.width * 0.035)
            rotation: 35; color: "white"
        }
    }
}
