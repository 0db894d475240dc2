import QtQuick
import Quillon.Controls
import Quillon.L10n
import Quillon.Theme

// A modal dialog over the call screen: a scrim, a card with the title, the
// content and the actions along its end. A press on the scrim dismisses it.
Rectangle {
    id: frame
    property string title: ""
    property var onDismiss: null
    default property alias content: body.data
    property alias actions: actionRow.data
    property real cardWidth: 340
    visible: false
    anchors.fill: parent
    z: 20
    color: Qt.rgba(0, 0, 0, 0.4)
    // The callback is called through a local: the linter takes a call of a
    // var property for a call of an unknown method.
    function requestDismiss() {
        const dismissed = frame.onDismiss;
        if (typeof dismissed === "function")
            dismissed();
    }
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        onClicked: frame.requestDismiss()
        onWheel: function (wheel) {
            wheel.accepted = true;
        }
    }
    Keys.onEscapePressed: frame.requestDismiss()
    Rectangle {
        id: card
        objectName: frame.objectName + "Card"
        anchors.centerIn: parent
        width: Math.min(frame.cardWidth, parent.width - 32)
        height: Math.min(column.implicitHeight + 40, parent.height - 32)
        radius: 12
        color: Theme.colors.surface
        PointerShield {
        }
        Column {
            id: column
            x: 20
            y: 20
            width: parent.width - 40
            spacing: 16
            Text {
                width: parent.width
                wrapMode: Text.Wrap
                text: L10n.tr(frame.title)
                textFormat: Text.PlainText
                font.pixelSize: 18
                font.weight: Font.DemiBold
                color: Theme.colors.textTitle
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Column {
                id: body
                width: parent.width
                spacing: 12
            }
            Row {
                id: actionRow
                anchors.right: parent.right
                spacing: 8
            }
        }
    }
}
