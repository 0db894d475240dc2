import QtQuick
import Quillon.Controls
import Quillon.L10n
import Quillon.Shell
import Quillon.Theme

// The blind transfer's target dialog and the attended transfer's call
// chooser; they open when the transfer state asks.
Item {
    id: root
    required property CallTransferState transfers
    anchors.fill: parent
    z: 20
    Connections {
        target: root.transfers
        function onBlindTransferRequested() {
            blind.open();
        }
        function onTargetChoiceRequested() {
            chooser.visible = true;
            chooser.forceActiveFocus();
        }
    }

    CallDialogFrame {
        id: blind
        objectName: "blindTransferDialog"
        title: "Blind transfer"
        onDismiss: function () {
            blind.finish(false);
        }
        function open() {
            target.text = "";
            visible = true;
            target.forceActiveFocus();
        }
        function finish(send) {
            const typed = target.text;
            visible = false;
            // The field lets go of its text once the dialog is closed.
            target.text = "";
            if (send)
                root.transfers.blindTransferTo(typed);
            else
                root.transfers.cancelBlindTransfer();
        }
        Text {
            text: L10n.tr("Transfer to")
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: Theme.colors.textSecondary
        }
        Rectangle {
            width: parent.width
            height: 40
            radius: 8
            color: Theme.colors.background
            border.color: target.activeFocus ? Theme.brand.accent : Theme.colors.border
            TextInput {
                id: target
                objectName: "blindTransferTarget"
                anchors.fill: parent
                anchors.margins: 10
                verticalAlignment: TextInput.AlignVCenter
                inputMethodHints: Qt.ImhDialableCharactersOnly
                font.pixelSize: 15
                color: Theme.colors.textPrimary
                clip: true
                Accessible.role: Accessible.EditableText
                Accessible.name: L10n.tr("Transfer to")
                onAccepted: blind.finish(true)
            }
        }
        actions: [
            CallDialogButton {
                objectName: "blindTransferCancel"
                label: "Cancel"
                action: function () {
                    blind.finish(false);
                }
            },
            CallDialogButton {
                objectName: "blindTransferSend"
                label: "Transfer"
                filled: true
                action: function () {
                    blind.finish(true);
                }
            }
        ]
    }

    CallDialogFrame {
        id: chooser
        objectName: "attendedTransferChooser"
        title: "Select call to transfer"
        onDismiss: function () {
            chooser.choose("");
        }
        function choose(id) {
            visible = false;
            root.transfers.chooseTarget(id);
        }
        Repeater {
            model: root.transfers.candidates
            AccessibleAction {
                id: candidate
                required property string key
                required property string callId
                required property string name
                required property string number
                required property string title
                required property string subtitle
                objectName: candidate.key
                width: parent ? parent.width : 0
                height: 60
                label: candidate.title
                onTap: function () {
                    chooser.choose(candidate.callId);
                }
                Rectangle {
                    anchors.fill: parent
                    radius: 8
                    color: rowHover.hovered ? Theme.colors.subtleFill : "transparent"
                }
                HoverHandler {
                    id: rowHover
                }
                ContactAvatar {
                    id: avatar
                    x: 4
                    anchors.verticalCenter: parent.verticalCenter
                    name: candidate.name
                    number: candidate.number
                    radius: 25
                }
                Column {
                    x: avatar.x + avatar.width + 12
                    width: parent.width - x - 4
                    anchors.verticalCenter: parent.verticalCenter
                    Text {
                        width: parent.width
                        text: candidate.title
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        color: Theme.colors.textTitle
                    }
                    Text {
                        width: parent.width
                        text: candidate.subtitle
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 13
                        color: Theme.colors.textSecondary
                    }
                }
            }
        }
        actions: [
            CallDialogButton {
                objectName: "attendedTransferCancel"
                label: "Cancel"
                action: function () {
                    chooser.choose("");
                }
            }
        ]
    }
}
