import QtQuick
import QtQuick.Controls
import Quillon.Controls

// A menu in the theme's colours, light or dark, kept a little inside the
// window's edges however near one it is opened.
Menu {
    margins: 8
    palette.window: ControlColors.background
    palette.dark: ControlColors.outline
    palette.active.windowText: ControlColors.textPrimary
    palette.inactive.windowText: ControlColors.textPrimary
    palette.disabled.windowText: ControlColors.iconDisabled
    palette.highlightedText: ControlColors.textPrimary
    palette.light: Qt.rgba(ControlColors.textPrimary.r, ControlColors.textPrimary.g, ControlColors.textPrimary.b, 0.08)
    palette.midlight: Qt.rgba(ControlColors.textPrimary.r, ControlColors.textPrimary.g, ControlColors.textPrimary.b, 0.14)
}
