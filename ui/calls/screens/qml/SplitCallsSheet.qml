import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Shell
import Quillon.Theme

// "Split calls": a modal sheet that follows the conference while it is
// open; a row splits its call off, its trailing button ends that call.
Item {
    id: sheet
    objectName: "splitCallsSheet"
    required property ActiveCallScreenState screen
    anchors.fill: parent
    visible: false
    z: 8
    readonly property KeyedListModel rows: screen.splitRows
    function open() {
        visible = true;
        forceActiveFocus();
    }
    function choose(id) {
        visible = false;
        screen.chooseSplit(id);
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
        height: body.height + 24
        radius: 16
        color: Theme.colors.background
        border.color: Theme.colors.divider
        PointerShield {
        }
        Column {
            id: body
            y: 8
            width: parent.width
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 32
                height: 4
                radius: 2
                color: Theme.colors.outline
            }
            Column {
                x: 24
                topPadding: 12
                bottomPadding: 8
                Text {
                    text: L10n.tr("Split calls")
                    textFormat: Text.PlainText
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    color: Theme.colors.textTitle
                }
                Text {
                    text: L10n.tr("Select a call to remove from the conference")
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    color: Theme.colors.textSecondary
                }
            }
            Text {
                objectName: "noCallsToSplit"
                visible: sheet.rows.count === 0
                x: 24
                height: 48
                verticalAlignment: Text.AlignVCenter
                text: L10n.tr("No calls to split")
                textFormat: Text.PlainText
                font.pixelSize: 15
                color: Theme.colors.textPrimary
            }
            Repeater {
                model: sheet.rows
                Item {
                    id: row
                    required property string key
                    required property string callId
                    required property string title
                    required property string subtitle
                    required property bool busy
                    objectName: row.key
                    width: body.width
                    height: 60
                    AccessibleAction {
                        objectName: "split-row-" + row.callId
                        anchors.fill: parent
                        label: row.title
                        onTap: function () {
                            sheet.choose(row.callId);
                        }
                        Icon {
                            x: 24
                            anchors.verticalCenter: parent.verticalCenter
                            name: "call_split"
                            color: Theme.brand.accent
                        }
                        Column {
                            x: 64
                            anchors.verticalCenter: parent.verticalCenter
                            width: parent.width - 64 - 64
                            Text {
                                width: parent.width
                                text: row.title
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: 15
                                color: Theme.colors.textPrimary
                            }
                            Text {
                                width: parent.width
                                visible: text !== ""
                                text: row.subtitle
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: 13
                                color: Theme.colors.textSecondary
                            }
                        }
                    }
                    AccessibleAction {
                        objectName: "split-end-" + row.callId
                        anchors.right: parent.right
                        anchors.rightMargin: 16
                        anchors.verticalCenter: parent.verticalCenter
                        width: 40
                        height: 40
                        label: "End call"
                        enabled: !row.busy
                        onTap: function () {
                            sheet.screen.conferenceLeg("end", row.callId);
                        }
                        Icon {
                            anchors.centerIn: parent
                            name: "call_end"
                            color: Theme.status.danger
                            opacity: parent.enabled ? 1 : 0.38
                        }
                        HoverHandler {
                            id: endHover
                        }
                        ToolTip.visible: endHover.hovered
                        ToolTip.text: L10n.tr("End call")
                    }
                }
            }
        }
    }
}
