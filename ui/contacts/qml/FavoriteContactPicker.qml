import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Shell
import Quillon.Theme

// The page on which the user picks the contact of a new favorite; a row
// asks for its number, and the page closes once one is chosen.
PageScaffold {
    id: page
    objectName: "FavoriteContactPicker"
    property int pageId: 0
    property var args: ({})
    required property FavoriteContactPickerState picker
    title: L10n.revision >= 0 ? L10n.tr("Choose contact") : ""

    Connections {
        target: page.picker
        function onCloseRequested() {
            if (page.navigator)
                page.navigator.pop(true);
        }
    }

    Column {
        id: header
        anchors {
            left: parent.left
            right: parent.right
            top: parent.top
            leftMargin: 16
            rightMargin: 16
        }
        spacing: 8
        SearchField {
            width: parent.width
            onSearch: function (text) {
                page.picker.setSearch(text);
            }
        }
        AccessibleAction {
            objectName: "retry"
            visible: page.picker.loadFailed
            width: parent.width
            height: visible ? 40 : 0
            label: "Unable to load contacts. Retry"
            onTap: function () {
                page.picker.load();
            }
            Row {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                Icon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "refresh"
                    size: 20
                    color: Theme.brand.accent
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: L10n.revision >= 0 ? L10n.tr("Unable to load contacts. Retry") : ""
                    textFormat: Text.PlainText
                    color: Theme.brand.accent
                    font.pixelSize: 14
                }
            }
        }
    }

    BusyIndicator {
        anchors.centerIn: parent
        running: page.picker.loading
        visible: running
    }

    EmptyState {
        objectName: "empty"
        anchors {
            centerIn: parent
        }
        width: parent.width - 32
        visible: page.picker.emptyText !== ""
        icon: "search"
        message: page.picker.emptyText
    }

    ListView {
        id: list
        objectName: "contacts"
        anchors {
            left: parent.left
            right: parent.right
            top: header.bottom
            bottom: parent.bottom
            topMargin: 8
        }
        clip: true
        visible: !page.picker.loading
        model: page.picker.rows
        delegate: Item {
            id: row
            required property string key
            required property string name
            // Its one number, or how many it has.
            required property string detail
            // The number the avatar looks the contact up by, and its photo.
            required property string number
            required property string image
            required property int index
            objectName: "contact" + index
            width: list.width
            height: 72
            Row {
                anchors {
                    left: parent.left
                    leftMargin: 16
                    verticalCenter: parent.verticalCenter
                }
                spacing: 12
                ContactAvatar {
                    anchors.verticalCenter: parent.verticalCenter
                    name: row.name
                    number: row.number
                    imageUrl: row.image
                    radius: 25
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    width: list.width - 120
                    Text {
                        width: parent.width
                        text: row.name
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 2
                        wrapMode: Text.Wrap
                        font.pixelSize: 15
                        color: Theme.colors.textPrimary
                    }
                    Text {
                        width: parent.width
                        text: row.detail
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 13
                        color: Theme.colors.textSecondary
                    }
                }
            }
            Icon {
                anchors {
                    right: parent.right
                    rightMargin: 12
                    verticalCenter: parent.verticalCenter
                }
                name: "chevron_right"
                color: Theme.colors.icon
            }
            AccessibleAction {
                anchors.fill: parent
                enabled: !page.picker.busy
                label: row.name
                onTap: function () {
                    page.picker.choose(row.key);
                }
            }
        }
    }
}
