import QtQuick
import Quillon.Controls
import Quillon.L10n
import Quillon.Theme

// A full-width bar that presents the running call again.
AccessibleAction {
    id: bar
    objectName: "backToCallBar"
    height: visible ? 44 : 0
    label: "Back To Call"
    Rectangle {
        width: bar.width; height: bar.height
        color: Theme.status.success
        Text { anchors.centerIn: parent; text: L10n.tr("Back To Call"); textFormat: Text.PlainText; color: "white"; font.pixelSize: 15; font.weight: Font.DemiBold }
    }
}
