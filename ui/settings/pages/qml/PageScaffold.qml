import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Theme

// The frame of a settings page: a title bar (back button where the page
// needs one, an optional leading text button, one trailing action) over
// the body.
Rectangle {
    id: scaffold
    property string title: ""
    property var navigator: null
    // A text button at the leading end in place of the back button.
    property string leadingText: ""
    property bool leadingEnabled: true
    property var onLeading: null
    // Shown as the only trailing action of the title bar.
    property Item action: null
    default property alias body: content.data
    readonly property bool showBack: navigator !== null && leadingText === ""
        && (typeof desktopNavigation === "undefined" || !desktopNavigation || desktopNavigation.showBackButton)
    color: Theme.colors.background

    Item {
        id: bar
        width: parent.width; height: 56
        Row {
            id: leading
            x: 4; height: parent.height
            spacing: 4
            AccessibleAction {
                objectName: "pageBack"
                visible: scaffold.showBack
                width: 48; height: 48
                anchors.verticalCenter: parent.verticalCenter
                label: "Back"
                onTap: function() { scaffold.navigator.pop() }
                Icon { anchors.centerIn: parent; name: "arrow_back"; color: Theme.colors.icon }
            }
            Button {
                objectName: "pageLeading"
                visible: scaffold.leadingText !== ""
                anchors.verticalCenter: parent.verticalCenter
                flat: true
                enabled: scaffold.leadingEnabled
                text: L10n.revision >= 0 ? L10n.tr(scaffold.leadingText) : ""
                palette.windowText: Theme.brand.accent
                onClicked: if (typeof scaffold.onLeading === "function") scaffold.onLeading()
            }
        }
        Text {
            objectName: "pageTitle"
            anchors.left: leading.right; anchors.leftMargin: leading.width > 0 ? 8 : 12
            anchors.right: actionHolder.left; anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: scaffold.title; textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 20; font.weight: Font.DemiBold
            color: Theme.colors.textTitle
        }
        Item {
            id: actionHolder
            anchors.right: parent.right; anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            width: scaffold.action ? scaffold.action.width : 0
            height: scaffold.action ? scaffold.action.height : 0
            Component.onCompleted: if (scaffold.action) scaffold.action.parent = actionHolder
        }
    }
    Item {
        id: content
        anchors.top: bar.bottom; anchors.bottom: parent.bottom
        width: parent.width
    }
}
