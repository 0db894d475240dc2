import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Theme

// A screen of another part of the UI that this build does not have yet:
// its title, and a back button when it was pushed as a page and needs one.
Rectangle {
    id: page
    objectName: title
    property var navigator: null
    property int pageId: 0
    property var args: ({})
    // A pushed placeholder takes its name, and the heading it shows, from its arguments.
    property string title: args && args.title ? args.title : ""
    property string heading: args && args.heading ? args.heading : title.replace(/Screen$/, "")
    property string message: "This screen is not part of this build yet."
    color: Theme.colors.background
    Row {
        id: bar
        x: 8; y: 8
        spacing: 8
        // Beside the list in two panes the page needs no way back.
        visible: page.navigator !== null &&
                 (typeof desktopNavigation === "undefined" || !desktopNavigation || desktopNavigation.showBackButton)
        AccessibleAction {
            width: 40; height: 40
            label: "Back"
            onTap: function() { page.navigator.pop() }
            Icon { anchors.centerIn: parent; name: "arrow_back"; color: Theme.colors.icon }
        }
    }
    Column {
        anchors.centerIn: parent
        width: parent.width - 48
        spacing: 10
        Text { width: parent.width; horizontalAlignment: Text.AlignHCenter; text: L10n.tr(page.heading); textFormat: Text.PlainText; font.pixelSize: 20; font.weight: Font.DemiBold; color: Theme.colors.textTitle }
        Text { width: parent.width; horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap; text: L10n.tr(page.message); textFormat: Text.PlainText; font.pixelSize: 14; color: Theme.colors.textSecondary }
    }
}
