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
    leftPadding: 20
    rightPadding: 20
    Accessible.name: text
    // Its own component: an id inside a deferred property would make it immediate.
    contentItem: ButtonLabel {
        text: button.text
        color: button.look.foreground
        running: button.running
    }
    background: Rectangle {
        implicitWidth: 120
        radius: button.look.radius !== undefined ? button.look.radius : Theme.buttonRadius
        color: button.look.background
    }

    component ButtonLabel: Item {
        id: content
        property string text: ""
        property color color
        property bool running: false
        implicitWidth: Math.max(label.implicitWidth, 20)
        implicitHeight: label.implicitHeight
        Text {
            id: label
            anchors.centerIn: parent
            visible: !content.running
            text: content.text
            textFormat: Text.PlainText
            color: content.color
            font.pixelSize: 14
            font.weight: Font.DemiBold
        }
        BusyIndicator {
            objectName: "buttonSpinner"
            anchors.centerIn: parent
            visible: content.running
            running: visible
            width: 20
            height: 20
        }
    }
}
