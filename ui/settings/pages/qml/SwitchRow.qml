import QtQuick
import Quillon.Controls

// A settings row with a switch: the title, the value and the change handler
// (given the new value); without a handler the switch is shown disabled.
EdgeToEdgeSwitchTile {
    horizontalPadding: 16
    x: horizontalPadding
    width: parent ? parent.width - 2 * horizontalPadding : 300
}
