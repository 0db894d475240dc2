import QtQuick
import QtQuick.Controls
import Quillon.Theme

// A button of the import pages in one of the theme's styles ("brand",
// "brandText", "neutral").
Button {
    id: button
    property string look: "brand"
    readonly property var colors: Theme.buttonStyle(look, enabled, pressed, hovered, visualFocus)
    implicitHeight: 40
    leftPadding: look === "brandText" ? 8 : 20
    rightPadding: leftPadding
    Accessible.name: text
    contentItem: Text {
        text: button.text
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        color: button.colors.foreground
        font.pixelSize: 14
        font.weight: Font.DemiBold
    }
    background: Rectangle {
        implicitWidth: button.look === "brandText" ? 40 : 96
        radius: button.colors.radius !== undefined ? button.colors.radius : Theme.buttonRadius
        color: button.colors.background
        border.width: button.colors.outlineWidth !== undefined ? button.colors.outlineWidth : 0
        border.color: button.colors.outline !== undefined ? button.colors.outline : "transparent"
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            visible: button.colors.overlay !== undefined
            color: button.colors.overlay !== undefined ? button.colors.overlay : "transparent"
        }
    }
}
