import QtQuick
import Quillon.Controls

// A settings row with a switch; without a change handler the switch is off limits.
EdgeToEdgeSwitchTile {
    horizontalPadding: 16
}
