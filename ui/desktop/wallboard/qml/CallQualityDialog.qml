import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n

// The content of the call quality dialog: a section per party or
// participant, each a list of measurements.
Column {
    id: root
    objectName: "callQualityDialog"
    property var dialog: null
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
            width: root.width
            spacing: 6
            Text {
                visible: modelData.title !== undefined
                width: parent.width; wrapMode: Text.Wrap
                text: modelData.title !== undefined ? modelData.title : ""
                textFormat: Text.PlainText
                font.pixelSize: 15; font.weight: Font.DemiBold
                color: ControlColors.textPrimary
            }
            Text {
                visible: modelData.empty !== ""
                width: parent.width; wrapMode: Text.Wrap
                text: modelData.empty
                textFormat: Text.PlainText
                font.pixelSize: 14
                color: ControlColors.textSecondary
            }
            Repeater {
                model: modelData.lines
                delegate: Item {
                    width: root.width
                    height: Math.max(label.implicitHeight, value.implicitHeight) + 6
                    Text {
                        id: label
                        width: parent.width * 0.62
                        wrapMode: Text.Wrap
                        text: modelData.label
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
                        text: modelData.value
                        textFormat: TextEdit.PlainText
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        color: ControlColors.textPrimary
                    }
                }
            }
            Text {
                visible: modelData.note !== ""
                width: parent.width; wrapMode: Text.Wrap
                text: modelData.note
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: ControlColors.textSecondary
            }
        }
    }
}
