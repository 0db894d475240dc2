import QtQuick
import QtQuick.Controls
import Quillon.L10n
import Quillon.Theme

// Our date picker: one month at a time between `first` and `last` (local
// dates); `picked(year, month, day)` (month 1 to 12) on OK.
Dialog {
    id: picker
    objectName: "datePicker"
    property date first: new Date()
    property date last: new Date()
    property date chosen: new Date()
    property int shownYear: chosen.getFullYear()
    property int shownMonth: chosen.getMonth()
    signal picked(int year, int month, int day)
    function ask(initial, from, to) {
        first = from;
        last = to;
        chosen = initial;
        shownYear = initial.getFullYear();
        shownMonth = initial.getMonth();
        open();
    }
    function dayOnly(d) {
        return new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
    }
    function inRange(d) {
        return dayOnly(d) >= dayOnly(first) && dayOnly(d) <= dayOnly(last);
    }
    function step(by) {
        const m = shownMonth + by;
        shownYear += Math.floor(m / 12);
        shownMonth = ((m % 12) + 12) % 12;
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
    Column {
        spacing: 8
        Row {
            spacing: 8
            Button {
                objectName: "datePickerPrevious"
                flat: true
                text: "‹"
                enabled: new Date(picker.shownYear, picker.shownMonth, 1).getTime() > picker.dayOnly(picker.first)
                onClicked: picker.step(-1)
            }
            Text {
                width: 160
                anchors.verticalCenter: parent.verticalCenter
                horizontalAlignment: Text.AlignHCenter
                text: Qt.locale().standaloneMonthName(picker.shownMonth) + " " + picker.shownYear
                textFormat: Text.PlainText
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: Theme.colors.textTitle
            }
            Button {
                objectName: "datePickerNext"
                flat: true
                text: "›"
                enabled: new Date(picker.shownYear, picker.shownMonth + 1, 1).getTime() <= picker.dayOnly(picker.last)
                onClicked: picker.step(1)
            }
        }
        DayOfWeekRow {
            width: grid.width
            delegate: Text {
                required property string shortName
                text: shortName
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                font.pixelSize: 12
                color: Theme.colors.textSecondary
            }
        }
        MonthGrid {
            id: grid
            objectName: "datePickerGrid"
            width: 280
            year: picker.shownYear
            month: picker.shownMonth
            delegate: Rectangle {
                required property var model
                readonly property bool usable: model.month === grid.month && picker.inRange(model.date)
                readonly property bool selected: picker.dayOnly(model.date) === picker.dayOnly(picker.chosen)
                implicitWidth: 36
                implicitHeight: 36
                radius: 18
                color: selected ? Theme.brand.accent : "transparent"
                Text {
                    anchors.centerIn: parent
                    text: parent.model.day
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    color: parent.selected ? Theme.brand.onBrand : parent.usable ? Theme.colors.textPrimary : Theme.colors.textTertiary
                    opacity: parent.model.month === grid.month ? 1 : 0.3
                }
            }
            onClicked: function (date) {
                if (picker.inRange(date) && date.getMonth() === grid.month)
                    picker.chosen = date;
            }
        }
    }
    // The roles are the dialog's: the linter finds them on Dialog alone.
    footer: DialogButtonBox {
        background: null
        Button {
            objectName: "datePickerCancel"
            flat: true
            text: L10n.revision >= 0 ? L10n.tr("Cancel") : ""
            DialogButtonBox.buttonRole: Dialog.RejectRole
            palette.buttonText: Theme.brand.accent
        }
        Button {
            objectName: "datePickerOk"
            flat: true
            text: L10n.revision >= 0 ? L10n.tr("OK") : ""
            DialogButtonBox.buttonRole: Dialog.AcceptRole
            palette.buttonText: Theme.brand.accent
        }
    }
    onAccepted: picked(chosen.getFullYear(), chosen.getMonth() + 1, chosen.getDate())
}
