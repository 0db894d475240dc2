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
        // The theme's colours: brand track when on, outline when off.
        indicator: Rectangle {
            implicitWidth: 44; implicitHeight: 24
            x: toggle.leftPadding; y: parent.height / 2 - height / 2
            radius: 12
            opacity: toggle.enabled ? 1 : 0.5
            color: toggle.checked ? ControlColors.brand : "transparent"
            border.width: toggle.checked ? 0 : 2
            border.color: ControlColors.outline
            Rectangle {
                width: toggle.checked ? 18 : 14; height: width; radius: width / 2
                x: toggle.checked ? parent.width - width - 3 : 5
                anchors.verticalCenter: parent.verticalCenter
                color: toggle.checked ? ControlColors.onBrand : ControlColors.outline
                Behavior on x { NumberAnimation { duration: 120 } }
            }
        }
    }
}
