import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Theme

// The title bar of a hosted chat page: a back button where the desktop
// navigation shows one, an optional leading item, the title and actions.
Rectangle {
    id: bar
    property var navigator: null
    property string title: ""
    property Component leading: null
    default property alias actions: actionRow.data
    // Replaces the plain back button (for instance "Back to members").
    property var onBack: null
    property bool backEnabled: true
    readonly property bool backShown: navigator !== null &&
        (typeof desktopNavigation === "undefined" || !desktopNavigation || desktopNavigation.showBackButton)
    width: parent ? parent.width : 0
    height: 56
    color: Theme.colors.barBackground
    Row {
        id: titleRow
        // Without a back button the avatar or title keeps clear of the pane's edge.
        x: bar.backShown ? 4 : 12
        height: parent.height
        spacing: 12
        AccessibleAction {
            objectName: "hostedBack"
            width: 40; height: 40
            anchors.verticalCenter: parent.verticalCenter
            visible: bar.backShown
            enabled: bar.backEnabled
            label: "Back"
            onTap: function() { if (bar.onBack) bar.onBack(); else bar.navigator.pop() }
            Icon { anchors.centerIn: parent; name: "arrow_back"; color: parent.enabled ? Theme.colors.icon : Theme.colors.iconDisabled }
        }
        Loader {
            anchors.verticalCenter: parent.verticalCenter
            sourceComponent: bar.leading
            active: bar.leading !== null
        }
        Text {
            objectName: "hostedPageTitle"
            anchors.verticalCenter: parent.verticalCenter
            // What the row leaves of the bar beside the actions.
            width: Math.max(0, bar.width - titleRow.x - x - actionRow.width - 12)
            text: bar.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: 18
            font.weight: Font.DemiBold
            color: Theme.colors.textTitle
        }
    }
    Row {
        id: actionRow
        anchors.right: parent.right; anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4
    }
    Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Theme.colors.divider }
}
