import QtQuick
import Quillon.Controls

// Its child reads as one button with the given label; it adds no visuals.
Item {
    id: root
    property string label: ""
    property var onTap: null
    default property alias content: holder.data
    property bool enabled: true
    property var selected: undefined
    property var toggled: undefined
    property var onLongPress: null
    readonly property bool actionable: enabled && typeof onTap === "function"

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    Accessible.role: Accessible.Button
    Accessible.name: Controls.tr(label)
    Accessible.focusable: actionable
    Accessible.checkable: toggled !== undefined
    Accessible.checked: toggled === true
    Accessible.selected: selected === true
    Accessible.ignored: false
    Accessible.onPressAction: if (actionable) onTap()

    Item {
        id: holder
        anchors.fill: parent
        // The child's own nodes are hidden: the whole control is one button.
        Accessible.ignored: true
    }
    TapHandler {
        enabled: root.enabled
        onTapped: if (root.actionable) root.onTap()
        onLongPressed: if (root.enabled && typeof root.onLongPress === "function") root.onLongPress()
    }
}
