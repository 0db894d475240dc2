import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.Theme

// A drop-down field in the theme's input colours.
ComboBox {
    id: box
    implicitHeight: 44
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
