import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Quillon.Controls

// The tooltip every control shares (the attached ToolTip) in the theme's
// colours, as popup menus are drawn, beside what it describes (below it, or
// above it where the window ends first, never over it) and only once the
// pointer rests. Made once per engine; the style's own box and text are
// recoloured, not replaced.
Item {
    id: look
    // The attached tooltip is the templates' type; the style's ToolTip
    // derives from it.
    readonly property T.ToolTip tip: ToolTip.toolTip
    readonly property int gap: 6
    // Shown only once the pointer rests: passing over a row of controls
    // raises no boxes over their neighbours.
    property Transition restingEnter: Transition {
        SequentialAnimation {
            PropertyAction {
                property: "opacity"
                value: 0
            }
            PauseAnimation {
                duration: 500
            }
            NumberAnimation {
                property: "opacity"
                to: 1
                duration: 120
            }
        }
    }

    function rootOf(item) {
        let at = item;
        while (at.parent)
            at = at.parent;
        return at;
    }
    function placeY() {
        const p = tip.parent;
        if (!p)
            return 0;
        const root = rootOf(p);
        const bottom = p.mapToItem(root, 0, p.height).y;
        const fitsBelow = bottom + gap + tip.implicitHeight <= root.height - tip.bottomMargin;
        const fitsAbove = bottom - p.height - gap - tip.implicitHeight >= tip.topMargin;
        return fitsBelow || !fitsAbove ? p.height + gap : -tip.implicitHeight - gap;
    }

    Component.onCompleted: {
        if (!tip)
            return;
        if (tip.background) {
            tip.background.color = Qt.binding(function () {
                    return ControlColors.background;
                });
            tip.background.border.color = Qt.binding(function () {
                    return ControlColors.outline;
                });
            tip.background.radius = 6;
        }
        if (tip.contentItem) {
            tip.contentItem.color = Qt.binding(function () {
                    return ControlColors.textPrimary;
                });
            tip.contentItem.textFormat = Text.PlainText;
        }
        tip.leftPadding = 8;
        tip.rightPadding = 8;
        tip.topPadding = 5;
        tip.bottomPadding = 5;
        tip.y = Qt.binding(placeY);
        tip.enter = restingEnter;
    }
}
