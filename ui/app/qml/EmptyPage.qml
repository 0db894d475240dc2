import QtQuick
import Quillon.Controls

// Shown while the first snapshot loads.
Rectangle { objectName: "EmptyPage"; color: ControlColors.background }
