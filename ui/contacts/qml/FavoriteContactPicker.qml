import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Theme

// The page on which the user picks the contact of a new favorite.
Rectangle {
    id: page
    objectName: "FavoriteContactPicker"
    property QtObject picker: null
    // The row tapped; the page that opened the picker asks for the number.
    signal contactChosen(int index)
    color: Theme.colors.background

    Column {
        id: header
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 16 }
        spacing: 12
        Text {
            width: parent.width
            text: L10n.tr("Choose contact")
            textFormat: Text.PlainText
            font.pixelSize: 20
            font.weight: Font.DemiBold
            color: Theme.colors.textTitle
        }
        SearchField {
            width: parent.width
            onSearch: function(text) { if (page.picker) page.picker.setSearch(text) }
        }
        Text {
            objectName: "retry"
            visible: page.picker !== null && page.picker.loadFailed
            text: L10n.tr("Unable to load contacts. Retry")
            textFormat: Text.PlainText
            color: Theme.brand.accent
            font.pixelSize: 14
            MouseArea { anchors.fill: parent; onClicked: page.picker.load() }
        }
    }

    BusyIndicator {
        anchors.centerIn: parent
        running: page.picker !== null && page.picker.loading
        visible: running
    }

    EmptyState {
        objectName: "empty"
        anchors { centerIn: parent }
        width: parent.width - 32
        visible: page.picker !== null && page.picker.emptyText !== ""
        icon: "search"
        message: page.picker ? page.picker.emptyText : ""
    }

    ListView {
        id: list
        objectName: "contacts"
        anchors { left: parent.left; right: parent.right; top: header.bottom; bottom: parent.bottom; topMargin: 8 }
        clip: true
        model: page.picker ? page.picker.rows : []
        delegate: Item {
            width: list.width
            height: 72
            Row {
                anchors { left: parent.left; leftMargin: 16; verticalCenter: parent.verticalCenter }
                spacing: 12
                ContactAvatar {
                    anchors.verticalCenter: parent.verticalCenter
                    name: modelData.name
                    number: modelData.number
                    radius: 25
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    width: list.width - 120
                    Text {
                        width: parent.width
                        text: modelData.name
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 2
                        wrapMode: Text.Wrap
                        font.pixelSize: 15
                        color: Theme.colors.textPrimary
                    }
                    Text {
                        width: parent.width
                        text: modelData.detail
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 13
                        color: Theme.colors.textSecondary
                    }
                }
            }
            Text {
                anchors { right: parent.right; rightMargin: 16; verticalCenter: parent.verticalCenter }
                text: "\u203A"
                font.pixelSize: 22
                color: Theme.colors.textSecondary
            }
            MouseArea {
                anchors.fill: parent
                enabled: page.picker !== null && !page.picker.busy
                onClicked: page.contactChosen(index)
            }
        }
    }
}
