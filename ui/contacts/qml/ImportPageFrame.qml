import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.Theme

// The frame of the two contact import pages: the title bar, with a back
// button where the workspace wants one and that does nothing while `busy`,
// over one scrolling column at most 640 wide.
Rectangle {
    id: frame
    property string title: ""
    property var navigator: null
    property bool busy: false
    // What the back arrow does in place of a plain pop, when set.
    property var backAction: null
    default property alias body: column.data
    readonly property bool backShown: navigator !== null && navigator !== undefined &&
        (typeof desktopNavigation === "undefined" || !desktopNavigation || desktopNavigation.showBackButton)
    color: Theme.colors.background

    Rectangle {
        id: bar
        objectName: "pageTitleBar"
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 56
        color: Theme.colors.background
        AccessibleAction {
            id: back
            objectName: "pageBackButton"
            anchors { left: parent.left; leftMargin: 8; verticalCenter: parent.verticalCenter }
            visible: frame.backShown
            enabled: !frame.busy
            width: 40; height: 40
            label: "Back"
            onTap: function() { if (frame.backAction) frame.backAction(); else frame.navigator.pop(false) }
            Icon {
                anchors.centerIn: parent
                name: "arrow_back"
                color: back.enabled ? Theme.colors.icon : Theme.colors.iconDisabled
            }
        }
        Text {
            objectName: "pageTitle"
            anchors {
                left: back.visible ? back.right : parent.left
                leftMargin: back.visible ? 8 : 16
                right: parent.right; rightMargin: 16
                verticalCenter: parent.verticalCenter
            }
            text: frame.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: Theme.sizes.barTitleSize
            font.weight: Theme.sizes.barTitleWeight
            color: Theme.colors.textTitle
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
    }
    Flickable {
        id: flick
        objectName: "importScroll"
        anchors { left: parent.left; right: parent.right; top: bar.bottom; bottom: parent.bottom }
        contentHeight: column.height + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        Column {
            id: column
            width: Math.min(640, flick.width - 32)
            x: (flick.width - width) / 2
            y: 8
            spacing: 12
        }
    }
}
