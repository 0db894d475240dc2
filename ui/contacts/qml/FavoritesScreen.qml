import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Shell
import Quillon.Theme

// The favorites board: tiles or a list with busy lamps and pickup, and its
// header of add, edit mode, view and more. `board` holds every rule.
Item {
    id: root
    objectName: "FavoritesScreen"
    // The Contacts tab's board, only while its Favorites pill shows it.
    property FavoritesScreenState board: null
    readonly property string status: board ? board.status : "loading"
    readonly property bool busy: board !== null && board.busy

    Connections {
        target: root.board
        function onPickupDialogRequested(prefix) {
            pickupField.text = prefix;
            pickupDialog.error = "";
            pickupDialog.open();
            pickupField.forceActiveFocus();
        }
    }

    component IconButton: AccessibleAction {
        id: button
        property string icon: ""
        property bool checked: false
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
            color: button.checked ? Theme.brand.tintedSurface : hover.hovered && button.enabled ? Theme.colors.hoverOverlay : "transparent"
        }
        Icon {
            anchors.centerIn: parent
            name: button.icon
            size: 22
            color: button.enabled ? Theme.colors.icon : Theme.colors.iconDisabled
        }
    }

    component PickupButton: AccessibleAction {
        id: pickup
        property string number: ""
        property bool compact: false
        label: "Pick up"
        width: compact ? parent.width : pickupRow.implicitWidth + 16
        height: compact ? Math.max(36, pickupColumn.implicitHeight + 4) : 36
        Rectangle {
            anchors.fill: parent
            radius: 10
            color: Theme.status.ringing
            opacity: 0.15
        }
        Row {
            id: pickupRow
            visible: !pickup.compact
            anchors.centerIn: parent
            spacing: 4
            Icon {
                name: "call_received"
                size: 18
                color: Theme.status.ringing
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                text: L10n.tr("Pick up")
                textFormat: Text.PlainText
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: Theme.status.ringing
            }
        }
        Column {
            id: pickupColumn
            visible: pickup.compact
            anchors.centerIn: parent
            Text {
                width: pickup.width - 8
                horizontalAlignment: Text.AlignHCenter
                text: pickup.number
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 11
                color: Theme.colors.textSecondary
            }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 2
                Icon {
                    name: "call_received"
                    size: 14
                    color: Theme.status.ringing
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    text: L10n.tr("Pick up")
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: Theme.status.ringing
                }
            }
        }
    }

    // The busy-lamp badge at an avatar's lower right.
    component LampBadge: Rectangle {
        property string lamp: ""
        readonly property string word: lamp.toLowerCase()
        width: 14
        height: 14
        radius: 7
        border.width: 2
        border.color: Theme.colors.background
        color: word === "idle" ? Theme.status.success : word === "ringing" ? Theme.status.ringing : word === "on the phone" ? Theme.status.danger : Theme.colors.iconDisabled
    }

    AppMenu {
        id: tileMenu
        // The contact id of the tile it was opened on.
        property var key: -1
        MenuItem {
            text: L10n.tr("Edit favorite")
            onTriggered: root.board.edit(tileMenu.key)
        }
        MenuItem {
            text: L10n.tr("Remove from favorites")
            onTriggered: root.board.remove(tileMenu.key)
        }
    }
    // A long press's sheet from the window's foot: who it is, then what to do.
    Drawer {
        id: actionSheet
        objectName: "favoriteActionSheet"
        property var key: -1
        property string name: ""
        property string number: ""
        // The tile's contact id and its map.
        function show(id, favorite) {
            key = id;
            name = favorite.name || "";
            number = favorite.number || "";
            open();
        }
        parent: Overlay.overlay
        edge: Qt.BottomEdge
        width: parent ? parent.width : 0
        height: sheet.implicitHeight + 16
        modal: true
        background: Rectangle {
            color: Theme.colors.surface
            radius: 16
        }
        Column {
            id: sheet
            width: parent.width
            topPadding: 8
            Column {
                objectName: "favoriteSheetHeading"
                x: 20
                width: parent.width - 40
                topPadding: 8
                bottomPadding: 12
                spacing: 2
                Text {
                    width: parent.width
                    text: actionSheet.name
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    color: Theme.colors.textPrimary
                }
                Text {
                    width: parent.width
                    visible: text !== ""
                    text: actionSheet.number
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 13
                    color: Theme.colors.textSecondary
                }
            }
            Rectangle {
                width: parent.width
                height: 1
                color: Theme.colors.border
            }
            SheetEntry {
                objectName: "favoriteSheetEdit"
                icon: "edit"
                label: "Edit favorite"
                onTap: function () {
                    actionSheet.close();
                    root.board.edit(actionSheet.key);
                }
            }
            SheetEntry {
                objectName: "favoriteSheetRemove"
                icon: "delete"
                label: "Remove from favorites"
                onTap: function () {
                    actionSheet.close();
                    root.board.remove(actionSheet.key);
                }
            }
        }
    }
    component SheetEntry: AccessibleAction {
        id: entry
        property string icon: ""
        width: parent ? parent.width : 0
        height: 52
        HoverHandler {
            id: entryHover
        }
        Rectangle {
            anchors.fill: parent
            color: entryHover.hovered ? Theme.colors.hoverOverlay : "transparent"
        }
        Row {
            x: 20
            spacing: 16
            anchors.verticalCenter: parent.verticalCenter
            Icon {
                name: entry.icon
                size: 22
                color: Theme.colors.icon
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                text: L10n.tr(entry.label)
                textFormat: Text.PlainText
                font.pixelSize: 15
                color: Theme.colors.textPrimary
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
    AppMenu {
        id: moreMenu
        y: header.height
        x: header.width - width
        MenuItem {
            objectName: "favoritesReorder"
            text: L10n.tr("Reorder")
            enabled: root.board !== null && root.board.canReorder
            onTriggered: root.board.reorder()
        }
        MenuItem {
            objectName: "favoritesPickupSettings"
            text: L10n.tr("Call pickup")
            onTriggered: root.board.pickupSettings()
        }
    }

    Dialog {
        id: pickupDialog
        objectName: "pickupDialog"
        property string error: ""
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(420, root.width)
        modal: true
        padding: 20
        onRejected: root.board.pickupAnswered(undefined)
        function save() {
            const prefix = pickupField.text.trim();
            if (prefix !== "" && !root.board.validPrefix(prefix)) {
                pickupDialog.error = L10n.tr("Use digits, * or #");
                return;
            }
            pickupDialog.close();
            root.board.pickupAnswered(prefix);
        }
        background: Rectangle {
            radius: 16
            color: Theme.colors.surface
            border.color: Theme.colors.outline
        }
        header: Text {
            padding: 20
            bottomPadding: 0
            text: L10n.tr("Call pickup")
            textFormat: Text.PlainText
            font.pixelSize: 18
            font.weight: Font.DemiBold
            color: Theme.colors.textTitle
        }
        // Its field is named for the dialog's save, which makes the content
        // at once.
        // qmllint disable deferred-property-id
        contentItem: Column {
            // qmllint enable deferred-property-id
            spacing: 12
            Text {
                width: parent.width
                text: L10n.tr("Set the pickup prefix for the selected SIP account. Your PBX must allow directed pickup. Leave blank to disable.")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 14
                color: Theme.colors.textPrimary
            }
            Text {
                text: L10n.tr("Pickup prefix")
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Theme.colors.textSecondary
            }
            TextField {
                id: pickupField
                objectName: "pickupPrefixField"
                width: parent.width
                placeholderText: "*6"
                inputMethodHints: Qt.ImhDialableCharactersOnly
                Accessible.name: L10n.tr("Pickup prefix")
                color: Theme.colors.textPrimary
                placeholderTextColor: Theme.colors.textSecondary
                onAccepted: pickupDialog.save()
                background: Rectangle {
                    implicitHeight: 44
                    radius: 10
                    color: Theme.colors.subtleFill
                    border.color: pickupField.activeFocus ? Theme.brand.accent : Theme.colors.outline
                }
            }
            Text {
                objectName: "pickupPrefixError"
                visible: pickupDialog.error !== ""
                text: pickupDialog.error
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Theme.status.danger
            }
            Text {
                text: L10n.tr("Example: *6 + 201 calls *6201.")
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Theme.colors.textSecondary
            }
        }
        footer: Row {
            layoutDirection: Qt.RightToLeft
            padding: 12
            spacing: 8
            AccessibleAction {
                objectName: "pickupSave"
                width: saveText.implicitWidth + 24
                height: 36
                label: "Save"
                onTap: function () {
                    pickupDialog.save();
                }
                Text {
                    id: saveText
                    anchors.centerIn: parent
                    text: L10n.tr("Save")
                    textFormat: Text.PlainText
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    color: Theme.brand.accent
                }
            }
            AccessibleAction {
                width: cancelText.implicitWidth + 24
                height: 36
                label: "Cancel"
                onTap: function () {
                    pickupDialog.reject();
                }
                Text {
                    id: cancelText
                    anchors.centerIn: parent
                    text: L10n.tr("Cancel")
                    textFormat: Text.PlainText
                    font.pixelSize: 15
                    color: Theme.colors.textSecondary
                }
            }
        }
    }

    BusyIndicator {
        anchors.centerIn: parent
        visible: root.status === "loading"
        running: visible
    }
    AccessibleAction {
        objectName: "favoritesRetry"
        anchors.centerIn: parent
        visible: root.status === "failed"
        width: retryRow.implicitWidth + 24
        height: 40
        label: "Retry loading favorites"
        onTap: function () {
            root.board.load();
        }
        Row {
            id: retryRow
            anchors.centerIn: parent
            spacing: 6
            Icon {
                name: "refresh"
                size: 20
                color: Theme.brand.accent
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                text: L10n.tr("Retry loading favorites")
                textFormat: Text.PlainText
                font.pixelSize: 15
                color: Theme.brand.accent
            }
        }
    }

    Item {
        id: header
        visible: root.status === "shown"
        width: parent.width
        height: 44
        AccessibleAction {
            id: addFavorite
            objectName: "favoritesAdd"
            anchors {
                left: parent.left
                leftMargin: 8
                verticalCenter: parent.verticalCenter
            }
            enabled: !root.busy
            width: addRow.implicitWidth + 16
            height: 36
            label: "Add favorite"
            onTap: function () {
                root.board.add();
            }
            HoverHandler {
                id: addHover
            }
            ToolTip.visible: addHover.hovered
            ToolTip.text: L10n.tr("Add favorite")
            Row {
                id: addRow
                anchors.centerIn: parent
                spacing: 4
                Icon {
                    name: "add"
                    size: 20
                    color: Theme.brand.accent
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    text: L10n.tr("Add favorite")
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: Theme.brand.accent
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
        }
        Row {
            anchors {
                right: parent.right
                rightMargin: 4
                verticalCenter: parent.verticalCenter
            }
            IconButton {
                objectName: "favoritesEditMode"
                enabled: !root.busy
                checked: root.board !== null && root.board.editMode
                label: checked ? "Done editing" : "Edit favorites"
                icon: checked ? "check" : "edit"
                onTap: function () {
                    root.board.toggleEditMode();
                }
            }
            IconButton {
                objectName: "favoritesView"
                enabled: !root.busy
                label: root.board && root.board.listView ? "Grid view" : "List view"
                icon: root.board && root.board.listView ? "grid_view" : "view_list"
                onTap: function () {
                    root.board.toggleView();
                }
            }
            IconButton {
                objectName: "favoritesMore"
                enabled: !root.busy
                label: "More"
                icon: "more_vert"
                onTap: function () {
                    moreMenu.open();
                }
            }
        }
    }

    Item {
        id: body
        visible: root.status === "shown"
        anchors {
            top: header.bottom
            left: parent.left
            right: parent.right
            bottom: parent.bottom
        }
        readonly property int tileCount: root.board ? root.board.tiles.count : 0
        readonly property var sizing: root.board ? root.board.grid(width, height, 1) : ({
                "columns": 3,
                "tileHeight": 104,
                "avatar": 40
            })
        readonly property bool editing: root.board !== null && root.board.editMode

        Text {
            objectName: "favoritesEmpty"
            anchors.centerIn: parent
            visible: body.tileCount === 0
            text: root.board ? root.board.emptyText : ""
            textFormat: Text.PlainText
            font.pixelSize: 15
            color: Theme.colors.textSecondary
        }

        ListView {
            id: list
            objectName: "favorites-list"
            anchors.fill: parent
            visible: root.board !== null && root.board.listView && body.tileCount > 0
            clip: true
            model: root.board ? root.board.tiles : null
            delegate: Rectangle {
                id: listTile
                // The favorite's fields, one role each; its contact id and
                // its lamp's text are read from the model, an item having an
                // id and a state of its own.
                required property var model
                required property string name
                required property string number
                required property string photo
                required property bool blf
                required property string lamp
                required property bool ringing
                objectName: "favorite-" + listTile.model.id
                width: list.width
                height: 72
                color: rowHover.hovered ? Theme.colors.hoverOverlay : "transparent"
                Accessible.role: Accessible.Button
                Accessible.name: listTile.name + ", " + listTile.number
                Accessible.onPressAction: root.board.tap(listTile.model.id)
                HoverHandler {
                    id: rowHover
                }
                TapHandler {
                    enabled: !root.busy
                    onTapped: root.board.tap(listTile.model.id)
                    onLongPressed: actionSheet.show(listTile.model.id, {
                            "name": listTile.name,
                            "number": listTile.number
                        })
                }
                ContactAvatar {
                    id: listAvatar
                    x: 16
                    anchors.verticalCenter: parent.verticalCenter
                    radius: 24
                    initialsFontSize: 17
                    name: listTile.name
                    number: listTile.number
                    image: listTile.photo
                    LampBadge {
                        visible: listTile.blf
                        lamp: listTile.lamp
                        x: parent.width - width + 3
                        y: parent.height - height + 2
                    }
                }
                Column {
                    anchors {
                        left: listAvatar.right
                        leftMargin: 12
                        right: trailing.left
                        rightMargin: 8
                        verticalCenter: parent.verticalCenter
                    }
                    Text {
                        width: parent.width
                        text: listTile.name
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        font.pixelSize: 15
                        color: Theme.colors.textPrimary
                    }
                    Text {
                        width: parent.width
                        text: listTile.blf ? listTile.number + " · " + listTile.model.state : listTile.number
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 13
                        color: Theme.colors.textSecondary
                    }
                }
                Row {
                    id: trailing
                    anchors {
                        right: parent.right
                        rightMargin: 8
                        verticalCenter: parent.verticalCenter
                    }
                    spacing: 4
                    PickupButton {
                        objectName: "favoritePickup"
                        visible: listTile.ringing && !body.editing
                        enabled: !root.busy
                        onTap: function () {
                            root.board.pickUp(listTile.model.id);
                        }
                    }
                    IconButton {
                        objectName: "favoriteActions"
                        enabled: !root.busy
                        label: "Favorite actions"
                        icon: "more_vert"
                        onTap: function () {
                            tileMenu.key = listTile.model.id;
                            tileMenu.popup();
                        }
                    }
                }
            }
        }

        GridView {
            id: grid
            objectName: "favorites-grid"
            anchors {
                fill: parent
                leftMargin: 8
                rightMargin: 8
                topMargin: 4
                bottomMargin: 4
            }
            visible: root.board !== null && !root.board.listView && body.tileCount > 0
            clip: true
            model: root.board ? root.board.tiles : null
            cellWidth: width / body.sizing.columns
            cellHeight: body.sizing.tileHeight + 6
            delegate: Item {
                id: gridTile
                // As the list's delegate: its id and lamp text by the model.
                required property var model
                required property string name
                required property string number
                required property string photo
                required property bool blf
                required property string lamp
                required property bool ringing
                width: grid.cellWidth
                height: grid.cellHeight
                Rectangle {
                    id: tile
                    objectName: "favorite-" + gridTile.model.id
                    anchors {
                        fill: parent
                        leftMargin: 2
                        rightMargin: 2
                        bottomMargin: 6
                    }
                    radius: 16
                    color: tileHover.hovered ? Theme.colors.hoverOverlay : Theme.colors.subtleFill
                    Accessible.role: Accessible.Button
                    Accessible.name: gridTile.name + ", " + gridTile.number
                    Accessible.onPressAction: root.board.tap(gridTile.model.id)
                    HoverHandler {
                        id: tileHover
                    }
                    TapHandler {
                        enabled: !root.busy
                        onTapped: root.board.tap(gridTile.model.id)
                        onLongPressed: actionSheet.show(gridTile.model.id, {
                                "name": gridTile.name,
                                "number": gridTile.number
                            })
                    }
                    Item {
                        id: avatarArea
                        anchors {
                            top: parent.top
                            topMargin: 4
                            left: parent.left
                            right: parent.right
                            bottom: nameText.top
                            bottomMargin: 3
                        }
                        ContactAvatar {
                            anchors.centerIn: parent
                            radius: body.sizing.avatar / 2
                            initialsFontSize: body.sizing.avatar * 0.35
                            name: gridTile.name
                            number: gridTile.number
                            image: gridTile.photo
                            LampBadge {
                                visible: gridTile.blf
                                lamp: gridTile.lamp
                                x: parent.width - width + 3
                                y: parent.height - height + 2
                            }
                        }
                    }
                    Text {
                        id: nameText
                        anchors {
                            left: parent.left
                            right: parent.right
                            leftMargin: 6
                            rightMargin: 6
                            bottom: bottomArea.top
                        }
                        horizontalAlignment: Text.AlignHCenter
                        text: gridTile.name
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        lineHeight: 1.15
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        color: Theme.colors.textPrimary
                        HoverHandler {
                            id: nameHover
                        }
                        ToolTip.visible: nameHover.hovered && nameText.truncated
                        ToolTip.text: gridTile.name
                    }
                    Item {
                        id: bottomArea
                        anchors {
                            left: parent.left
                            right: parent.right
                            bottom: parent.bottom
                            leftMargin: 4
                            rightMargin: 4
                        }
                        height: 36
                        AccessibleAction {
                            objectName: "favoriteActions"
                            visible: body.editing
                            enabled: !root.busy
                            anchors.centerIn: parent
                            width: editRow.implicitWidth + 12
                            height: 30
                            label: "Favorite actions"
                            onTap: function () {
                                tileMenu.key = gridTile.model.id;
                                tileMenu.popup();
                            }
                            Row {
                                id: editRow
                                anchors.centerIn: parent
                                spacing: 2
                                Icon {
                                    name: "edit"
                                    size: 14
                                    color: Theme.brand.accent
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                                Text {
                                    text: L10n.tr("Edit")
                                    textFormat: Text.PlainText
                                    font.pixelSize: 12
                                    color: Theme.brand.accent
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                                Icon {
                                    name: "expand_more"
                                    size: 14
                                    color: Theme.brand.accent
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                            }
                        }
                        PickupButton {
                            objectName: "favoritePickup"
                            visible: !body.editing && gridTile.ringing
                            enabled: !root.busy
                            compact: true
                            number: gridTile.number
                            anchors.verticalCenter: parent.verticalCenter
                            onTap: function () {
                                root.board.pickUp(gridTile.model.id);
                            }
                        }
                        Column {
                            visible: !body.editing && !gridTile.ringing
                            anchors.centerIn: parent
                            width: parent.width
                            Text {
                                width: parent.width
                                horizontalAlignment: Text.AlignHCenter
                                text: gridTile.number
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                lineHeight: 1.2
                                font.pixelSize: 12
                                color: Theme.colors.textSecondary
                            }
                            Text {
                                objectName: "favoriteState"
                                visible: gridTile.blf
                                width: parent.width
                                horizontalAlignment: Text.AlignHCenter
                                text: gridTile.model.state
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                lineHeight: 1.2
                                font.pixelSize: 12
                                color: Theme.colors.textSecondary
                            }
                        }
                    }
                }
            }
        }
    }
}
