import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Theme

// A call error that needs the user's attention (no microphone, no camera).
Rectangle {
    id: page
    objectName: "callErrorDialog"
    property var navigator: null
    property int pageId: 0
    property var args: ({})
    color: Qt.rgba(0, 0, 0, 0.4)
    MouseArea { anchors.fill: parent }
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
            Text { width: parent.width; text: page.args.title || ""; textFormat: Text.PlainText; wrapMode: Text.Wrap; font.pixelSize: 18; font.weight: Font.DemiBold; color: Theme.colors.textTitle }
            Text { width: parent.width; text: page.args.text || ""; textFormat: Text.PlainText; wrapMode: Text.Wrap; font.pixelSize: 14; color: Theme.colors.textPrimary }
            AccessibleAction {
                anchors.right: parent.right
                width: 64; height: 36
                label: "OK"
                onTap: function() { page.navigator.pop() }
                Text { anchors.centerIn: parent; text: L10n.tr("OK"); textFormat: Text.PlainText; color: Theme.brand.accent; font.pixelSize: 14; font.weight: Font.DemiBold }
            }
        }
    }
}
