import QtQuick
import Quillon.Controls
import Quillon.L10n
import Quillon.Shell
import Quillon.Theme

// Reading the ZRTP code aloud and confirming or withdrawing the match. The
// code shown is the one kept when the dialog opened.
Item {
    id: root
    // Null for a call screen without a gateway.
    required property ZrtpVerificationState zrtp
    anchors.fill: parent
    z: 20
    Connections {
        target: root.zrtp
        function onDialogRequested() {
            dialog.visible = true;
            dialog.forceActiveFocus();
            console.debug("QV_CALL_UI zrtp_dialog sas=" + root.zrtp.keptSas + " reset=" + root.zrtp.canReset);
        }
    }
    CallDialogFrame {
        id: dialog
        objectName: "zrtpVerificationDialog"
        title: "Verify encrypted call"
        onDismiss: function () {
            dialog.answer(-1);
        }
        function answer(verdict) {
            visible = false;
            if (root.zrtp)
                root.zrtp.answer(verdict);
        }
        TextEdit {
            objectName: "zrtpCode"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            readOnly: true
            selectByMouse: true
            text: root.zrtp ? root.zrtp.keptSas : ""
            textFormat: TextEdit.PlainText
            font.pixelSize: 34
            font.weight: Font.Bold
            font.letterSpacing: 4
            color: Theme.colors.textTitle
        }
        Text {
            width: parent.width
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: L10n.tr("Read this code aloud to the other person and compare it with the code on their phone. Only confirm if both codes match. If they differ, end the call.")
            font.pixelSize: 14
            color: Theme.colors.textPrimary
        }
        actions: [
            CallDialogButton {
                objectName: "zrtpCancel"
                label: "Cancel"
                action: function () {
                    dialog.answer(-1);
                }
            },
            CallDialogButton {
                objectName: "zrtpReset"
                label: "Reset verification"
                visible: root.zrtp !== null && root.zrtp.canReset
                action: function () {
                    dialog.answer(0);
                }
            },
            CallDialogButton {
                objectName: "zrtpMatch"
                label: "Codes match"
                filled: true
                action: function () {
                    dialog.answer(1);
                }
            }
        ]
    }
}
