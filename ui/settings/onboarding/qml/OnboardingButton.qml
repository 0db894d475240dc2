import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.Theme

// The brand-styled button of the onboarding pages; a small white spinner
// takes the label's place while `running`.
Button {
    id: button
    property bool running: false
    readonly property var look: Theme.buttonStyle("brand", enabled, pressed, hovered, visualFocus)
    implicitHeight: 50
    Accessible.name: text
    contentItem: Item {
        // The label's size (its first child): an id inside the deferred
        // content item would make it immediate.
        implicitWidth: children[0].implicitWidth
        implicitHeight: children[0].implicitHeight
        Text {
            anchors.centerIn: parent
            visible: !button.running
            text: button.text
            textFormat: Text.PlainText
            color: button.look.foreground
            font.pixelSize: 15
            font.weight: Font.DemiBold
        }
        BusyIndicator {
            anchors.centerIn: parent
            visible: button.running
            running: visible
            width: 20
            height: 20
            palette.dark: "white"
        }
    }
    background: Rectangle {
        implicitWidth: 160
        radius: button.look.radius !== undefined ? button.look.radius : 12
        color: button.look.background
    }
}
