import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Wallboard

// The content of the call quality dialog: a section per party or
// participant, each a list of measurements.
Column {
    id: root
    objectName: "callQualityDialog"
    // Null while its dialog is closed: the content is made once, with the
    // dialog, and shows each quality reply in turn.
    property CallQualityDialogState dialog: null
    width: 500
    spacing: 16
    Text {
        visible: root.dialog !== null && root.dialog.emptyText !== ""
        width: parent.width
        wrapMode: Text.Wrap
        text: root.dialog ? root.dialog.emptyText : ""
        textFormat: Text.PlainText
        font.pixelSize: 14
        color: ControlColors.textSecondary
    }
    Repeater {
        model: root.dialog ? root.dialog.sections : null
        delegate: Column {
            id: section
            // Absent where the record is of neither party nor participant.
            required property var title
            required property var lines
            required property string empty
            required property string note
            width: root.width
            spacing: 6
            Text {
                visible: section.title !== undefined
                width: parent.width
                wrapMode: Text.Wrap
                text: section.title !== undefined ? section.title : ""
                textFormat: Text.PlainText
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: ControlColors.textPrimary
            }
            Text {
                visible: section.empty !== ""
                width: parent.width
                wrapMode: Text.Wrap
                text: section.empty
                textFormat: Text.PlainText
                font.pixelSize: 14
                color: ControlColors.textSecondary
            }
            Repeater {
                model: section.lines
                delegate: Item {
                    id: line
                    // A plain list of {label, value}.
                    required property var modelData
                    width: root.width
                    height: Math.max(label.implicitHeight, value.implicitHeight) + 6
                    Text {
                        id: label
                        width: parent.width * 0.62
                        wrapMode: Text.Wrap
                        text: line.modelData.label
                        textFormat: Text.PlainText
                        font.pixelSize: 14
                        color: ControlColors.textPrimary
                    }
                    TextEdit {
                        id: value
                        anchors.right: parent.right
                        width: parent.width * 0.36
                        horizontalAlignment: Text.AlignRight
                        readOnly: true
                        selectByMouse: true
                        text: line.modelData.value
                        textFormat: TextEdit.PlainText
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        color: ControlColors.textPrimary
                    }
                }
            }
            Text {
                visible: section.note !== ""
                width: parent.width
                wrapMode: Text.Wrap
                text: section.note
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: ControlColors.textSecondary
            }
        }
    }
}
