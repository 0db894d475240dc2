import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.Shell
import Quillon.Theme

// Import contacts from classic Outlook through its companion: read them,
// tick the ones to copy, import. Shown in the CSV import page's place; its
// texts are shown as they are. `screen` holds every rule.
ImportPageFrame {
    id: page
    objectName: "OutlookContactImportScreen"
    required property OutlookContactImportState screen
    readonly property bool choosing: screen.choosing
    title: "Import Outlook contacts"
    busy: screen.busy

    Text {
        width: parent.width
        text: "Copy selected contacts from classic Outlook into this app. Outlook stays unchanged. Existing imported contacts and your local edits are kept. Open Outlook first; this app does not ask for your Outlook data file password."
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 14
        color: Theme.colors.textSecondary
    }
    Flow {
        width: parent.width
        spacing: 12
        ImportPageButton {
            objectName: "readOutlook"
            look: "brand"
            text: "Read Outlook contacts"
            enabled: page.choosing
            onClicked: page.screen.read()
        }
        ImportPageButton {
            objectName: "importCsvInstead"
            look: "brandText"
            text: "Import CSV instead"
            enabled: page.choosing
            onClicked: page.screen.importCsvInstead()
        }
    }
    ImportProgressBar {
        objectName: "outlookProgress"
        width: parent.width
        visible: page.busy
    }
    Text {
        objectName: "outlookError"
        width: parent.width
        visible: text !== ""
        text: page.screen.error
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 14
        color: Theme.scheme.error
        Accessible.role: Accessible.AlertMessage
        Accessible.name: text
    }
    Text {
        objectName: "outlookNothingFound"
        width: parent.width
        visible: page.screen.nothingFound
        text: "No contacts found in your default Outlook contacts folder."
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 14
        color: Theme.colors.textPrimary
    }

    component CheckRow: Item {
        id: row
        property string title: ""
        property string subtitle: ""
        property bool checked: false
        property bool strong: false
        property var onToggle: null
        width: parent ? parent.width : 300
        height: subtitle !== "" ? 56 : 48
        Accessible.role: Accessible.CheckBox
        Accessible.name: title
        Accessible.description: subtitle
        Accessible.checkable: true
        Accessible.checked: checked
        Accessible.focusable: enabled
        Accessible.onToggleAction: toggle()
        Accessible.onPressAction: toggle()
        // The callback is called through a local: the linter takes a var
        // property for no function.
        function toggle() {
            const onToggle = row.onToggle;
            if (row.enabled && typeof onToggle === "function")
                onToggle(!row.checked);
        }
        AppCheckbox {
            id: box
            anchors {
                left: parent.left
                verticalCenter: parent.verticalCenter
            }
            value: row.checked
            onChange: row.enabled ? function (on) {
                const onToggle = row.onToggle;
                onToggle(on);
            } : null
            Accessible.ignored: true
        }
        Column {
            anchors {
                left: box.right
                leftMargin: 8
                right: parent.right
                verticalCenter: parent.verticalCenter
            }
            Text {
                width: parent.width
                text: row.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 15
                font.weight: row.strong ? Font.DemiBold : Font.Normal
                color: row.enabled ? Theme.colors.textPrimary : Theme.colors.textSecondary
            }
            Text {
                width: parent.width
                visible: text !== ""
                text: row.subtitle
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 13
                color: Theme.colors.textSecondary
            }
        }
        TapHandler {
            enabled: row.enabled
            onTapped: row.toggle()
        }
    }

    Column {
        objectName: "outlookContacts"
        width: parent.width
        visible: page.screen.contacts.count > 0
        CheckRow {
            objectName: "selectAll"
            title: "Select all"
            strong: true
            checked: page.screen.allSelected
            enabled: page.choosing
            onToggle: function (on) {
                page.screen.selectAll(on);
            }
        }
        Rectangle {
            width: parent.width
            height: 1
            color: Theme.colors.outline
        }
        Repeater {
            model: page.screen.contacts
            delegate: CheckRow {
                id: contactRow
                required property string number
                required property bool selected
                required property int index
                // Its import identifier and name, read from the model: the
                // row has an id and a title of its own.
                required property var model
                objectName: "outlookContact-" + contactRow.index
                title: contactRow.model.title
                subtitle: contactRow.number
                checked: contactRow.selected
                enabled: page.choosing
                onToggle: function (on) {
                    page.screen.setSelected(contactRow.model.id, on);
                }
            }
        }
    }
    ImportPageButton {
        objectName: "importOutlook"
        visible: page.screen.contacts.count > 0
        look: "brand"
        text: page.screen.importLabel
        enabled: page.screen.canImport
        onClicked: page.screen.importSelected()
    }
}
