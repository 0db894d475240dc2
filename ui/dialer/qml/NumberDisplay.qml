import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Quillon.Controls
import Quillon.L10n
import Quillon.Shell
import Quillon.Theme

// The number field with its backspace button. The state's number is the
// only copy; the field shows it and reports each edit.
Item {
    id: display
    required property DialerScreenState dialer
    readonly property string number: dialer.number
    implicitHeight: 56

    // On a desktop the keys go to the number whenever the Phone tab shows and
    // nothing else wants them: at start, after a call page closes, after a
    // dialog. A text field, a popup or a page stacked in the detail pane
    // keeps the keys it holds.
    readonly property Item keyHolder: Window.activeFocusItem
    readonly property Item overlay: Overlay.overlay
    onKeyHolderChanged: display.claimKeysLater()
    onVisibleChanged: display.claimKeysLater()
    Component.onCompleted: display.claimKeysLater()
    function claimKeysLater() {
        // Called through a local: the linter takes Qt.callLater for a value.
        const later = Qt.callLater;
        later(display.claimKeys);
    }
    function claimKeys() {
        if (!display.visible || !field.visible || field.activeFocus)
            return;
        if (display.keyHolder && display.keysWantedBy(display.keyHolder))
            return;
        field.forceActiveFocus(Qt.OtherFocusReason);
    }
    function keysWantedBy(item) {
        if (item.cursorPosition !== undefined)
            return true;  // a text field or editor
        for (let at = item; at; at = at.parent) {
            if (display.overlay && at === display.overlay)
                return true;  // a menu, popup or dialog
            if (at.pageId !== undefined && at.pageId > 0 && at.route !== undefined)
                return true;  // a stacked page
        }
        return false;
    }

    TextField {
        id: field
        objectName: "numberField"
        anchors {
            left: parent.left
            right: backspace.left
            verticalCenter: parent.verticalCenter
        }
        horizontalAlignment: TextInput.AlignHCenter
        // Fitted from 30 down to 18; longer numbers scroll.
        font.pointSize: display.dialer.numberFontSize(text, display.width - 44 - 24, Theme.fontFamily) * 0.75
        font.weight: Font.DemiBold
        font.family: Theme.fontFamily
        color: Theme.colors.textPrimary
        selectByMouse: true
        inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
        background: null
        Accessible.name: L10n.tr("Phone number")
        onTextEdited: display.dialer.number = text
        // Enter places no call; calls start from the call buttons only.
        Keys.onReturnPressed: function (event) {
            event.accepted = true;
        }
        Keys.onEnterPressed: function (event) {
            event.accepted = true;
        }
    }
    // A number set from outside (key, recall, link, clearing) puts the caret
    // at its end; the field's own edit leaves the caret where it is.
    onNumberChanged: if (field.text !== number) {
        field.text = number;
        field.cursorPosition = number.length;
    }

    AccessibleAction {
        id: backspace
        objectName: "backspaceButton"
        anchors {
            right: parent.right
            verticalCenter: parent.verticalCenter
        }
        width: 44
        height: 44
        label: "Backspace"
        enabled: display.dialer.backspaceEnabled
        onTap: function () {
            display.dialer.backspace();
        }
        Icon {
            anchors.centerIn: parent
            name: "backspace"
            color: backspace.enabled ? Theme.colors.icon : Theme.colors.iconDisabled
        }
    }
}
