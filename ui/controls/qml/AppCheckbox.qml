import QtQuick
import Quillon.Controls

// A square check box; without an onChange it ignores taps and is disabled.
Item {
    id: root
    property bool value: false
    property var onChange: null
    property bool compact: false
    readonly property bool interactive: typeof onChange === "function"

    implicitWidth: compact ? 20 : 40
    implicitHeight: compact ? 20 : 40
    Accessible.role: Accessible.CheckBox
    Accessible.checkable: true
    Accessible.checked: value
    Accessible.focusable: interactive
    Accessible.onToggleAction: toggle()
    Accessible.onPressAction: toggle()

    function toggle() {
        const change = onChange;
        if (interactive)
            change(!value);
    }

    Rectangle {
        anchors.centerIn: parent
        width: 20
        height: 20
        radius: 4
        color: root.value ? (root.interactive ? ControlColors.strong : ControlColors.iconDisabled) : "transparent"
        border.width: root.value ? 0 : 2
        border.color: root.interactive ? ControlColors.outline : ControlColors.iconDisabled
        Icon {
            anchors.centerIn: parent
            visible: root.value
            name: "check"
            size: 16
            color: ControlColors.onBrand
        }
    }
    TapHandler {
        onTapped: root.toggle()
    }
}
