import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Shell
import Quillon.Theme

// Asks before wiping all local data, then runs the application's reset.
// A tap outside never closes it; Escape (back) does, except while it runs.
// Each showing has a state of its own, made then from the application's
// reset scope, which only the views see; none while it is closed.
Dialog {
    id: dialog
    objectName: "resetDialog"
    property ResetDialogState reset: null
    readonly property bool resetting: reset !== null && reset.resetting
    function show() {
        if (reset)
            reset.dispose();
        reset = typeof shellHost !== "undefined" && shellHost.current ? shellHost.current.makeResetDialogState(typeof appResetScope !== "undefined" ? appResetScope : null) : null;
        open();
    }
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(360, parent ? parent.width - 32 : 360)
    modal: true
    // Escape reaches only a popup with focus.
    focus: true
    closePolicy: resetting ? Popup.NoAutoClose : Popup.CloseOnEscape
    padding: 20
    topPadding: 0
    title: L10n.revision >= 0 ? L10n.tr("Reset Brevant?") : ""
    onClosed: if (reset) {
        reset.dispose();
        reset = null;
    }
    background: Rectangle {
        color: Theme.colors.surface
        radius: 12
        border.color: Theme.colors.border
    }
    header: Text {
        text: dialog.title
        textFormat: Text.PlainText
        padding: 20
        font.pixelSize: 18
        font.weight: Font.DemiBold
        color: Theme.colors.textTitle
    }
    contentItem: Column {
        spacing: 12
        Text {
            objectName: "resetMessage"
            width: parent.width
            wrapMode: Text.Wrap
            text: L10n.revision >= 0 ? L10n.tr("This will end active calls and remove all local accounts, settings, contacts, messages, credentials and call history. You will return to sign-in.") : ""
            textFormat: Text.PlainText
            font.pixelSize: 14
            color: Theme.colors.textPrimary
        }
        BusyIndicator {
            objectName: "resetProgress"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: dialog.resetting
            running: visible
            width: 28
            height: 28
        }
        Text {
            objectName: "resetError"
            width: parent.width
            wrapMode: Text.Wrap
            visible: text !== ""
            text: L10n.revision >= 0 && dialog.reset && dialog.reset.error !== "" ? L10n.tr(dialog.reset.error) : ""
            textFormat: Text.PlainText
            font.pixelSize: 14
            color: Theme.scheme.error
        }
    }
    footer: Row {
        layoutDirection: Qt.RightToLeft
        padding: 16
        spacing: 8
        Button {
            id: resetButton
            objectName: "resetConfirm"
            text: L10n.revision >= 0 ? L10n.tr("Reset") : ""
            enabled: !dialog.resetting
            flat: true
            Accessible.name: text
            readonly property var look: Theme.buttonStyle("destructiveText", enabled, pressed, hovered, visualFocus)
            onClicked: if (dialog.reset)
                dialog.reset.reset()
            contentItem: Text {
                text: resetButton.text
                textFormat: Text.PlainText
                color: resetButton.look.foreground
                font.pixelSize: 14
                font.weight: Font.DemiBold
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                implicitWidth: 90
                implicitHeight: 38
                radius: Theme.buttonRadius
                color: resetButton.look.background
            }
        }
        Button {
            id: cancelButton
            objectName: "resetCancel"
            text: L10n.revision >= 0 ? L10n.tr("Cancel") : ""
            enabled: !dialog.resetting
            flat: true
            Accessible.name: text
            onClicked: dialog.close()
            contentItem: Text {
                text: cancelButton.text
                textFormat: Text.PlainText
                color: cancelButton.enabled ? Theme.brand.accent : Theme.colors.textTertiary
                font.pixelSize: 14
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                implicitWidth: 90
                implicitHeight: 38
                radius: Theme.buttonRadius
                color: cancelButton.down ? Theme.colors.pressedOverlay : "transparent"
            }
        }
    }
}
