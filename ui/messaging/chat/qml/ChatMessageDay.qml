import QtQuick
import Quillon.Chat
import Quillon.L10n
import Quillon.Theme

// The day separator before the first message of a calendar day.
Item {
    id: root
    objectName: "chatMessageDay"
    property date date
    width: parent ? parent.width : implicitWidth
    implicitWidth: chip.width
    implicitHeight: chip.height + 24

    Rectangle {
        id: chip
        anchors.centerIn: parent
        width: label.implicitWidth + 24
        height: label.implicitHeight + 8
        radius: height / 2
        color: Theme.colors.subtleFill
        Text {
            id: label
            objectName: "chatMessageDayText"
            anchors.centerIn: parent
            // L10n.revision: the text follows a change of language.
            text: (L10n.revision, ChatTexts.day(root.date))
            textFormat: Text.PlainText
            font.pixelSize: 12; font.bold: true
            color: Theme.colors.textSecondary
        }
    }
}
