import QtQuick

// Shows a component's view with a navigation scope as its context property
// `desktopNavigation`, made anew when the component or the scope changes.
Item {
    id: view
    property Component component: null
    property QtObject scope: null
    property Item item: null
    property bool completed: false
    implicitHeight: item ? item.implicitHeight : 0

    function rebuild() {
        if (!completed) return
        if (item) {
            item.destroy()
            item = null
        }
        if (!component || !scope) return
        const made = scope.instantiate(component, {}, view)
        if (!made) return
        made.anchors.fill = view
        item = made
    }
    onComponentChanged: rebuild()
    onScopeChanged: rebuild()
    Component.onCompleted: {
        completed = true
        rebuild()
    }
}
