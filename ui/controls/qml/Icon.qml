import QtQuick
import Quillon.Controls

// An icon of the icon font, named by meaning (the font's ligature names).
Text {
    property string name: ""
    property real size: 24
    text: name
    font.family: "Material Icons"
    font.pixelSize: size
    textFormat: Text.PlainText
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    Accessible.ignored: true
}
