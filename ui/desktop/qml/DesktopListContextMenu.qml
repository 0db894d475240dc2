import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.Shell
import Quillon.Theme

// A list row with its context menu. The state (DesktopListContextMenuState)
// decides when and where the menu opens and what it holds; this draws it.
Item {
    id: root
    // None for a row without a menu (a compact list's).
    property DesktopListContextMenuState menuState: null
    default property alias content: body.data
    readonly property alias menu: menu

    implicitWidth: body.children.length > 0 ? body.children[0].implicitWidth : 0
    implicitHeight: body.children.length > 0 ? body.children[0].implicitHeight : 0
    activeFocusOnTab: true

    Item {
        id: body
        anchors.fill: parent
    }

    TapHandler {
        id: secondary
        acceptedButtons: Qt.RightButton
        onTapped: if (root.menuState)
            root.menuState.secondaryClick(point.position.x, point.position.y)
    }
    TapHandler {
        id: press
        acceptedButtons: Qt.LeftButton
        enabled: root.menuState !== null && root.menuState.openOnLongPress
        onLongPressed: root.menuState.longPress(point.position.x, point.position.y)
    }
    // Keys of the row and of what is inside it reach here unless taken.
    Keys.onPressed: function (event) {
        if (root.menuState)
            event.accepted = root.menuState.keyPressed(event.key, event.modifiers, event.isAutoRepeat);
    }

    // The state this row shows; a state the row no longer shows is off screen.
    property DesktopListContextMenuState shownState: null
    function follow(next) {
        if (shownState && shownState !== next)
            shownState.onScreen = false;
        shownState = next;
        if (next)
            next.onScreen = true;
    }
    onMenuStateChanged: follow(menuState)
    Component.onCompleted: follow(menuState)
    Component.onDestruction: {
        follow(null);
        menu.close();
        clearMenu(menu);
    }

    // Menu items and submenus are made here and freed here: a menu does not
    // own what it is given, nor the items it makes for submenus.
    function clearMenu(target) {
        while (target.count > 0) {
            if (target.menuAt(0)) {
                // takeMenu frees the item the menu made for it.
                const sub = target.takeMenu(0);
                clearMenu(sub);
                sub.destroy();
            } else {
                const item = target.takeItem(0);
                if (item)
                    item.destroy();
            }
        }
    }
    function fill(target, entries) {
        for (const e of entries) {
            if (e.children.length > 0) {
                const sub = subMenuComponent.createObject(root, {
                        "title": e.label
                    });
                fill(sub, e.children);
                target.addMenu(sub);
            } else {
                target.addItem(itemComponent.createObject(root, {
                            "text": e.label,
                            "path": e.path,
                            "enabled": e.enabled,
                            "destructive": e.destructive
                        }));
            }
        }
    }
    function rebuild() {
        menu.close();
        clearMenu(menu);
        fill(menu, menuState ? menuState.entries : []);
    }

    Connections {
        target: root.menuState
        function onEntriesChanged() {
            root.rebuild();
        }
        function onOpenRequested(x, y) {
            menu.popup(x, y);
        }
    }

    ThemedMenu {
        id: menu
        objectName: "listContextMenu"
    }

    // Menus in the theme's colours, light or dark.
    component ThemedMenu: AppMenu {
        delegate: subMenuItem
    }

    // The label as plain text: entries may carry names from outside.
    component PlainLabel: Text {
        required property MenuItem owner
        // The owner's own flag, handed in: a MenuItem has none.
        property bool destructive: false
        leftPadding: owner.indicator && owner.checkable ? owner.indicator.width + owner.spacing : 0
        rightPadding: owner.arrow && owner.subMenu ? owner.arrow.width + owner.spacing : 0
        text: owner.text
        textFormat: Text.PlainText
        font: owner.font
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
        color: !owner.enabled ? ControlColors.iconDisabled : destructive ? Theme.scheme.error : ControlColors.textPrimary
    }
    Component {
        id: itemComponent
        MenuItem {
            id: item
            objectName: "listMenuItem"
            property string path: ""
            property bool destructive: false
            Accessible.name: text
            contentItem: PlainLabel {
                owner: item
                destructive: item.destructive
            }
            onTriggered: root.menuState.choose(path)
        }
    }
    Component {
        id: subMenuItem
        MenuItem {
            id: opener
            objectName: "listSubMenuItem"
            text: subMenu ? subMenu.title : ""
            Accessible.name: text
            contentItem: PlainLabel {
                owner: opener
            }
            // A glyph, not the style's image: nothing for the pixmap cache to keep.
            arrow: Text {
                x: opener.mirrored ? opener.leftPadding : opener.width - width - opener.rightPadding
                y: opener.topPadding + (opener.availableHeight - height) / 2
                text: "›"
                font.pixelSize: 18
                color: ControlColors.textSecondary
            }
        }
    }
    Component {
        id: subMenuComponent
        ThemedMenu {
            objectName: "listContextSubMenu"
        }
    }
}
