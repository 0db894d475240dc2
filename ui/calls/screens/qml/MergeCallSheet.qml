import QtQuick
import Quillon.Controls
import Quillon.L10n
import Quillon.Shell
import Quillon.Theme

// "Select call to merge": a modal sheet along the foot, one row per call
// that may join; closing it without a choice merges nothing.
Item {
    id: sheet
    objectName: "mergeCallSheet"
    required property ActiveCallScreenState screen
    anchors.fill: parent
    visible: false
    z: 8
    function open() {
        visible = true;
        forceActiveFocus();
    }
    function choose(id) {
        visible = false;
        screen.chooseMerge(id);
    }
    Keys.onEscapePressed: choose("")
    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.32)
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            onClicked: sheet.choose("")
            onWheel: function (wheel) {
                wheel.accepted = true;
            }
        }
    }
    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: rows.height + 24
        radius: 16
        color: Theme.colors.background
        border.color: Theme.colors.divider
        PointerShield {
        }
        Column {
            id: rows
            y: 12
            width: parent.width
            Text {
                x: 24
                height: 48
                verticalAlignment: Text.AlignVCenter
                text: L10n.tr("Select call to merge")
                textFormat: Text.PlainText
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: Theme.colors.textTitle
            }
            Repeater {
                model: sheet.screen.mergeChoices
                AccessibleAction {
                    id: choice
                    required property string callId
                    required property string title
                    objectName: "merge-call-" + choice.callId
                    width: rows.width
                    height: 52
                    label: choice.title
                    onTap: function () {
                        sheet.choose(choice.callId);
                    }
                    Row {
                        x: 24
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 16
                        Icon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: "call_merge"
                            color: Theme.brand.accent
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            width: rows.width - 88
                            text: choice.title
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: 15
                            color: Theme.colors.textPrimary
                        }
                    }
                }
            }
        }
    }
}
