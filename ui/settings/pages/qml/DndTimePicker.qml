import QtQuick
import QtQuick.Controls
import Quillon.L10n
import Quillon.Theme

// Our time picker: hour and minute wheels. `picked(hour, minute)` on OK;
// Cancel closes without it.
Dialog {
    id: picker
    objectName: "timePicker"
    signal picked(int hour, int minute)
    function ask(hour, minute) {
        hours.currentIndex = hour;
        minutes.currentIndex = minute;
        open();
    }
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    padding: 16
    background: Rectangle {
        color: Theme.colors.surface
        radius: 12
        border.color: Theme.colors.border
    }
    // In the content, not as its contentItem: the ids within would make
    // that deferred property immediate.
    Row {
        spacing: 8
        Tumbler {
            id: hours
            objectName: "timePickerHours"
            model: 24
            visibleItemCount: 5
            delegate: Text {
                required property int index
                text: index < 10 ? "0" + index : index
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                font.pixelSize: 20
                color: Theme.colors.textPrimary
                opacity: 1.0 - Math.abs(Tumbler.displacement) / (hours.visibleItemCount / 2)
            }
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: ":"
            font.pixelSize: 22
            color: Theme.colors.textPrimary
        }
        Tumbler {
            id: minutes
            objectName: "timePickerMinutes"
            model: 60
            visibleItemCount: 5
            delegate: Text {
                required property int index
                text: index < 10 ? "0" + index : index
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                font.pixelSize: 20
                color: Theme.colors.textPrimary
                opacity: 1.0 - Math.abs(Tumbler.displacement) / (minutes.visibleItemCount / 2)
            }
        }
    }
    // The roles are the dialog's: the linter finds them on Dialog alone.
    footer: DialogButtonBox {
        background: null
        Button {
            objectName: "timePickerCancel"
            flat: true
            text: L10n.revision >= 0 ? L10n.tr("Cancel") : ""
            DialogButtonBox.buttonRole: Dialog.RejectRole
            palette.buttonText: Theme.brand.accent
        }
        Button {
            objectName: "timePickerOk"
            flat: true
            text: L10n.revision >= 0 ? L10n.tr("OK") : ""
            DialogButtonBox.buttonRole: Dialog.AcceptRole
            palette.buttonText: Theme.brand.accent
        }
    }
    onAccepted: picked(hours.currentIndex, minutes.currentIndex)
}
