import QtQuick
import Quillon.Controls
import QtQuick.Controls

Item {
    id: root
    property string title: ""
    property string subtitle: ""
    property bool value: false
    property var onChange: null
    property real horizontalPadding: 16
    implicitHeight: Math.max(56, texts.implicitHeight + 20)
    width: parent ? parent.width : 300

    Column {
        id: texts
        anchors.left: parent.left; anchors.right: toggle.left; anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Text { text: root.title; textFormat: Text.PlainText; font.pixelSize: 15; color: ControlColors.textPrimary; width: parent.width; wrapMode: Text.Wrap }
        Text { visible: text !== ""; text: root.subtitle; textFormat: Text.PlainText; font.pixelSize: 13; color: ControlColors.textSecondary; width: parent.width; wrapMode: Text.Wrap }
    }
    Switch {
        id: toggle
        anchors.right: parent.right; anchors.verticalCenter: parent.verticalCenter
        checked: root.value
        enabled: typeof root.onChange === "function"
        onToggled: { const wanted = checked; checked = Qt.binding(function() { return root.value }); root.onChange(wanted) }
    }
}
