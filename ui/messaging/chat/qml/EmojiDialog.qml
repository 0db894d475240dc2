import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillon.Chat
import Quillon.Controls
import Quillon.L10n
import Quillon.Theme

// The emoji dialog: the picker with its categories and recent emoji, a
// search, a one-line preview of the message and a backspace. It edits the
// composer field it is given.
Popup {
    id: dialog
    objectName: "emojiDialog"
    // The composer field; the dialog never replaces it.
    property Item field: null
    // The field's selection when the dialog opened, then the caret after
    // each edit.
    property int selectionStart: -1
    property int selectionEnd: -1
    readonly property alias dialogState: dialogState
    readonly property bool picking: dialogState.query === ""
    readonly property real emojiSize: 26
    readonly property real categoryBarHeight: 50

    modal: true
    padding: 0
    clip: true
    width: dialogState.dialogWidth(parent ? parent.width : 0)
    height: Math.min(layout.implicitHeight, (parent ? parent.height : 0) - 24)
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? Math.max(12, (parent.height - height) / 2) : 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    background: Rectangle {
        color: Theme.colors.background
        radius: 16
    }

    EmojiDialogState {
        id: dialogState
    }

    // Puts the emoji at the field's caret, replacing a selection.
    function _insertEmoji(emoji) {
        if (!field)
            return;
        const edit = dialogState.insertEmoji(field.text, selectionStart, selectionEnd, emoji);
        _apply(edit);
    }
    function _apply(edit) {
        field.text = edit.text;
        field.cursorPosition = edit.caret;
        selectionStart = selectionEnd = edit.caret;
    }
    function _choose(emoji) {
        _insertEmoji(emoji);
        dialogState.record(emoji);
    }
    // What a cell shows: the emoji font's own sequences have no variation
    // selectors (the text inserted keeps them).
    function _glyphs(emoji) {
        return emoji.replace(/\uFE0F/g, "");
    }
    function _showTones(anchorItem, emoji, variants) {
        const drawn = dialogState.drawnTones(variants);
        if (drawn.length > 0)
            tones.show(anchorItem, emoji, drawn);
    }

    contentItem: ColumnLayout {
        id: layout
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 8
            Layout.topMargin: 8
            Text {
                text: L10n.tr("Emojis")
                textFormat: Text.PlainText
                font.pixelSize: Theme.sizes.dialogTitleSize
                font.weight: Theme.sizes.dialogTitleWeight
                color: Theme.colors.textTitle
                Layout.fillWidth: true
            }
            Button {
                id: done
                objectName: "emojiDone"
                flat: true
                text: L10n.tr("Done")
                Accessible.name: text
                contentItem: Text {
                    text: done.text
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: Theme.brand.brand
                }
                background: Rectangle {
                    radius: 8
                    color: done.hovered ? Theme.colors.hoverOverlay : "transparent"
                }
                onClicked: dialog.close()
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 8
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 40
                radius: 8
                color: "transparent"
                border.color: Theme.colors.outline
                Text {
                    objectName: "emojiPreview"
                    anchors {
                        fill: parent
                        leftMargin: 12
                        rightMargin: 12
                    }
                    verticalAlignment: Text.AlignVCenter
                    text: dialog.field && dialog.field.text !== "" ? dialog.field.text : L10n.tr("Choose an emoji")
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.family: Theme.fontFamily
                    font.pixelSize: 15
                    color: dialog.field && dialog.field.text !== "" ? Theme.colors.textPrimary : Theme.colors.inputLabel
                }
            }
            DraftBackspace {
                host: dialog
                field: dialog.field
            }
        }

        SearchField {
            id: search
            objectName: "emojiSearch"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            onTextChanged: dialogState.searchTextChanged(text)
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.colors.divider
        }

        Item {
            objectName: "emojiContent"
            Layout.fillWidth: true
            // Fixed, so that the picker and the results take the same room.
            implicitHeight: dialogState.contentHeight(dialog.width, dialog.picking)
            Layout.preferredHeight: implicitHeight

            Item {
                id: picker
                objectName: "emojiPicker"
                anchors.fill: parent
                visible: dialog.picking
                CategoryTabBar {
                    id: tabs
                    host: dialog
                    width: parent.width
                    pages: pageView
                }
                ListView {
                    id: pageView
                    objectName: "emojiPages"
                    anchors {
                        top: tabs.bottom
                        left: parent.left
                        right: parent.right
                        bottom: parent.bottom
                    }
                    orientation: ListView.Horizontal
                    snapMode: ListView.SnapOneItem
                    highlightRangeMode: ListView.StrictlyEnforceRange
                    highlightMoveDuration: 0
                    boundsBehavior: Flickable.StopAtBounds
                    clip: true
                    model: dialogState.categories
                    currentIndex: 1  // smileys
                    Component.onCompleted: positionViewAtIndex(currentIndex, ListView.Beginning)
                    delegate: Item {
                        id: page
                        required property int index
                        required property var emojis
                        width: pageView.width
                        height: pageView.height
                        EmojiGrid {
                            host: dialog
                            anchors.fill: parent
                            emojis: page.index === 0 ? dialogState.recents : page.emojis
                        }
                        Text {
                            objectName: "emojiNoRecents"
                            visible: page.index === 0 && dialogState.recents.length === 0
                            anchors.centerIn: parent
                            text: L10n.tr("No Recents")
                            textFormat: Text.PlainText
                            color: Theme.colors.textSecondary
                        }
                    }
                }
            }

            // The search results for the query in force.
            Item {
                objectName: "emojiSearchResults"
                anchors.fill: parent
                visible: !dialog.picking
                EmojiGrid {
                    host: dialog
                    anchors.fill: parent
                    emojis: dialogState.results
                }
                Text {
                    objectName: "emojiNoResults"
                    visible: dialogState.results.length === 0
                    anchors.centerIn: parent
                    text: L10n.tr("No results")
                    textFormat: Text.PlainText
                    color: Theme.colors.textSecondary
                }
            }
        }
    }

    // Eight square columns with 8 pixels of padding; emojis are texts or
    // maps of `emoji` and `variants`.
    component EmojiGrid: GridView {
        id: grid
        objectName: "emojiGrid"
        property var host: null
        property var emojis: []
        leftMargin: 8
        rightMargin: 8
        topMargin: 8
        bottomMargin: 8
        readonly property real cell: (width - 16) / 8
        cellWidth: cell
        cellHeight: cell
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: emojis
        delegate: Component {
            Item {
                id: cellItem
                objectName: "emojiCell"
                required property var modelData
                readonly property string emoji: typeof modelData === "string" ? modelData : modelData.emoji
                readonly property var variants: typeof modelData === "string" ? [] : modelData.variants
                width: grid.cell
                height: grid.cell
                Accessible.role: Accessible.Button
                Accessible.name: emoji
                Rectangle {
                    anchors.fill: parent
                    radius: 6
                    color: Theme.colors.hoverOverlay
                    visible: cellMouse.containsMouse
                }
                Text {
                    anchors.centerIn: parent
                    text: grid.host._glyphs(cellItem.emoji)
                    textFormat: Text.PlainText
                    font.family: "Noto Color Emoji"
                    font.pixelSize: Math.min(grid.host.emojiSize, grid.cell)
                }
                // A mark for the emoji that come in skin tones.
                Rectangle {
                    visible: cellItem.variants.length > 0
                    width: 4
                    height: 4
                    radius: 2
                    anchors {
                        right: parent.right
                        bottom: parent.bottom
                        margins: 3
                    }
                    color: Theme.colors.textSecondary
                }
                MouseArea {
                    id: cellMouse
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: grid.host._choose(cellItem.emoji)
                    onPressAndHold: if (cellItem.variants.length > 0)
                        grid.host._showTones(cellItem, cellItem.emoji, cellItem.variants)
                }
            }
        }
    }

    // The skin-tone chooser of one emoji.
    Popup {
        id: tones
        objectName: "emojiTones"
        property var choices: []
        padding: 4
        background: Rectangle {
            color: Theme.scheme.surfaceContainerHigh
            radius: 8
            border.color: Theme.colors.divider
        }
        function show(anchorItem, emoji, variants) {
            choices = [emoji].concat(variants);
            const p = anchorItem.mapToItem(dialog.contentItem, 0, 0);
            x = Math.max(0, Math.min(p.x - 2 * 36, dialog.width - 6 * 36 - 8));
            y = Math.max(0, p.y - 44);
            open();
        }
        contentItem: Row {
            Repeater {
                model: tones.choices
                delegate: Item {
                    required property string modelData
                    width: 36
                    height: 36
                    Text {
                        anchors.centerIn: parent
                        text: dialog._glyphs(parent.modelData)
                        textFormat: Text.PlainText
                        font.family: "Noto Color Emoji"
                        font.pixelSize: dialog.emojiSize
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: {
                            tones.close();
                            dialog._choose(parent.modelData);
                        }
                    }
                }
            }
        }
    }

    // The picker's category bar: a tab per category in a scrolling row.
    component CategoryTabBar: Rectangle {
        id: bar
        objectName: "emojiCategoryBar"
        property var host: null
        property ListView pages: null
        readonly property real tabWidth: width / 8
        readonly property var icons: ["access_time", "emoji_emotions", "pets", "fastfood", "directions_run", "location_city", "emoji_objects", "emoji_symbols", "flag"]
        height: bar.host.categoryBarHeight + 14
        color: Theme.colors.background
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Theme.colors.divider
        }

        Flickable {
            id: strip
            anchors {
                left: parent.left
                right: parent.right
                top: parent.top
            }
            height: bar.host.categoryBarHeight + 13
            contentWidth: tabRow.width + 16
            contentHeight: height
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            ScrollBar.horizontal: ScrollBar {
                policy: ScrollBar.AlwaysOn
            }
            Row {
                id: tabRow
                x: 8
                Repeater {
                    model: bar.pages ? bar.pages.count : 0
                    delegate: Component {
                        CategoryTab {
                            required property int index
                            width: bar.tabWidth
                            height: bar.host.categoryBarHeight
                            icon: bar.icons[Math.min(index, 8)]
                            selected: bar.pages.currentIndex === index
                            onActivated: {
                                bar.pages.positionViewAtIndex(index, ListView.Beginning);
                                bar.pages.currentIndex = index;
                            }
                        }
                    }
                }
            }
            NumberAnimation {
                id: follow
                target: strip
                property: "contentX"
                duration: 200
                easing.type: Easing.OutCubic
            }
        }
        // The selected tab stays in view.
        Connections {
            target: bar.pages
            function onCurrentIndexChanged() {
                if (bar.tabWidth <= 0 || strip.width <= 0)
                    return;
                follow.stop();
                follow.to = Math.max(0, Math.min(bar.pages.currentIndex * bar.tabWidth, strip.contentWidth - strip.width));
                follow.start();
            }
        }
    }

    // A round 40 by 40 category button.
    component CategoryTab: Item {
        id: tab
        objectName: "emojiCategoryTab"
        property string icon: ""
        property bool selected: false
        signal activated
        Accessible.role: Accessible.PageTab
        Accessible.name: icon
        activeFocusOnTab: true
        Keys.onSpacePressed: activated()
        Rectangle {
            anchors.centerIn: parent
            width: 40
            height: 40
            radius: 20
            color: tab.selected ? Qt.rgba(Theme.brand.brand.r, Theme.brand.brand.g, Theme.brand.brand.b, 0.16) : "transparent"
            Behavior on color  {
                ColorAnimation {
                    duration: 150
                }
            }
            Rectangle {
                anchors.fill: parent
                radius: 20
                color: Qt.rgba(Theme.brand.brand.r, Theme.brand.brand.g, Theme.brand.brand.b, 0.08)
                visible: tabMouse.containsMouse || tab.activeFocus
            }
            Icon {
                anchors.centerIn: parent
                name: tab.icon
                size: 24
                color: tab.selected ? Theme.brand.brand : Theme.colors.tabIcon
            }
        }
        MouseArea {
            id: tabMouse
            anchors.fill: parent
            hoverEnabled: true
            onClicked: tab.activated()
        }
    }

    // Deletes one user-perceived character of the message; held, one every 80 ms.
    component DraftBackspace: ToolButton {
        id: back
        objectName: "draftBackspace"
        property var host: null
        property Item field: null
        readonly property bool hasText: field !== null && field.text.length > 0
        enabled: hasText || repeat.running
        Accessible.name: L10n.tr("Backspace")
        ToolTip.visible: hovered
        ToolTip.text: L10n.tr("Backspace")
        contentItem: Icon {
            name: "backspace"
            color: back.enabled ? Theme.brand.brand : Theme.colors.iconDisabled
        }
        background: Rectangle {
            implicitWidth: 40
            implicitHeight: 40
            radius: 20
            color: back.hovered ? Theme.colors.hoverOverlay : "transparent"
        }
        function _deleteOne() {
            if (!field)
                return;
            const edit = host.dialogState.deleteOne(field.text, host.selectionStart);
            if (edit)
                host._apply(edit);
        }
        onClicked: _deleteOne()
        onPressAndHold: if (hasText)
            repeat.start()
        onReleased: repeat.stop()
        onCanceled: repeat.stop()
        Timer {
            id: repeat
            objectName: "draftBackspaceRepeat"
            interval: 80
            repeat: true
            onTriggered: back._deleteOne()
        }
    }
}
