import QtQuick
import QtQuick.Controls
import Quillon.Controls

// A flat card of the wallboard's lists: icon, title, muted subtitle and an
// optional trailing column; a secondary click reports where it happened.
Rectangle {
    id: card
    property string icon: "call"
    property string title: ""
    property string subtitle: ""
    property string tip: ""
    default property alias trailing: trailingColumn.data
    signal secondaryClicked(real x, real y)
    width: parent ? parent.width : 400
    height: Math.max(56, texts.implicitHeight + 20, trailingColumn.implicitHeight + 20)
    radius: 8
    color: ControlColors.surface
    border.width: 1
    border.color: Qt.rgba(ControlColors.outline.r, ControlColors.outline.g, ControlColors.outline.b, 0.35)
    Icon { id: glyph; x: 16; anchors.verticalCenter: parent.verticalCenter; name: card.icon; size: 24; color: ControlColors.textSecondary }
    Column {
        id: texts
        anchors.left: glyph.right; anchors.leftMargin: 16
        anchors.right: trailingColumn.left; anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Text { width: parent.width; text: card.title; textFormat: Text.PlainText; elide: Text.ElideRight; font.pixelSize: 15; font.weight: Font.DemiBold; color: ControlColors.textPrimary }
        Text { width: parent.width; text: card.subtitle; textFormat: Text.PlainText; elide: Text.ElideRight; font.pixelSize: 13; color: ControlColors.textSecondary }
    }
    Column {
        id: trailingColumn
        anchors.right: parent.right; anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4
    }
    MouseArea {
        id: area
        anchors.fill: parent
        acceptedButtons: Qt.RightButton
        hoverEnabled: true
        onClicked: function(mouse) { card.secondaryClicked(mouse.x, mouse.y) }
    }
    ToolTip.visible: area.containsMouse && card.tip !== ""
    ToolTip.delay: 600
    ToolTip.text: card.tip
}
