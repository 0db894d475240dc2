import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.Theme

// A drop-down field in the theme's input colours.
ComboBox {
    id: box
    implicitHeight: 44
    // Its list opens in the menus' colours, light or dark.
    palette.window: Theme.colors.background
    palette.dark: Theme.colors.outline
    palette.text: Theme.colors.textPrimary
    palette.highlightedText: Theme.colors.textPrimary
    palette.highlight: Theme.brand.accent
    // The style's entry, in the theme's colours (an entry does not take
    // the box's palette).
    delegate: ItemDelegate {
        width: ListView.view ? ListView.view.width : 0
        text: box.textRole ? (Array.isArray(box.model) ? modelData[box.textRole] : model[box.textRole]) : modelData
        palette.text: Theme.colors.textPrimary
        palette.highlightedText: Theme.colors.textPrimary
        palette.highlight: Theme.brand.accent
        palette.light: Theme.colors.hoverOverlay
        palette.midlight: Theme.colors.pressedOverlay
        font.weight: box.currentIndex === index ? Font.DemiBold : Font.Normal
        highlighted: box.highlightedIndex === index
        hoverEnabled: box.hoverEnabled
    }
    indicator: Icon {
        x: box.width - width - 8; anchors.verticalCenter: parent.verticalCenter
        name: "arrow_drop_down"; color: box.enabled ? Theme.colors.icon : Theme.colors.iconDisabled
    }
    contentItem: Text {
        leftPadding: 12; rightPadding: 40
        verticalAlignment: Text.AlignVCenter
        text: box.displayText; textFormat: Text.PlainText
        elide: Text.ElideRight
        font.pixelSize: 15
        color: box.enabled ? Theme.colors.textPrimary : Theme.colors.textSecondary
    }
    background: Rectangle {
        radius: 10
        color: Theme.colors.subtleFill
        border.color: box.visualFocus ? Theme.brand.accent : Theme.colors.outline
        border.width: box.visualFocus ? 2 : 1
    }
}
