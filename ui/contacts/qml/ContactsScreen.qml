import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import Quillon.Controls
import Quillon.L10n
import Quillon.Theme

// The Contacts tab: search, the pills, the "More" menu and the contacts.
// `contacts` holds every rule.
Rectangle {
    id: screen
    objectName: "ContactsScreen"
    property QtObject contacts: null
    color: Theme.colors.background
    Component.onDestruction: if (contacts) contacts.dispose()

    Connections {
        target: screen.contacts
        function onSaveDialogRequested(title, suggestedName) {
            saveDialog.title = title
            saveDialog.selectedFile = "file:" + suggestedName
            saveDialog.open()
        }
    }
    FileDialog {
        id: saveDialog
        objectName: "contactsSaveDialog"
        fileMode: FileDialog.SaveFile
        nameFilters: ["CSV (*.csv)"]
        onAccepted: screen.contacts.saveDialogAnswered(selectedFile.toString())
        onRejected: screen.contacts.saveDialogAnswered("")
    }

    Column {
        id: header
        x: 16; y: 12
        width: parent.width - 32
        spacing: 10
        SearchField {
            width: parent.width
            onSearch: function(text) { if (screen.contacts) screen.contacts.setSearchText(text) }
        }
        Item {
            visible: screen.contacts !== null && screen.contacts.listState !== "loading"
            width: parent.width
            height: Math.max(pillBar.implicitHeight, 40)
            // The pills wrap onto more lines rather than hiding a group.
            Flow {
                id: pillBar
                objectName: "contactPills"
                width: parent.width - moreButton.width - 8
                spacing: 8
                Repeater {
                    model: screen.contacts ? screen.contacts.pills : []
                    delegate: AppFilterTab {
                        objectName: "pill-" + modelData.id
                        text: modelData.label
                        isSelected: screen.contacts !== null && screen.contacts.pill === modelData.id
                        onSelect: function() { screen.contacts.selectPill(modelData.id) }
                    }
                }
            }
            AccessibleAction {
                id: moreButton
                objectName: "contactsMoreButton"
                anchors { right: parent.right; top: parent.top }
                width: 44; height: 40
                label: "More"
                onTap: function() { moreMenu.popup(moreButton, 0, moreButton.height) }
                HoverHandler { id: moreHover }
                ToolTip.visible: moreHover.hovered
                ToolTip.text: L10n.tr("More")
                Icon { anchors.centerIn: parent; name: "more_vert"; size: 24; color: Theme.colors.icon }
            }
        }
    }

    Menu {
        id: moreMenu
        objectName: "contactsMoreMenu"
        palette.window: Theme.colors.background
        palette.dark: Theme.colors.outline
        MoreItem { objectName: "importFromFile"; label: "Import from file"; value: "file" }
        MoreItem {
            objectName: "exportContacts"; label: "Export local contacts to CSV"; value: "export"
            enabled: screen.contacts ? !screen.contacts.exporting : false
        }
    }

    Item {
        id: area
        anchors { top: header.bottom; topMargin: 8; left: parent.left; right: parent.right; bottom: parent.bottom }
        readonly property string listState: screen.contacts ? screen.contacts.listState : "loading"
        BusyIndicator {
            objectName: "contactsProgress"
            anchors.centerIn: parent
            running: visible
            visible: area.listState === "loading"
        }
        EmptyState {
            objectName: "contactsEmpty"
            anchors.centerIn: parent
            width: parent.width - 48
            visible: area.listState === "empty"
            icon: "person"
            message: L10n.tr("No contacts")
        }
        ListView {
            id: list
            objectName: "contactsList"
            anchors.fill: parent
            visible: area.listState === "rows"
            clip: true
            model: screen.contacts ? screen.contacts.rows : []
            delegate: ContactRow {
                width: list.width
                row: modelData
                contacts: screen.contacts
            }
            // Back to the top when the pill changes.
            Connections {
                target: screen.contacts
                property string lastPill: ""
                function onChanged() {
                    if (screen.contacts.pill !== lastPill) { lastPill = screen.contacts.pill; list.positionViewAtBeginning() }
                }
            }
        }
    }

    component MoreItem: MenuItem {
        id: item
        property string label: ""
        property string value: ""
        text: L10n.tr(label)
        Accessible.name: text
        contentItem: Text {
            text: item.text; textFormat: Text.PlainText; font: item.font; elide: Text.ElideRight
            color: Theme.colors.textPrimary; opacity: item.enabled ? 1 : 0.4
        }
        onTriggered: screen.contacts.overflowAction(value)
    }
}
