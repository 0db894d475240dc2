import QtQuick
import QtQuick.Controls
import Quillon.Files
import Quillon.Controls
import Quillon.L10n
import Quillon.Shell
import Quillon.Theme

// Adds, edits or deletes one SIP or XMPP buddy; pops with true after a save
// or delete. `editor`, which the pusher makes with the route, holds every
// rule.
Rectangle {
    id: page
    objectName: "ByoBuddyEditor"
    property var navigator: null
    property int pageId: 0
    property var args: ({})
    required property ByoBuddyEditorState editor
    readonly property bool busy: editor.busy
    color: Theme.colors.background

    Connections {
        target: page.editor
        function onCloseRequested(result) {
            if (page.navigator)
                page.navigator.pop(result);
        }
        function onPhotoDialogRequested(title) {
            photoDialog.title = title;
            photoDialog.open();
        }
    }
    FileChooser {
        id: photoDialog
        objectName: "buddyPhotoDialog"
        fileMode: FileChooser.OpenFile
        nameFilters: ["Images (*.png *.jpg *.jpeg *.gif *.bmp *.webp *.tif *.tiff)"]
        onAccepted: page.editor.photoChosen(String(selectedFile))
        onRejected: page.editor.photoChosen("")
    }

    component TextButton: AccessibleAction {
        id: tb
        property string text: ""
        property color tint: Theme.brand.accent
        width: tbText.implicitWidth + 24
        height: 36
        label: text
        HoverHandler {
            id: tbHover
        }
        Rectangle {
            anchors.fill: parent
            radius: 18
            color: tbHover.hovered && tb.enabled ? Theme.colors.hoverOverlay : "transparent"
        }
        Text {
            id: tbText
            anchors.centerIn: parent
            text: L10n.tr(tb.text)
            textFormat: Text.PlainText
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: tb.enabled ? tb.tint : Theme.colors.iconDisabled
        }
    }

    component Field: TextField {
        id: field
        width: parent ? parent.width : 0
        selectByMouse: true
        font.pixelSize: 15
        color: readOnly ? Theme.colors.textSecondary : Theme.colors.textPrimary
        background: Rectangle {
            implicitHeight: 44
            radius: 6
            color: Theme.colors.surface
            border.color: field.activeFocus && !field.readOnly ? Theme.brand.accent : Theme.colors.outline
        }
    }

    Item {
        id: bar
        width: parent.width
        height: 56
        AccessibleAction {
            id: back
            x: 8
            width: 40
            height: 40
            anchors.verticalCenter: parent.verticalCenter
            visible: page.navigator !== null && (typeof desktopNavigation === "undefined" || !desktopNavigation || desktopNavigation.showBackButton)
            label: "Back"
            onTap: function () {
                page.navigator.pop();
            }
            Icon {
                anchors.centerIn: parent
                name: "arrow_back"
                color: Theme.colors.icon
            }
        }
        Text {
            objectName: "buddyEditorTitle"
            anchors {
                left: back.visible ? back.right : parent.left
                leftMargin: back.visible ? 8 : 16
                verticalCenter: parent.verticalCenter
            }
            text: L10n.tr(page.editor.title)
            textFormat: Text.PlainText
            font.pixelSize: 18
            font.weight: Font.DemiBold
            color: Theme.colors.textTitle
        }
        AccessibleAction {
            id: saveButton
            objectName: "buddySave"
            anchors {
                right: parent.right
                rightMargin: 8
                verticalCenter: parent.verticalCenter
            }
            width: 40
            height: 40
            enabled: page.editor.canSave
            label: "Save"
            onTap: function () {
                page.editor.save();
            }
            HoverHandler {
                id: saveHover
            }
            ToolTip.visible: saveHover.hovered
            ToolTip.text: L10n.tr("Save")
            Icon {
                anchors.centerIn: parent
                name: "save"
                color: saveButton.enabled ? Theme.brand.accent : Theme.colors.iconDisabled
            }
        }
    }

    Flickable {
        anchors {
            top: bar.bottom
            left: parent.left
            right: parent.right
            bottom: parent.bottom
        }
        contentHeight: form.implicitHeight + 32
        clip: true
        Column {
            id: form
            width: Math.min(640, page.width - 32)
            x: (page.width - width) / 2
            y: 8
            spacing: 14
            Row {
                visible: !page.editor.needsXmppAccount
                spacing: 16
                ContactAvatar {
                    objectName: "buddyAvatar"
                    radius: 36
                    initialsFontSize: 26
                    name: page.editor.name.trim() !== "" ? page.editor.name.trim() : page.editor.address.trim()
                    image: page.editor.imageUrl
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 4
                    TextButton {
                        objectName: "buddyChoosePhoto"
                        text: "Choose photo"
                        enabled: !page.busy
                        onTap: function () {
                            page.editor.pickPhoto();
                        }
                    }
                    TextButton {
                        objectName: "buddyRemovePhoto"
                        text: "Remove photo"
                        visible: page.editor.imageUrl !== ""
                        enabled: !page.busy
                        onTap: function () {
                            page.editor.removePhoto();
                        }
                    }
                }
            }
            Text {
                objectName: "buddyNoAccounts"
                width: parent.width
                visible: !page.editor.editing && page.editor.accounts.count === 0
                wrapMode: Text.Wrap
                text: L10n.tr("Add an enabled SIP or XMPP account in Settings to use buddies.")
                textFormat: Text.PlainText
                font.pixelSize: 14
                color: Theme.colors.textSecondary
            }
            Column {
                width: parent.width
                spacing: 4
                visible: !page.editor.editing && page.editor.accounts.count > 0
                Text {
                    text: L10n.tr("Account")
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Theme.colors.textSecondary
                }
                SettingsDropDown {
                    id: accountBox
                    objectName: "buddyAccount"
                    width: parent.width
                    enabled: !page.busy
                    model: page.editor.accounts
                    currentIndex: page.editor.accountIndex
                    displayText: page.editor.accountName
                    delegate: ItemDelegate {
                        required property string name
                        required property int index
                        width: ListView.view ? ListView.view.width : implicitWidth
                        text: name
                        font.weight: accountBox.currentIndex === index ? Font.DemiBold : Font.Normal
                        highlighted: accountBox.highlightedIndex === index
                        hoverEnabled: accountBox.hoverEnabled
                    }
                    onActivated: function (i) {
                        page.editor.chooseAccount(page.editor.accounts.get(i).key);
                    }
                }
            }
            Column {
                width: parent.width
                spacing: 8
                visible: page.editor.needsXmppAccount
                Text {
                    objectName: "buddySetupText"
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: L10n.tr("Add an XMPP account to save this buddy.")
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    color: Theme.colors.textSecondary
                }
                TextButton {
                    objectName: "buddyAddXmpp"
                    text: "Add XMPP account"
                    enabled: !page.busy
                    onTap: function () {
                        page.editor.setupXmpp();
                    }
                }
            }
            Column {
                width: parent.width
                spacing: 4
                Text {
                    text: L10n.tr("Display name")
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Theme.colors.textSecondary
                }
                Field {
                    id: nameField
                    objectName: "buddyName"
                    enabled: !page.busy
                    text: page.editor.name
                    onTextEdited: page.editor.name = text
                    onAccepted: addressField.forceActiveFocus()
                    KeyNavigation.tab: addressField
                }
            }
            Column {
                width: parent.width
                spacing: 4
                Text {
                    objectName: "buddyAddressLabel"
                    text: page.editor.sip ? L10n.tr("SIP address or extension") : L10n.tr("XMPP address")
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Theme.colors.textSecondary
                }
                Field {
                    id: addressField
                    objectName: "buddyAddress"
                    enabled: !page.busy
                    readOnly: page.editor.addressReadOnly
                    text: page.editor.address
                    inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                    onTextEdited: page.editor.address = text
                }
            }
            Text {
                objectName: "buddyError"
                width: parent.width
                visible: text !== ""
                wrapMode: Text.Wrap
                text: page.editor.error
                textFormat: Text.PlainText
                font.pixelSize: 14
                color: Theme.status.danger
            }
            TextButton {
                objectName: "buddyDelete"
                visible: page.editor.editing
                enabled: !page.busy
                text: "Delete buddy"
                tint: Theme.status.danger
                onTap: function () {
                    page.editor.remove();
                }
            }
        }
    }
}
