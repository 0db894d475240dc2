import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.Desktop

// A page stack view driven by a C++ PageStack: named routes whose pages are
// loaded from their "qml" URL, awaited results, pops and removals. With a
// scope, its pages reach it as `desktopNavigation`.
StackView {
    id: stack
    property var navigator: null
    property DesktopNavigationScope scope: null
    property Component firstPage: null
    property bool animatedPush: true
    // The route of the page on top ("" for the first page).
    readonly property string topRoute: routeOf(currentItem)
    // A routed page's id and route (none on the first page), read untyped:
    // to the linter a stack's item is a bare Item.
    function pageIdOf(page) {
        return page ? page.pageId : undefined;
    }
    function routeOf(page) {
        return page && page.route !== undefined ? page.route : "";
    }
    initialItem: firstPage
    // Pages fade in easing out and leave easing in.
    pushEnter: Transition {
        NumberAnimation {
            property: "opacity"
            from: 0
            to: 1
            duration: stack.animatedPush ? 300 : 0
            easing.type: Easing.Bezier
            easing.bezierCurve: [0, 0, 0.58, 1, 1, 1]
        }
    }
    pushExit: Transition {
        NumberAnimation {
            property: "opacity"
            from: 1
            to: 1
            duration: stack.animatedPush ? 300 : 0
        }
    }
    popEnter: Transition {
        NumberAnimation {
            property: "opacity"
            from: 1
            to: 1
            duration: 200
        }
    }
    popExit: Transition {
        NumberAnimation {
            property: "opacity"
            from: 1
            to: 0
            duration: 200
            easing.type: Easing.Bezier
            easing.bezierCurve: [0.42, 0, 1, 1, 1, 1]
        }
    }
    onDepthChanged: if (navigator)
        navigator.setDepth(depth)
    // Pages asked to leave while others stood above them: each goes as soon
    // as it is on top again.
    property var removalsWhenOnTop: []
    onCurrentItemChanged: {
        // Called through a local: the linter takes Qt.callLater for a value.
        const later = Qt.callLater;
        later(stack.removeUncovered);
    }
    function removeUncovered() {
        while (stack.depth > 1 && removalsWhenOnTop.indexOf(stack.pageIdOf(stack.currentItem)) >= 0) {
            removalsWhenOnTop.splice(removalsWhenOnTop.indexOf(stack.pageIdOf(stack.currentItem)), 1);
            stack.pop(StackView.Immediate);
        }
    }

    // What a page is made with: the stack, its id and the route's
    // properties, and those the route names in `required` as properties of
    // the page's own (a page's required properties are set as it is made).
    function initialProperties(id, properties) {
        const made = {
            "navigator": stack.navigator,
            "pageId": id,
            "args": properties
        };
        const required = properties.required || [];
        for (let i = 0; i < required.length; ++i)
            made[required[i]] = properties[required[i]];
        return made;
    }

    Component {
        id: routedPage
        Loader {
            property int pageId: 0
            property string route: ""
            property var result: undefined
            // Made through the scope: the stack does not own it.
            property bool scoped: false
            focus: true
            // The page goes before its close is told: whoever made its
            // state may delete it then, and the page must not outlive it.
            StackView.onRemoved: {
                active = false;
                stack.navigator.pageClosed(pageId, result);
                if (scoped)
                    destroy();
            }
            // Arrow keys stop at the page's edges instead of leaving it.
            Keys.onPressed: function (event) {
                if (event.key === Qt.Key_Left || event.key === Qt.Key_Right || event.key === Qt.Key_Up || event.key === Qt.Key_Down)
                    event.accepted = true;
            }
            PointerShield {
            }
        }
    }
    Connections {
        target: stack.navigator
        function onPushRequested(id, route, properties, animated) {
            stack.animatedPush = animated;
            const made = stack.scope ? stack.scope.instantiate(routedPage, {
                    "pageId": id,
                    "route": route,
                    "scoped": true
                }, stack) : null;
            const page = made ? stack.push(made, {}, animated ? StackView.PushTransition : StackView.Immediate) : stack.push(routedPage, {
                    "pageId": id,
                    "route": route
                }, animated ? StackView.PushTransition : StackView.Immediate);
            page.setSource(properties.qml, stack.initialProperties(id, properties));
            // The page on top takes the keys: a field left below it (the
            // Phone tab's number) no longer types unseen.
            stack.forceActiveFocus(Qt.OtherFocusReason);
        }
        function onPopRequested(result) {
            if (stack.depth > 1) {
                stack.currentItem.result = result;
                stack.pop();
            }
        }
        function onPopToFirstRequested() {
            while (stack.depth > 1)
                stack.pop(null, StackView.Immediate);
        }
        function onPopUntilRequested(route) {
            while (stack.depth > 1 && stack.routeOf(stack.currentItem) !== route)
                stack.pop(StackView.Immediate);
        }
        function onRemoveRequested(id) {
            if (stack.depth > 1 && stack.pageIdOf(stack.currentItem) === id)
                return stack.pop();
            stack.removalsWhenOnTop.push(id);
        }
        // The pages above go at once, then the page itself.
        function onCloseFromRequested(id) {
            for (let i = stack.depth - 1; i > 0; --i) {
                const item = stack.get(i, StackView.DontLoad);
                if (!item || item.pageId !== id)
                    continue;
                while (stack.depth - 1 > i)
                    stack.pop(StackView.Immediate);
                stack.pop();
                return;
            }
        }
    }
    Component.onCompleted: if (navigator)
        navigator.attach()
}
