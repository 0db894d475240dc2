import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Theme

// A labelled single-line field of the onboarding forms.
Column {
    id: field
    property string label: ""
    property bool masked: false
    property alias text: input.text
    property alias input: input
    signal submitted()
    spacing: 6
    Text {
        text: field.label; textFormat: Text.PlainText
        font.pixelSize: 13; color: ControlColors.textSecondary
    }
    TextField {
        id: input
        objectName: field.objectName + "Input"
        width: field.width
        echoMode: field.masked ? TextInput.Password : TextInput.Normal
        passwordCharacter: "•"
        // No autocorrection, capitals or smart punctuation in IDs and secrets.
        inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase | (field.masked ? Qt.ImhSensitiveData : 0)
        selectByMouse: true
        color: Theme.colors.textPrimary
        font.pixelSize: 15
        Accessible.name: field.label
        onAccepted: field.submitted()
        background: Rectangle {
            implicitHeight: 44
            radius: 10
            color: Theme.colors.subtleFill
            border.color: input.activeFocus ? Theme.brand.accent : Theme.colors.outline
            border.width: input.activeFocus ? 2 : 1
        }
    }
}
