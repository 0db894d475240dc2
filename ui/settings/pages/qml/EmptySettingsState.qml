import QtQuick
import Quillon.Controls
import Quillon.L10n
import Quillon.Theme

// A centred icon in the muted colour over a caption.
Column {
    id: empty
    property string icon: "info"
    property string text: ""
    spacing: 8
    width: parent ? parent.width : 300
    Icon { anchors.horizontalCenter: parent.horizontalCenter; name: empty.icon; size: 40; color: Theme.colors.emptyStateIcon }
    Text {
        width: parent.width; horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap
        text: empty.text; textFormat: Text.PlainText
        font.pixelSize: 13; color: Theme.colors.textSecondary
    }
}
