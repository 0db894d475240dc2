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
    // The callbacks are called through a local: the linter cannot tell a
    // function held in a var property from a method.
    function accessiblePress() {
        const tap = onTap;
        if (actionable)
            tap();
    }
    function accessibleLongPress() {
        const press = onLongPress;
        if (longPressable)
            press();
    }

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
        onTapped: {
            const tap = root.onTap;
            if (root.enabled && typeof tap === "function")
                tap();
        }
        onLongPressed: {
            const press = root.onLongPress;
            if (typeof press === "function")
                press();
        }
    }
}
