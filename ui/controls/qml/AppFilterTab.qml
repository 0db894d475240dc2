import QtQuick
import Quillon.Controls

// A selectable chip; selecting only calls onSelect, the owner decides.
AccessibleAction {
    id: root
    property string text: ""
    property bool isSelected: false
    property var onSelect: null
    label: text
    selected: isSelected
    onTap: function() { if (typeof root.onSelect === "function") root.onSelect() }
    implicitWidth: chip.implicitWidth
    implicitHeight: chip.implicitHeight

    Rectangle {
        id: chip
        implicitWidth: caption.implicitWidth + 24
        implicitHeight: 32
        radius: 16
        color: root.isSelected ? (ControlColors.dark ? ControlColors.brand : ControlColors.strong)
                               : ControlColors.promptButtonFill
        Text {
            id: caption
            anchors.centerIn: parent
            text: root.text
            textFormat: Text.PlainText
            font.pixelSize: 14
            font.weight: Font.Medium
            color: root.isSelected ? ControlColors.onBrand : ControlColors.filterTabText
        }
    }
}
