import QtQuick
import Quillon.Desktop

// Shows a component's view with a navigation scope as its context property
// `desktopNavigation`, made anew when the component or the scope changes.
Item {
    id: view
    property Component component: null
    required property DesktopNavigationScope scope
    property Item item: null
    property bool completed: false
    implicitHeight: item ? item.implicitHeight : 0

    function rebuild() {
        if (!completed)
            return;
        if (item) {
            item.destroy();
            item = null;
        }
        if (!component)
            return;
        const made = scope.instantiate(component, {}, view);
        if (!made)
            return;
        // Anchored as the item it is (to the linter the scope makes a QObject).
        item = made;
        item.anchors.fill = view;
    }
    onComponentChanged: rebuild()
    onScopeChanged: rebuild()
    Component.onCompleted: {
        completed = true;
        rebuild();
    }
}
