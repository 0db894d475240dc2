import QtQuick
import Quillon.Controls
import Quillon.L10n
import Quillon.Shell
import Quillon.Theme

// One circular key: its label over its letters line. "0" appends "+" on a
// long press (also as an accessibility action of its own).
AccessibleAction {
    id: key
    objectName: "dialKey" + (keyText === "*" ? "Star" : keyText === "#" ? "Hash" : keyText)
    property string keyText: ""
    property string letters: ""
    required property DialerScreenState dialer
    // Follows the app's language (L10n.revision changes with it).
    readonly property string accessibleLabel: (L10n.revision, dialer.keyLabel(keyText))
    function press() {
        dialer.append(keyText);
    }
    function longPress() {
        dialer.append("+");
    }
    width: 76
    height: 76
    label: accessibleLabel
    onTap: function () {
        key.press();
    }
    onLongPress: keyText === "0" ? function () {
        key.longPress();
    } : null
    Rectangle {
        width: key.width
        height: key.height
        radius: width / 2
        color: Theme.dark ? Qt.rgba(1, 1, 1, 0.07) : Theme.colors.subtleFill
        Column {
            anchors.centerIn: parent
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: key.keyText
                textFormat: Text.PlainText
                font.pixelSize: 28
                font.weight: Font.Medium
                color: Theme.colors.textPrimary
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: key.letters
                textFormat: Text.PlainText
                font.pixelSize: 11
                font.letterSpacing: 1.2
                color: Theme.colors.textSubtle
                height: 14
            }
        }
    }
}
