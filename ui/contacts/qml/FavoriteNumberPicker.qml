import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Shell
import Quillon.Theme

// The page on which the user picks the one number a favorite calls: the
// contact's name, then its numbers; a tap closes the page with that row.
PageScaffold {
    id: page
    objectName: "FavoriteNumberPicker"
    property int pageId: 0
    property var args: ({})
    required property FavoriteNumberPickerState picker
    title: picker.title

    ListView {
        id: list
        objectName: "numbers"
        anchors.fill: parent
        clip: true
        model: page.picker.rows
        header: Text {
            objectName: "contactName"
            width: list.width
            leftPadding: 16
            rightPadding: 16
            topPadding: 12
            bottomPadding: 12
            text: page.picker.name
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font.pixelSize: 17
            font.weight: Font.DemiBold
            color: Theme.colors.textPrimary
        }
        delegate: Item {
            id: row
            required property string number
            // Its label's text.
            required property string label
            required property int index
            objectName: "number" + index
            width: list.width
            height: 64
            Icon {
                id: phone
                anchors {
                    left: parent.left
                    leftMargin: 16
                    verticalCenter: parent.verticalCenter
                }
                name: "phone"
                color: Theme.brand.accent
            }
            Column {
                anchors {
                    left: phone.right
                    leftMargin: 16
                    right: parent.right
                    rightMargin: 16
                    verticalCenter: parent.verticalCenter
                }
                Text {
                    width: parent.width
                    text: row.number
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 15
                    color: Theme.colors.textPrimary
                }
                Text {
                    width: parent.width
                    text: row.label
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 13
                    color: Theme.colors.textSecondary
                }
            }
            Rectangle {
                anchors {
                    left: parent.left
                    right: parent.right
                    bottom: parent.bottom
                    leftMargin: 56
                }
                height: 1
                color: Theme.colors.divider
            }
            AccessibleAction {
                anchors.fill: parent
                label: row.number + ", " + row.label
                onTap: function () {
                    if (page.navigator)
                        page.navigator.pop(row.index);
                }
            }
        }
    }
}
