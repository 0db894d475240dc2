import QtQuick
import Quillon.Controls
import Quillon.L10n
import Quillon.Theme

// A text or filled button of the in-call dialogs.
AccessibleAction {
    id: button
    property bool filled: false
    property var action: null
    width: Math.max(80, caption.implicitWidth + 32); height: 40
    onTap: function() { if (button.action) button.action() }
    Rectangle { anchors.fill: parent; radius: 20; visible: button.filled; color: Theme.brand.brand; opacity: button.enabled ? 1 : 0.5 }
    Text {
        id: caption
        anchors.centerIn: parent
        text: L10n.tr(button.label); textFormat: Text.PlainText
        font.pixelSize: 14; font.weight: Font.DemiBold
        color: button.filled ? Theme.brand.onBrand : Theme.brand.accent
        opacity: button.enabled ? 1 : 0.5
    }
}
