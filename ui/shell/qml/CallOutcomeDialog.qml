import QtQuick
import Quillon.Controls
import Quillon.L10n
import Quillon.Theme

// The hosted call outcome prompt: a tap outside does not close it and the
// back action is refused; the calls UI brings its form.
Rectangle {
    id: page
    objectName: "callOutcomeDialog"
    property var navigator: null
    property int pageId: 0
    property var args: ({})
    color: Qt.rgba(0, 0, 0, 0.4)
    MouseArea { anchors.fill: parent }
    Keys.onBackPressed: function(event) { event.accepted = true }
    Rectangle {
        anchors.centerIn: parent
        width: Math.min(360, parent.width - 32)
        height: body.implicitHeight + 40
        radius: 12
        color: Theme.colors.surface
        Column {
            id: body
            x: 20; y: 20; width: parent.width - 40
            spacing: 12
            Text { width: parent.width; text: L10n.tr("Call outcome"); textFormat: Text.PlainText; font.pixelSize: 18; font.weight: Font.DemiBold; color: Theme.colors.textTitle }
            Text { width: parent.width; text: page.args.number || ""; textFormat: Text.PlainText; font.pixelSize: 14; color: Theme.colors.textSecondary }
            AccessibleAction {
                anchors.right: parent.right
                width: 72; height: 36
                label: "Done"
                onTap: function() { if (shellHost.current) shellHost.current.outcomeDone() }
                Text { anchors.centerIn: parent; text: L10n.tr("Done"); textFormat: Text.PlainText; color: Theme.brand.accent; font.pixelSize: 14; font.weight: Font.DemiBold }
            }
        }
    }
}
