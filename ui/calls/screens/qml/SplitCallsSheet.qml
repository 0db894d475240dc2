import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Theme

// "Split calls": a modal sheet that follows the conference while it is
// open; a row splits its call off, its trailing button ends that call.
Item {
    id: sheet
    objectName: "splitCallsSheet"
    property QtObject screen: null
    anchors.fill: parent
    visible: false
    z: 8
    readonly property var rows: screen ? screen.splitRows : null
    function open() { visible = true; forceActiveFocus() }
    function choose(id) { visible = false; if (screen) screen.chooseSplit(id) }
    Keys.onEscapePressed: choose("")
    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.32)
        MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons; onClicked: sheet.choose(""); onWheel: function(wheel) { wheel.accepted = true } }
    }
    Rectangle {
        anchors.left: parent.left; anchors.right: parent.right; anchors.bottom: parent.bottom
        height: body.height + 24
        radius: 16
        color: Theme.colors.background
        border.color: Theme.colors.divider
        PointerShield {}
        Column {
            id: body
            y: 8; width: parent.width
            Rectangle { anchors.horizontalCenter: parent.horizontalCenter; width: 32; height: 4; radius: 2; color: Theme.colors.outline }
            Column {
                x: 24; topPadding: 12; bottomPadding: 8
                Text { text: L10n.tr("Split calls"); textFormat: Text.PlainText; font.pixelSize: 16; font.weight: Font.DemiBold; color: Theme.colors.textTitle }
                Text { text: L10n.tr("Select a call to remove from the conference"); textFormat: Text.PlainText; font.pixelSize: 13; color: Theme.colors.textSecondary }
            }
            Text {
                objectName: "noCallsToSplit"
                visible: !sheet.rows || sheet.rows.count === 0
                x: 24; height: 48; verticalAlignment: Text.AlignVCenter
                text: L10n.tr("No calls to split"); textFormat: Text.PlainText; font.pixelSize: 15; color: Theme.colors.textPrimary
            }
            Repeater {
                model: sheet.rows
                Item {
                    objectName: modelData.key
                    width: body.width; height: 60
                    AccessibleAction {
                        objectName: "split-row-" + modelData.callId
                        anchors.fill: parent
                        label: modelData.title
                        onTap: function() { sheet.choose(modelData.callId) }
                        Icon { x: 24; anchors.verticalCenter: parent.verticalCenter; name: "call_split"; color: Theme.brand.accent }
                        Column {
                            x: 64; anchors.verticalCenter: parent.verticalCenter; width: parent.width - 64 - 64
                            Text { width: parent.width; text: modelData.title; textFormat: Text.PlainText; elide: Text.ElideRight; font.pixelSize: 15; color: Theme.colors.textPrimary }
                            Text { width: parent.width; visible: text !== ""; text: modelData.subtitle; textFormat: Text.PlainText; elide: Text.ElideRight; font.pixelSize: 13; color: Theme.colors.textSecondary }
                        }
                    }
                    AccessibleAction {
                        objectName: "split-end-" + modelData.callId
                        anchors.right: parent.right; anchors.rightMargin: 16; anchors.verticalCenter: parent.verticalCenter
                        width: 40; height: 40
                        label: "End call"
                        enabled: !modelData.busy
                        onTap: function() { sheet.screen.conferenceLeg("end", modelData.callId) }
                        Icon { anchors.centerIn: parent; name: "call_end"; color: Theme.status.danger; opacity: parent.enabled ? 1 : 0.38 }
                        HoverHandler { id: endHover }
                        ToolTip.visible: endHover.hovered
                        ToolTip.text: L10n.tr("End call")
                    }
                }
            }
        }
    }
}
