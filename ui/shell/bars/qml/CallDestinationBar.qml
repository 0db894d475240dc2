import QtQuick
import Quillon.Controls
import Quillon.L10n
import Quillon.Theme

// Shown while a transfer or forward destination is being picked.
Rectangle {
    id: bar
    objectName: "callDestinationBar"
    property bool forward: false
    property var onCancel: null
    height: visible ? 52 : 0
    color: Qt.rgba(Theme.status.success.r, Theme.status.success.g, Theme.status.success.b, 0.16)
    Icon {
        id: glyph
        anchors { left: parent.left; leftMargin: 16; verticalCenter: parent.verticalCenter }
        name: bar.forward ? "phone_forwarded" : "phone_callback"
        color: Theme.brand.accent
    }
    Text {
        objectName: "destinationTitle"
        anchors { left: glyph.right; leftMargin: 12; right: cancel.left; rightMargin: 12; verticalCenter: parent.verticalCenter }
        text: L10n.tr(bar.forward ? "Select forwarding destination" : "Select transfer destination")
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.pixelSize: 15; font.weight: Font.DemiBold
        color: Theme.colors.textPrimary
    }
    AccessibleAction {
        id: cancel
        objectName: "destinationCancel"
        anchors { right: parent.right; rightMargin: 8; verticalCenter: parent.verticalCenter }
        width: cancelText.implicitWidth + 24; height: 36
        label: "Cancel"
        onTap: function() { if (typeof bar.onCancel === "function") bar.onCancel() }
        Text { id: cancelText; anchors.centerIn: parent; text: L10n.tr("Cancel"); textFormat: Text.PlainText; color: Theme.brand.accent; font.pixelSize: 14; font.weight: Font.DemiBold }
    }
}
