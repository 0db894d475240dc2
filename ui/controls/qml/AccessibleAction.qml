import QtQuick
import Quillon.Controls

// Its child reads as one button with the given label; it adds no visuals.
// `enabled` is the item's own: a disabled control takes no input and reads as
// disabled. `accessibleEnabled` false only makes it read as disabled (taps go on).
Item {
    id: root
    property string label: ""
    property var onTap: null
    default property alias content: holder.data
    property bool accessibleEnabled: true
    property var selected: undefined
    property var toggled: undefined
    property var onLongPress: null
    readonly property bool accessibleActionNode: true
    readonly property string accessibleName: Controls.tr(label)
    readonly property bool actionable: enabled && accessibleEnabled && typeof onTap === "function"
    readonly property bool longPressable: enabled && accessibleEnabled && typeof onLongPress === "function"
    function accessiblePress() { if (actionable) onTap() }
    function accessibleLongPress() { if (longPressable) onLongPress() }

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    Component.onCompleted: Controls.adoptAction(root)

    Accessible.role: Accessible.Button
    Accessible.name: accessibleName
    Accessible.focusable: actionable
    Accessible.checkable: toggled !== undefined
    Accessible.checked: toggled === true
    Accessible.selected: selected === true
    Accessible.ignored: false
    Accessible.onPressAction: accessiblePress()

    Item {
        id: holder
        anchors.fill: parent
        // The child's own nodes are hidden: the whole control is one button.
        Accessible.ignored: true
    }
    TapHandler {
        // A press on the control is its own: with the default passive grab it
        // would go on to whatever lies below (a keypad under a call page).
        gesturePolicy: TapHandler.ReleaseWithinBounds
        onTapped: if (root.enabled && typeof root.onTap === "function") root.onTap()
        onLongPressed: if (typeof root.onLongPress === "function") root.onLongPress()
    }
}
