import QtQuick
import QtQuick.Controls
import Quillon.Files
import Quillon.Controls
import Quillon.L10n
import Quillon.Shell
import Quillon.Theme

// The Contacts tab: search, the pills, the "More" menu and the contacts.
// `contacts` holds every rule.
Rectangle {
    id: screen
    objectName: "ContactsScreen"
    required property ContactsScreenState contacts
    // One SIP presence feed for the badges of all rows.
    readonly property SipPresenceFeed presenceFeed: typeof shellHost !== "undefined" && shellHost.current ? shellHost.current.makeSipPresenceFeed() : null
    color: Theme.colors.background
    Component.onDestruction: contacts.dispose()

    Connections {
        target: screen.contacts
        function onGroupNameRequested(title, initial) {
            groupDialog.title = title;
            groupField.text = initial;
            groupDialog.open();
        }
        function onDeleteGroupRequested(title, message) {
            deleteGroupDialog.title = title;
            deleteGroupDialog.message = message;
            deleteGroupDialog.open();
        }
        function onSaveDialogRequested(title, suggestedName) {
            saveDialog.title = title;
            saveDialog.selectedFile = "file:" + suggestedName;
            saveDialog.open();
        }
    }
    Dialog {
        id: groupDialog
        objectName: "groupNameDialog"
        property bool answered: false
        anchors.centerIn: Overlay.overlay
        modal: true
        width: 340
        onOpened: {
            answered = false;
            groupField.forceActiveFocus();
        }
        onClosed: if (!answered)
            screen.contacts.groupNameAnswered(null)
        function finish(text) {
            answered = true;
            close();
            screen.contacts.groupNameAnswered(text);
        }
        // Its field is named for the dialog's handlers, which makes the
        // content at once.
        // qmllint disable deferred-property-id
        contentItem: Column {
            // qmllint enable deferred-property-id
            spacing: 12
            TextField {
                id: groupField
                objectName: "groupNameField"
                width: parent.width
                placeholderText: L10n.tr("Group name")
                Accessible.name: L10n.tr("Group name")
                onAccepted: groupDialog.finish(text.trim())
            }
            Row {
                anchors.right: parent.right
                spacing: 8
                Button {
                    text: L10n.tr("Cancel")
                    flat: true
                    onClicked: groupDialog.close()
                }
                Button {
                    objectName: "groupNameSave"
                    text: L10n.tr("Save")
                    onClicked: groupDialog.finish(groupField.text.trim())
                }
            }
        }
    }
    Dialog {
        id: deleteGroupDialog
        objectName: "deleteGroupDialog"
        property bool answered: false
        property string message: ""
        anchors.centerIn: Overlay.overlay
        modal: true
        width: 340
        onOpened: answered = false
        onClosed: if (!answered)
            screen.contacts.deleteGroupAnswered(false)
        contentItem: Column {
            spacing: 12
            Text {
                width: parent.width
                wrapMode: Text.Wrap
                text: deleteGroupDialog.message
                textFormat: Text.PlainText
                color: Theme.colors.textPrimary
            }
            Row {
                anchors.right: parent.right
                spacing: 8
                Button {
                    text: L10n.tr("Cancel")
                    flat: true
                    onClicked: deleteGroupDialog.close()
                }
                Button {
                    text: L10n.tr("Delete")
                    palette.buttonText: Theme.status.danger
                    onClicked: {
                        deleteGroupDialog.answered = true;
                        deleteGroupDialog.close();
                        screen.contacts.deleteGroupAnswered(true);
                    }
                }
            }
        }
    }

    FileChooser {
        id: saveDialog
        objectName: "contactsSaveDialog"
        fileMode: FileChooser.SaveFile
        nameFilters: ["CSV (*.csv)"]
        onAccepted: screen.contacts.saveDialogAnswered(String(selectedFile))
        onRejected: screen.contacts.saveDialogAnswered("")
    }

    Column {
        id: header
        x: 16
        y: 12
        width: parent.width - 32
        spacing: 10
        Item {
            width: parent.width
            height: search.implicitHeight
            SearchField {
                id: search
                width: parent.width - (addButton.visible ? addButton.width + 8 : 0)
                onSearch: function (text) {
                    screen.contacts.setSearchText(text);
                }
            }
            AccessibleAction {
                id: addButton
                objectName: "contactsAddButton"
                readonly property string tip: screen.contacts.addTooltip
                visible: tip !== ""
                anchors {
                    right: parent.right
                    verticalCenter: search.verticalCenter
                }
                width: 44
                height: 40
                label: tip
                onTap: function () {
                    screen.contacts.addPressed();
                }
                HoverHandler {
                    id: addHover
                }
                ToolTip.visible: addHover.hovered
                ToolTip.text: tip
                Icon {
                    anchors.centerIn: parent
                    name: "add"
                    size: 24
                    color: Theme.colors.icon
                }
            }
        }
        Item {
            visible: screen.contacts.listState !== "loading"
            width: parent.width
            height: Math.max(pillBar.implicitHeight, 40)
            // The pills wrap onto more lines rather than hiding a group.
            Flow {
                id: pillBar
                objectName: "contactPills"
                width: parent.width - moreButton.width - loadError.implicitWidth - 12
                spacing: 8
                Repeater {
                    model: screen.contacts.pills
                    delegate: AppFilterTab {
                        id: pill
                        // The pill's id is its row's key; its label is read
                        // from the model, the tab having a label of its own.
                        required property string rowKey
                        required property var model
                        objectName: "pill-" + pill.rowKey
                        text: pill.model.label
                        isSelected: screen.contacts.pill === pill.rowKey
                        onSelect: function () {
                            screen.contacts.selectPill(pill.rowKey);
                        }
                    }
                }
            }
            LoadErrorStatus {
                id: loadError
                objectName: "contactsLoadError"
                anchors {
                    right: moreButton.left
                    rightMargin: 4
                    top: parent.top
                }
                error: screen.contacts.error
                show: error !== "" && screen.contacts.listState === "rows"
                onRetry: function () {
                    screen.contacts.retry();
                }
            }
            AccessibleAction {
                id: moreButton
                objectName: "contactsMoreButton"
                anchors {
                    right: parent.right
                    top: parent.top
                }
                width: 44
                height: 40
                label: "More"
                onTap: function () {
                    moreMenu.popup(moreButton, 0, moreButton.height);
                }
                HoverHandler {
                    id: moreHover
                }
                ToolTip.visible: moreHover.hovered
                ToolTip.text: L10n.tr("More")
                Icon {
                    anchors.centerIn: parent
                    name: "more_vert"
                    size: 24
                    color: Theme.colors.icon
                }
            }
        }
    }

    Column {
        id: portalBar
        anchors {
            top: header.bottom
            topMargin: visible ? 4 : 0
            left: parent.left
            right: parent.right
        }
        readonly property int groupCount: screen.contacts.portalGroups.count
        visible: screen.contacts.listState !== "loading" && screen.contacts.pill === "source:portal"
        height: visible ? implicitHeight : 0
        spacing: 4
        Rectangle {
            visible: portalBar.groupCount > 0
            width: parent.width
            height: 1
            color: Theme.colors.outline
        }
        Text {
            visible: portalBar.groupCount > 0
            x: 16
            text: L10n.tr("Groups")
            textFormat: Text.PlainText
            font.pixelSize: 12
            font.weight: Font.DemiBold
            color: Theme.colors.textSecondary
        }
        ListView {
            objectName: "portalGroupTabs"
            visible: portalBar.groupCount > 0
            x: 8
            width: parent.width - 16
            height: 36
            orientation: ListView.Horizontal
            clip: true
            spacing: 4
            model: screen.contacts.portalGroups
            delegate: AppGroupTab {
                id: group
                required property string key
                // The tab has a label of its own.
                required property var model
                objectName: "portalGroup-" + group.model.label
                text: group.model.label
                isSelected: screen.contacts.portalGroup === group.key
                onPress: function () {
                    screen.contacts.selectPortalGroup(group.key);
                }
            }
        }
        Text {
            objectName: "contactsRowCount"
            x: 16
            text: screen.contacts.rowCount
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: Theme.colors.textSecondary
        }
    }

    AppMenu {
        id: moreMenu
        objectName: "contactsMoreMenu"
        palette.window: Theme.colors.background
        palette.dark: Theme.colors.outline
        MoreItem {
            objectName: "importFromFile"
            label: "Import from file"
            value: "file"
        }
        MoreItem {
            objectName: "importFromPortal"
            label: "Import from portal"
            value: "portal"
            visible: screen.contacts.hostedMenu
            height: visible ? implicitHeight : 0
        }
        MoreItem {
            objectName: "exportContacts"
            label: "Export local contacts to CSV"
            value: "export"
            enabled: !screen.contacts.exporting
        }
        MoreItem {
            objectName: "newGroup"
            label: "New group"
            value: "new"
        }
        MoreItem {
            objectName: "renameGroup"
            label: "Rename group"
            value: "rename"
            visible: screen.contacts.groupSelected
            height: visible ? implicitHeight : 0
        }
        MoreItem {
            objectName: "deleteGroup"
            label: "Delete group"
            value: "delete"
            visible: screen.contacts.groupSelected
            height: visible ? implicitHeight : 0
        }
    }

    Item {
        id: area
        anchors {
            top: portalBar.bottom
            topMargin: 8
            left: parent.left
            right: parent.right
            bottom: parent.bottom
        }
        readonly property string listState: screen.contacts.listState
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
        ErrorState {
            objectName: "contactsError"
            anchors.centerIn: parent
            width: parent.width - 48
            visible: area.listState === "error"
            message: L10n.tr(screen.contacts.error)
            onRetry: function () {
                screen.contacts.retry();
            }
        }
        // The buddy list, made while the "Buddies" filter is shown.
        Loader {
            objectName: "contactsBuddies"
            anchors.fill: parent
            active: area.listState === "buddies"
            visible: active
            sourceComponent: ByoBuddiesList {
                contacts: screen.contacts
            }
        }
        FavoritesScreen {
            objectName: "contactsFavorites"
            anchors.fill: parent
            visible: area.listState === "favorites"
            board: visible ? screen.contacts.favorites : null
        }
        ListView {
            id: list
            objectName: "contactsList"
            anchors.fill: parent
            visible: area.listState === "rows"
            clip: true
            model: screen.contacts.rows
            delegate: ContactRow {
                width: list.width
                contacts: screen.contacts
                presenceFeed: screen.presenceFeed
            }
            // Back to the top when the pill changes.
            Connections {
                target: screen.contacts
                property string lastPill: ""
                property string lastGroup: ""
                function onTextsChanged() {
                    if (screen.contacts.pill !== lastPill || screen.contacts.portalGroup !== lastGroup) {
                        lastPill = screen.contacts.pill;
                        lastGroup = screen.contacts.portalGroup;
                        list.positionViewAtBeginning();
                    }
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
            text: item.text
            textFormat: Text.PlainText
            font: item.font
            elide: Text.ElideRight
            color: Theme.colors.textPrimary
            opacity: item.enabled ? 1 : 0.4
        }
        onTriggered: screen.contacts.overflowAction(value)
    }
}
