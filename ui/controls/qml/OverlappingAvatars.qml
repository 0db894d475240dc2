import QtQuick
import Quillon.Controls

// Avatars in a row, each a third of the diameter over the one before.
Item {
    id: root
    property list<Item> avatars
    property real diameter: 32
    implicitHeight: diameter
    implicitWidth: avatars.length === 0 ? 0 : diameter + (avatars.length - 1) * diameter * 2 / 3

    Repeater {
        model: root.avatars.length
        Rectangle {
            x: index * root.diameter * 2 / 3
            width: root.diameter; height: root.diameter; radius: root.diameter / 2
            color: root.avatars.length > 1 ? ControlColors.surface : "transparent"
            z: index
            Component.onCompleted: {
                const avatar = root.avatars[index]
                avatar.parent = this
                avatar.anchors.centerIn = this
            }
        }
    }
}
