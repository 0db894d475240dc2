import QtQuick
import Quillon.Controls
import Quillon.Theme

// A settings page's empty state: the icon in the muted colour over the text
// in the caption style, centred.
Column {
    id: empty
    property string icon: "info"
    property string text: ""
    spacing: 12
    width: parent ? Math.min(parent.width - 48, 360) : 300
    Icon {
        objectName: "emptyIcon"
        anchors.horizontalCenter: parent.horizontalCenter
        name: empty.icon; size: 48
        color: Theme.colors.emptyStateIcon
    }
    Text {
        objectName: "emptyText"
        width: empty.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: empty.text
        textFormat: Text.PlainText
        font.pixelSize: 13
        color: Theme.colors.textSecondary
    }
}
