import QtQuick
import Quillon.Controls

// A label on a fully rounded background in its tone's colour.
Rectangle {
    id: root
    enum Tone { Success, Pending, Danger, Neutral }
    property string label: ""
    property int tone: StatusPill.Tone.Neutral
    readonly property color toneColor: tone === StatusPill.Tone.Success ? ControlColors.success
        : tone === StatusPill.Tone.Pending ? ControlColors.warning
        : tone === StatusPill.Tone.Danger ? ControlColors.danger : ControlColors.textSecondary
    implicitWidth: caption.implicitWidth + 20
    implicitHeight: 24
    radius: height / 2
    color: Qt.rgba(toneColor.r, toneColor.g, toneColor.b, 0.15)
    Text {
        id: caption
        anchors.centerIn: parent
        text: root.label
        textFormat: Text.PlainText
        font.pixelSize: 12
        font.weight: Font.DemiBold
        color: root.tone === StatusPill.Tone.Success ? ControlColors.successText
             : root.tone === StatusPill.Tone.Danger ? ControlColors.dangerText : root.toneColor
    }
}
