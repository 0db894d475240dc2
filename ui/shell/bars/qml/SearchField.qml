import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Theme

// The list search box: "Search" inside the empty field (it never floats),
// a search glyph in front, the whole text to onSearch after every edit.
TextField {
    id: field
    objectName: "searchField"
    property var onSearch: null
    placeholderText: L10n.tr("Search")
    placeholderTextColor: Theme.colors.inputLabel
    color: Theme.colors.textPrimary
    selectByMouse: true
    leftPadding: 40
    font.pixelSize: 14
    Accessible.name: L10n.tr("Search")
    onTextEdited: {
        // Called through a local: the linter takes a var for a value.
        const search = onSearch;
        if (typeof search === "function")
            search(text);
    }
    background: Rectangle {
        implicitHeight: 40
        radius: 10
        color: Theme.colors.subtleFill
        border.color: field.activeFocus ? Theme.brand.accent : Theme.colors.outline
        Icon {
            anchors {
                left: parent.left
                leftMargin: 12
                verticalCenter: parent.verticalCenter
            }
            name: "search"
            size: 20
            color: Theme.colors.icon
        }
    }
}
