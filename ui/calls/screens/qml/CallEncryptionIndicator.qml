import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Theme

// How the call's media are protected: a padlock with the protocol, or the
// ZRTP state with the button that checks the code. Nothing when not shown.
Item {
    id: root
    property var look: ({})
    property bool verifying: false
    property var onVerify: null
    readonly property string kind: look && look.kind ? look.kind : ""
    readonly property bool button: kind === "zrtp" && look.button === true
    implicitWidth: kind === "" ? 0 : content.implicitWidth + (button ? 16 : 0)
    implicitHeight: kind === "" ? 0 : (button ? 26 : content.implicitHeight)
    width: implicitWidth; height: implicitHeight
    visible: kind !== ""

    AccessibleAction {
        id: action
        objectName: "encryptionIndicator"
        anchors.fill: parent
        label: root.look.tooltip || ""
        enabled: root.button && !root.verifying
        onTap: function() { if (root.button && typeof root.onVerify === "function") root.onVerify() }
        HoverHandler { id: hover }
        ToolTip.visible: hover.hovered && root.kind !== ""
        ToolTip.text: root.look.tooltip || ""
        Rectangle { anchors.fill: parent; radius: 13; visible: root.button; color: hover.hovered ? Theme.colors.subtleFill : "transparent"; border.color: Theme.colors.border }
    }
    Row {
        id: content
        anchors.centerIn: parent
        spacing: 4
        Icon { visible: root.kind === "label" || root.button; name: "lock_outline"; size: 16; color: Theme.brand.accent; anchors.verticalCenter: parent.verticalCenter; opacity: action.enabled || !root.button ? 1 : 0.5 }
        Text {
            objectName: "encryptionText"
            anchors.verticalCenter: parent.verticalCenter
            text: root.kind === "label" ? root.look.label : (root.look.text || "")
            textFormat: Text.PlainText; font.pixelSize: 13
            font.weight: root.button ? Font.DemiBold : Font.Normal
            color: root.button ? Theme.brand.accent : root.look.text === L10n.tr("Audio encryption failed") ? Theme.status.danger : Theme.colors.textSecondary
            Accessible.ignored: true
            onTextChanged: () => { if (text !== "") console.debug("QV_CALL_UI encryption text=" + text + " sas=" + (root.look.sas || "")) }
        }
    }
}
