import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Theme

// The composer's emoji button: opens the emoji dialog over the composer
// field, which the dialog edits directly.
ToolButton {
    id: root
    objectName: "emojiComposerButton"
    // The composer field (its text controller).
    property Item field: null
    // Whether the field's caret was ever placed (by the user or by _open).
    property bool caretPlaced: false
    property var dialog: null
    // The dialog closed: the press is complete.
    signal dialogClosed

    Accessible.name: L10n.tr("Emojis")
    ToolTip.visible: hovered
    ToolTip.text: L10n.tr("Emojis")
    contentItem: Icon {
        name: "emoji_emotions"
        color: root.enabled ? Theme.brand.brand : Theme.colors.iconDisabled
    }
    background: Rectangle {
        implicitWidth: 40
        implicitHeight: 40
        radius: 20
        color: root.down ? Theme.colors.pressedOverlay : root.hovered || root.visualFocus ? Theme.colors.hoverOverlay : "transparent"
    }
    onClicked: _open()

    Connections {
        target: root.field
        function onActiveFocusChanged() {
            if (root.field.activeFocus)
                root.caretPlaced = true;
        }
    }

    function _open() {
        // The text field's members through a local: the linter knows the
        // field as an Item.
        const text = field;
        if (!text || dialog)
            return;
        if (!caretPlaced) {
            text.cursorPosition = text.length;
            caretPlaced = true;
        }
        // Taken before the focus goes: a field drops its selection with it.
        const start = text.selectionStart, end = text.selectionEnd;
        // The field must not keep the keyboard behind the dialog.
        if (Window.activeFocusItem)
            Window.activeFocusItem.focus = false;
        text.focus = false;
        dialog = dialogComponent.createObject(Overlay.overlay, {
                "field": text,
                "selectionStart": start,
                "selectionEnd": end
            });
        dialog.closed.connect(root._dialogDone);
        dialog.open();
    }
    function _dialogDone() {
        const d = dialog;
        dialog = null;
        if (d)
            d.destroy();
        dialogClosed();
    }
    // The dialog lives in the window's overlay: it goes with the button.
    Component.onDestruction: if (dialog) {
        dialog.closed.disconnect(root._dialogDone);
        dialog.destroy();
    }

    Component {
        id: dialogComponent
        EmojiDialog {
        }
    }
}
