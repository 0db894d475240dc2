import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Theme

// The title bar's Save of an editing settings page: a brand-coloured icon
// button with the tooltip "Save"; a small spinner takes the icon's place
// while `running`.
AccessibleAction {
    id: save
    objectName: "pageSave"
    property bool running: false
    width: 44; height: 44
    label: L10n.revision >= 0 ? L10n.tr("Save") : ""
    Rectangle {
        width: 44; height: 44; radius: 22
        color: ink.containsMouse && save.enabled ? Theme.colors.hoverOverlay : "transparent"
        Icon {
            anchors.centerIn: parent
            visible: !save.running
            name: "save"
            color: save.enabled ? Theme.brand.accent : Theme.colors.iconDisabled
        }
        BusyIndicator {
            anchors.centerIn: parent
            visible: save.running
            running: visible
            width: 20; height: 20
        }
        MouseArea { id: ink; anchors.fill: parent; hoverEnabled: true; acceptedButtons: Qt.NoButton }
        ToolTip.visible: ink.containsMouse
        ToolTip.text: save.label
        ToolTip.delay: 500
    }
}
