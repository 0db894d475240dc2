import QtQuick
import Quillon.Controls
import Quillon.L10n
import Quillon.Theme

// One permission: its title and status pill, the description, and "Open
// Settings" unless it is allowed or unavailable. `panel` is one of the
// permissions state's panel maps.
Column {
    id: root
    property var panel: ({})
    property var onRequest: null
    objectName: "permissionPanel-" + panel.name
    spacing: 8
    Accessible.role: Accessible.Grouping
    Accessible.name: L10n.tr(panel.title) + ", " + L10n.tr(panel.label)

    Row {
        spacing: 10
        Text {
            objectName: "permissionTitle"
            anchors.verticalCenter: parent.verticalCenter
            text: L10n.revision >= 0 ? L10n.tr(root.panel.title) : ""
            textFormat: Text.PlainText
            font.pixelSize: 16; font.weight: Theme.sizes.titleMediumWeight
            color: Theme.colors.textPrimary
        }
        StatusPill {
            objectName: "permissionStatus"
            anchors.verticalCenter: parent.verticalCenter
            label: L10n.revision >= 0 ? L10n.tr(root.panel.label) : ""
            tone: root.panel.tone === "success" ? StatusPill.Tone.Success
                : root.panel.tone === "danger" ? StatusPill.Tone.Danger : StatusPill.Tone.Neutral
        }
    }
    Text {
        width: root.width
        wrapMode: Text.Wrap
        text: L10n.revision >= 0 ? L10n.tr(root.panel.description) : ""
        textFormat: Text.PlainText
        font.pixelSize: 13
        color: Theme.colors.textSecondary
    }
    BrandButton {
        objectName: "permissionButton-" + root.panel.name
        visible: root.panel.showButton === true
        enabled: !root.panel.requesting
        running: root.panel.requesting === true
        text: L10n.revision >= 0 ? L10n.tr("Open Settings") : ""
        onClicked: if (typeof root.onRequest === "function") root.onRequest(root.panel.name)
    }
}
