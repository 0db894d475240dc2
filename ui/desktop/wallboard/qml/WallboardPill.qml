import QtQuick

// A pill-shaped label: white text on the pill's colour.
Rectangle {
    property string label: ""
    property color tone: "#64748B"
    implicitWidth: caption.implicitWidth + 16
    implicitHeight: caption.implicitHeight + 6
    radius: 12
    color: tone
    Text {
        id: caption
        anchors.centerIn: parent
        text: parent.label
        textFormat: Text.PlainText
        color: "white"
        font.pixelSize: 11
        font.weight: Font.DemiBold
    }
}
