import QtQuick
import QtQuick.Controls
import Quillon.Theme

// The import pages' progress: the share done from 0 to 1, or with a
// negative `progress` a bar that runs to and fro.
ProgressBar {
    id: bar
    property real progress: -1
    indeterminate: progress < 0
    value: Math.max(0, progress)
    background: Rectangle { implicitHeight: 6; radius: 3; color: Theme.colors.outline }
    contentItem: Item {
        implicitHeight: 6
        clip: true
        Rectangle {
            visible: !bar.indeterminate
            width: parent.width * bar.visualPosition
            height: parent.height
            radius: 3
            color: Theme.brand.accent
        }
        Rectangle {
            visible: bar.indeterminate
            width: parent.width * 0.3
            height: parent.height
            radius: 3
            color: Theme.brand.accent
            SequentialAnimation on x {
                running: bar.indeterminate && bar.visible
                loops: Animation.Infinite
                NumberAnimation { from: 0; to: bar.width * 0.7; duration: 900; easing.type: Easing.InOutQuad }
                NumberAnimation { from: bar.width * 0.7; to: 0; duration: 900; easing.type: Easing.InOutQuad }
            }
        }
    }
}
