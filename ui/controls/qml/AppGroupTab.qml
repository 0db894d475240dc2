import QtQuick
import Quillon.Controls

// A text tab, underlined in the accent colour while selected.
AccessibleAction {
    id: root
    property string text: ""
    property bool isSelected: false
    property var onPress: null
    label: text
    selected: isSelected
    onTap: function() { if (typeof root.onPress === "function") root.onPress() }
    implicitWidth: caption.implicitWidth + 16
    implicitHeight: 36

    Text {
        id: caption
        anchors.centerIn: parent
        text: root.text
        textFormat: Text.PlainText
        font.pixelSize: 14
        font.weight: root.isSelected ? Font.DemiBold : Font.Normal
        color: root.isSelected ? ControlColors.accent : ControlColors.textSecondary
    }
    Rectangle {
        visible: root.isSelected
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: caption.implicitWidth; height: 2
        color: ControlColors.accent
    }
}
