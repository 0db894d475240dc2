import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.Theme

// A button in the brand style of the settings pages; a 20-point spinner
// takes the label's place while `running`.
Button {
    id: button
    property bool running: false
    readonly property var look: Theme.buttonStyle("brand", enabled, pressed, hovered, visualFocus)
    implicitHeight: 40
    leftPadding: 20; rightPadding: 20
    Accessible.name: text
    contentItem: Item {
        implicitWidth: Math.max(label.implicitWidth, 20)
        implicitHeight: label.implicitHeight
        Text {
            id: label
            anchors.centerIn: parent
            visible: !button.running
            text: button.text; textFormat: Text.PlainText
            color: button.look.foreground
            font.pixelSize: 14; font.weight: Font.DemiBold
        }
        BusyIndicator {
            objectName: "buttonSpinner"
            anchors.centerIn: parent
            visible: button.running
            running: visible
            width: 20; height: 20
        }
    }
    background: Rectangle {
        implicitWidth: 120
        radius: button.look.radius !== undefined ? button.look.radius : Theme.buttonRadius
        color: button.look.background
    }
}
