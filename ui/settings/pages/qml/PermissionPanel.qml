import QtQuick
import Quillon.Controls
import Quillon.L10n
import Quillon.Theme

// One permission: its title and status pill, the description, and "Open
// Settings" unless it is allowed or unavailable; a row of the permissions
// state's panels, one property a field.
Column {
    id: root
    required property string name
    required property string title
    required property string description
    required property string label
    required property string tone
    required property bool showButton
    required property bool requesting
    property var onRequest: null
    objectName: "permissionPanel-" + name
    spacing: 8
    Accessible.role: Accessible.Grouping
    Accessible.name: L10n.tr(title) + ", " + L10n.tr(label)

    Row {
        spacing: 10
        Text {
            objectName: "permissionTitle"
            anchors.verticalCenter: parent.verticalCenter
            text: L10n.revision >= 0 ? L10n.tr(root.title) : ""
            textFormat: Text.PlainText
            font.pixelSize: 16
            font.weight: Theme.sizes.titleMediumWeight
            color: Theme.colors.textPrimary
        }
        StatusPill {
            objectName: "permissionStatus"
            anchors.verticalCenter: parent.verticalCenter
            label: L10n.revision >= 0 ? L10n.tr(root.label) : ""
            tone: root.tone === "success" ? StatusPill.Tone.Success : root.tone === "danger" ? StatusPill.Tone.Danger : StatusPill.Tone.Neutral
        }
    }
    Text {
        width: root.width
        wrapMode: Text.Wrap
        text: L10n.revision >= 0 ? L10n.tr(root.description) : ""
        textFormat: Text.PlainText
        font.pixelSize: 13
        color: Theme.colors.textSecondary
    }
    BrandButton {
        objectName: "permissionButton-" + root.name
        visible: root.showButton
        enabled: !root.requesting
        running: root.requesting
        text: L10n.revision >= 0 ? L10n.tr("Open Settings") : ""
        // Through a local: the linter takes a var property for no function.
        onClicked: {
            const request = root.onRequest;
            if (typeof request === "function")
                request(root.name);
        }
    }
}
