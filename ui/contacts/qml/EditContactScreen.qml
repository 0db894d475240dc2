import QtQuick
import QtQuick.Controls
import Quillon.Files
import Quillon.Controls
import Quillon.L10n
import Quillon.Shell
import Quillon.Theme

// The contact form (or the quick-favorite form): names, details with one
// main number, favorite and BLF, groups and photo. `edit` holds every rule.
Rectangle {
    id: page
    objectName: "EditContactScreen"
    property var navigator: null
    property int pageId: 0
    property var args: ({})
    required property EditContactState edit
    readonly property bool saving: edit.saving
    color: Theme.colors.background

    Connections {
        target: page.edit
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
        objectName: "contactPhotoDialog"
        fileMode: FileChooser.OpenFile
        nameFilters: ["Images (*.png *.jpg *.jpeg *.gif *.bmp *.webp *.tif *.tiff)"]
        onAccepted: page.edit.photoChosen(String(selectedFile))
        onRejected: page.edit.photoChosen("")
    }

    component BarButton: AccessibleAction {
        id: button
        property string icon: ""
        property color tint: Theme.colors.icon
        width: 40
        height: 40
        HoverHandler {
            id: hover
        }
        ToolTip.visible: hover.hovered
        ToolTip.text: L10n.tr(label)
        Rectangle {
            anchors.fill: parent
            radius: 20
            color: hover.hovered && button.enabled ? Theme.colors.hoverOverlay : "transparent"
        }
        Icon {
            anchors.centerIn: parent
            name: button.icon
            color: button.enabled ? button.tint : Theme.colors.iconDisabled
        }
    }

    component TextButton: AccessibleAction {
        id: tb
        property string text: ""
        property color tint: Theme.brand.accent
        width: tbText.implicitWidth + 24
        height: 36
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
        property string caption: ""
        property string keyboard: "text"
        // The user placed a cursor: tones go there, else at the end.
        property bool touched: false
        onActiveFocusChanged: if (activeFocus)
            touched = true
        topPadding: 20
        bottomPadding: 6
        leftPadding: 12
        rightPadding: 12
        color: Theme.colors.textPrimary
        placeholderTextColor: Theme.colors.textSecondary
        font.pixelSize: 15
        selectByMouse: true
        Accessible.name: caption
        inputMethodHints: keyboard === "email" ? Qt.ImhEmailCharactersOnly : keyboard === "url" ? Qt.ImhUrlCharactersOnly : keyboard === "phone" ? (Qt.ImhDialableCharactersOnly | Qt.ImhNoPredictiveText) : Qt.ImhNone
        onAccepted: nextItemInFocusChain().forceActiveFocus()
        background: Rectangle {
            implicitHeight: 52
            radius: 10
            color: Theme.colors.subtleFill
            border.color: field.activeFocus ? Theme.brand.accent : Theme.colors.outline
            border.width: field.activeFocus ? 2 : 1
            Text {
                x: 12
                y: 5
                width: parent.width - 24
                text: field.caption
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 11
                color: field.activeFocus ? Theme.brand.accent : Theme.colors.textSecondary
            }
        }
    }

    // The IVR tones menu of a number field.
    component ToneMenu: BarButton {
        id: toneButton
        property Item field: null
        property var apply: null
        objectName: "ivrTonesButton"
        label: "IVR tones"
        icon: "dialpad"
        onTap: function () {
            toneMenu.open();
        }
        function insert(tone) {
            const f = toneButton.field;
            const r = page.edit.insertTone(f.text, f.touched ? f.selectionStart : -1, f.touched ? f.selectionEnd : -1, tone);
            f.text = r.text;
            f.cursorPosition = r.cursor;
            if (toneButton.apply)
                toneButton.apply(r.text);
        }
        Menu {
            id: toneMenu
            y: toneButton.height
            MenuItem {
                objectName: "ivrPause"
                text: "Pause 2 seconds (,)"
                onTriggered: toneButton.insert(",")
            }
            MenuItem {
                objectName: "ivrWait"
                text: "Wait for Send tones (;)"
                onTriggered: toneButton.insert(";")
            }
        }
    }

    component DropDown: ComboBox {
        id: box
        property string caption: ""
        implicitHeight: 52
        Accessible.name: caption
        indicator: Icon {
            x: box.width - width - 8
            anchors.verticalCenter: parent.verticalCenter
            name: "arrow_drop_down"
            color: box.enabled ? Theme.colors.icon : Theme.colors.iconDisabled
        }
        contentItem: Column {
            leftPadding: 12
            rightPadding: 40
            anchors.verticalCenter: parent ? parent.verticalCenter : undefined
            Text {
                text: box.caption
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: Theme.colors.textSecondary
            }
            Text {
                width: box.width - 52
                text: box.displayText
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 15
                color: box.enabled ? Theme.colors.textPrimary : Theme.colors.textSecondary
            }
        }
        background: Rectangle {
            radius: 10
            color: Theme.colors.subtleFill
            border.color: box.visualFocus ? Theme.brand.accent : Theme.colors.outline
            border.width: box.visualFocus ? 2 : 1
        }
    }

    component Caption: Text {
        textFormat: Text.PlainText
        font.pixelSize: 13
        font.weight: Font.DemiBold
        color: Theme.colors.textSecondary
    }

    Item {
        id: bar
        width: parent.width
        height: 56
        BarButton {
            id: cancel
            objectName: "editCancel"
            x: 8
            anchors.verticalCenter: parent.verticalCenter
            enabled: !page.saving
            label: "Cancel"
            icon: "close"
            onTap: function () {
                page.edit.cancel();
            }
        }
        Text {
            objectName: "editTitle"
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width - 200)
            text: page.edit.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 20
            font.weight: Font.DemiBold
            color: Theme.colors.textTitle
        }
        TextButton {
            objectName: "editSave"
            anchors {
                right: parent.right
                rightMargin: 12
                verticalCenter: parent.verticalCenter
            }
            enabled: !page.saving && page.edit.canSave
            label: "Save"
            text: "Save"
            HoverHandler {
                id: saveHover
            }
            ToolTip.visible: saveHover.hovered
            ToolTip.text: L10n.tr("Save")
            onTap: function () {
                page.edit.save();
            }
        }
    }
    ProgressBar {
        objectName: "editProgress"
        anchors {
            top: bar.bottom
            left: parent.left
            right: parent.right
        }
        height: 3
        visible: page.saving
        indeterminate: true
    }

    Flickable {
        id: flick
        anchors {
            top: bar.bottom
            topMargin: 3
            left: parent.left
            right: parent.right
            bottom: parent.bottom
        }
        contentHeight: form.height + 32
        clip: true
        enabled: !page.saving
        onMovementStarted: forceActiveFocus()
        Column {
            id: form
            objectName: "editForm"
            width: Math.min(flick.width - 32, 640)
            x: (flick.width - width) / 2
            y: 16
            spacing: 12

            TextButton {
                objectName: "chooseContactButton"
                visible: page.edit.chooseContactShown
                enabled: !page.edit.favoriteBusy
                label: "Choose contact"
                text: "Choose contact"
                onTap: function () {
                    page.edit.chooseFavoriteContact();
                }
            }

            Row {
                spacing: 16
                AccessibleAction {
                    objectName: "editAvatar"
                    width: 72
                    height: 72
                    label: "Choose photo"
                    onTap: function () {
                        page.edit.pickPhoto();
                    }
                    ContactAvatar {
                        id: photo
                        objectName: "editPhoto"
                        anchors.centerIn: parent
                        visible: page.edit.photo !== ""
                        radius: 36
                        image: page.edit.photo
                    }
                    Rectangle {
                        anchors.fill: parent
                        radius: 36
                        visible: !photo.visible
                        color: Theme.colors.subtleFill
                        Text {
                            objectName: "editInitials"
                            anchors.centerIn: parent
                            visible: text !== ""
                            text: page.edit.initials
                            textFormat: Text.PlainText
                            font.pixelSize: 26
                            font.weight: Font.DemiBold
                            color: Theme.colors.textPrimary
                        }
                        Icon {
                            anchors.centerIn: parent
                            visible: page.edit.initials === ""
                            name: "person"
                            size: 36
                            color: Theme.colors.icon
                        }
                    }
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    TextButton {
                        objectName: "choosePhotoButton"
                        label: "Choose photo"
                        text: "Choose photo"
                        onTap: function () {
                            page.edit.pickPhoto();
                        }
                    }
                    TextButton {
                        objectName: "removePhotoButton"
                        visible: page.edit.photo !== ""
                        label: "Remove photo"
                        text: "Remove photo"
                        tint: Theme.status.danger
                        onTap: function () {
                            page.edit.removePhoto();
                        }
                    }
                }
            }

            Field {
                objectName: "firstNameField"
                width: form.width
                caption: page.edit.quickFavorite ? L10n.tr("Name") : L10n.tr("First name")
                inputMethodHints: Qt.ImhNone
                text: page.edit.firstName
                onTextEdited: page.edit.setFirstName(text)
            }

            // Quick favorite: one number.
            Row {
                visible: page.edit.quickFavorite
                width: form.width
                spacing: 4
                Field {
                    id: favoriteField
                    objectName: "favoriteNumberField"
                    width: parent.width - favoriteTones.width - 4
                    caption: L10n.tr("Number or SIP address")
                    keyboard: "phone"
                    text: page.edit.favoriteNumber
                    onTextEdited: page.edit.setFavoriteNumber(text)
                }
                ToneMenu {
                    id: favoriteTones
                    anchors.verticalCenter: parent.verticalCenter
                    field: favoriteField
                    apply: function (text) {
                        page.edit.setFavoriteNumber(text);
                    }
                }
            }
            TextButton {
                objectName: "chooseFavoriteNumberButton"
                visible: page.edit.chooseFavoriteNumberShown
                enabled: !page.edit.favoriteBusy
                label: "Choose favorite number"
                text: "Choose favorite number"
                onTap: function () {
                    page.edit.setFavorite(true);
                }
            }

            // The whole contact.
            Column {
                visible: !page.edit.quickFavorite
                width: form.width
                spacing: 12
                Field {
                    objectName: "lastNameField"
                    width: form.width
                    caption: L10n.tr("Last name")
                    inputMethodHints: Qt.ImhNone
                    text: page.edit.lastName
                    onTextEdited: page.edit.setLastName(text)
                }
                Caption {
                    text: L10n.tr("Contact")
                }
                Flow {
                    id: newDetail
                    width: form.width
                    spacing: 8
                    readonly property bool sideBySide: form.width >= 500
                    DropDown {
                        objectName: "newDetailLabel"
                        width: newDetail.sideBySide ? 160 : form.width
                        caption: L10n.tr("Type")
                        model: page.edit.labels
                        currentIndex: page.edit.newDetailLabel
                        onActivated: function (i) {
                            page.edit.setNewDetailLabel(i);
                        }
                    }
                    Row {
                        width: newDetail.sideBySide ? form.width - 168 : form.width
                        spacing: 4
                        Field {
                            id: newValue
                            objectName: "newDetailValue"
                            width: parent.width - (newTones.visible ? newTones.width + 4 : 0) - addButton.width - 4
                            caption: page.edit.newDetailCaption
                            keyboard: page.edit.newDetailPhone ? "phone" : page.edit.newDetailCaption === L10n.tr("Email") ? "email" : "text"
                            text: page.edit.newDetailValue
                            onTextEdited: page.edit.setNewDetailValue(text)
                            onAccepted: page.edit.addDetail()
                        }
                        ToneMenu {
                            id: newTones
                            anchors.verticalCenter: parent.verticalCenter
                            visible: page.edit.newDetailPhone
                            field: newValue
                            apply: function (text) {
                                page.edit.setNewDetailValue(text);
                            }
                        }
                        BarButton {
                            id: addButton
                            objectName: "addDetailButton"
                            anchors.verticalCenter: parent.verticalCenter
                            enabled: page.edit.newDetailValue.trim() !== ""
                            label: "Add contact detail"
                            icon: "add_circle"
                            tint: Theme.brand.accent
                            onTap: function () {
                                page.edit.addDetail();
                            }
                        }
                    }
                }
                Repeater {
                    model: page.edit.details
                    delegate: Row {
                        id: detailRow
                        objectName: "detailRow"
                        required property string key
                        required property string caption
                        required property string value
                        required property bool phone
                        // "email", "url", "address" or "phone".
                        required property string keyboard
                        required property string deleteTooltip
                        width: form.width
                        spacing: 4
                        Field {
                            id: detailField
                            objectName: "detailField"
                            width: parent.width - (detailTones.visible ? detailTones.width + 4 : 0) - 44
                            caption: detailRow.caption
                            keyboard: detailRow.keyboard
                            text: detailRow.value
                            onTextEdited: page.edit.setDetailValue(detailRow.key, text)
                        }
                        ToneMenu {
                            id: detailTones
                            anchors.verticalCenter: parent.verticalCenter
                            visible: detailRow.phone
                            field: detailField
                            apply: function (text) {
                                page.edit.setDetailValue(detailRow.key, text);
                            }
                        }
                        BarButton {
                            objectName: "deleteDetailButton"
                            anchors.verticalCenter: parent.verticalCenter
                            label: detailRow.deleteTooltip
                            icon: "remove_circle_outline"
                            tint: Theme.status.danger
                            onTap: function () {
                                page.edit.removeDetail(detailRow.key);
                            }
                        }
                    }
                }
                DropDown {
                    objectName: "mainNumber"
                    visible: page.edit.mainNumbers.count > 0
                    enabled: page.edit.mainNumbers.count >= 2
                    width: form.width
                    caption: L10n.tr("Main number")
                    model: page.edit.mainNumbers
                    // The rows are maps: their text shown, their key chosen.
                    textRole: ""
                    displayText: page.edit.mainNumberText
                    delegate: ItemDelegate {
                        // The row's text is read from the model, the
                        // delegate having a text of its own.
                        required property var model
                        required property int index
                        width: ListView.view ? ListView.view.width : implicitWidth
                        text: model.text
                        highlighted: ListView.isCurrentItem
                    }
                    currentIndex: page.edit.mainNumber
                    onActivated: function (i) {
                        page.edit.selectMainNumber(page.edit.mainNumbers.get(i).key);
                    }
                }
                EdgeToEdgeSwitchTile {
                    objectName: "favoriteSwitch"
                    visible: !page.edit.buddy
                    width: form.width
                    horizontalPadding: 0
                    title: L10n.tr("Favorite")
                    value: page.edit.favorite
                    onChange: !page.edit.favoriteBusy ? function (v) {
                        page.edit.setFavorite(v);
                    } : null
                }
                AccessibleAction {
                    objectName: "favoriteNumberRow"
                    visible: page.edit.favoriteNumberRowShown
                    enabled: !page.edit.favoriteBusy
                    width: form.width
                    height: 56
                    label: "Favorite number"
                    onTap: function () {
                        page.edit.setFavorite(true);
                    }
                    Column {
                        anchors {
                            left: parent.left
                            verticalCenter: parent.verticalCenter
                        }
                        Text {
                            text: L10n.tr("Favorite number")
                            textFormat: Text.PlainText
                            font.pixelSize: 15
                            color: Theme.colors.textPrimary
                        }
                        Text {
                            objectName: "favoriteNumberValue"
                            text: page.edit.favoriteNumberRow
                            textFormat: Text.PlainText
                            font.pixelSize: 13
                            color: Theme.colors.textSecondary
                        }
                    }
                    Icon {
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        name: "chevron_right"
                        color: Theme.colors.icon
                    }
                }
            }

            EdgeToEdgeSwitchTile {
                objectName: "blfSwitch"
                visible: page.edit.blfShown
                width: form.width
                horizontalPadding: 0
                title: "BLF"
                subtitle: L10n.tr("Show when this contact is idle, ringing, or on a call")
                value: page.edit.blf
                onChange: function (v) {
                    page.edit.setBlf(v);
                }
                Component.onCompleted: page.edit.loadCapabilities()
            }

            Column {
                visible: page.edit.groups.count > 0
                width: form.width
                Caption {
                    text: L10n.tr("Groups")
                    bottomPadding: 4
                }
                Repeater {
                    model: page.edit.groups
                    delegate: AccessibleAction {
                        id: groupRow
                        objectName: "groupRow"
                        required property string identifier
                        required property string name
                        // Whether the contact is in it, read from the model:
                        // the action has a selected of its own.
                        required property var model
                        width: form.width
                        height: 48
                        label: groupRow.name
                        selected: model.selected
                        onTap: function () {
                            page.edit.toggleGroup(groupRow.identifier, !groupRow.model.selected);
                        }
                        Text {
                            anchors {
                                left: parent.left
                                right: box.left
                                verticalCenter: parent.verticalCenter
                            }
                            text: groupRow.name
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: 15
                            color: Theme.colors.textPrimary
                        }
                        AppCheckbox {
                            id: box
                            anchors {
                                right: parent.right
                                verticalCenter: parent.verticalCenter
                            }
                            value: groupRow.model.selected
                            onChange: function (v) {
                                page.edit.toggleGroup(groupRow.identifier, v);
                            }
                        }
                    }
                }
            }

            AccessibleAction {
                id: destructive
                objectName: "editDestructive"
                visible: !page.edit.isNew
                width: form.width
                height: 48
                label: page.edit.quickFavorite ? "Remove from favorites" : "Delete contact"
                onTap: function () {
                    if (page.edit.quickFavorite)
                        page.edit.removeFavorite();
                    else
                        page.edit.deleteContact();
                }
                Rectangle {
                    anchors.fill: parent
                    radius: 24
                    color: Theme.status.danger
                }
                Text {
                    anchors.centerIn: parent
                    text: L10n.tr(destructive.label)
                    textFormat: Text.PlainText
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    color: "white"
                }
            }
        }
    }
}
