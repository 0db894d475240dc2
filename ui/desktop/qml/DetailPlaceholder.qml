import QtQuick
import Quillon.Controls
import Quillon.L10n

// The detail pane's first page, under every page opened into it.
Item {
    objectName: "detailPlaceholder"
    EmptyState {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 320)
        icon: "view_sidebar"
        message: L10n.tr("Select an item to view details")
    }
}
