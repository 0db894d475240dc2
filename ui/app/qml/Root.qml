import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Theme

// The main window's root: the page stack with the home page the root state
// chooses, the confirmation dialog and the snack bars.
Item {
    id: root
    objectName: "startupRoot"
    readonly property string homeKey: startup.page + "/" + startup.shellGeneration

    Rectangle {
        anchors.fill: parent
        color: ControlColors.background
    }

    StackView {
        id: stack
        objectName: "pageStack"
        anchors.fill: parent
        property bool animatedPush: true
        initialItem: homeComponent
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
        onDepthChanged: pageStack.setDepth(depth)
        // Pages asked to leave while others stood above them: each goes as
        // soon as it is on top again.
        property var removalsWhenOnTop: []
        // Qt.callLater and the pages' ids are read through locals: the
        // linter takes the one for a property and the stack's items for
        // bare Items.
        onCurrentItemChanged: {
            const later = Qt.callLater;
            later(stack.removeUncovered);
        }
        function removeUncovered() {
            while (depth > 1) {
                const top = currentItem;
                const at = removalsWhenOnTop.indexOf(top.pageId);
                if (at < 0)
                    return;
                removalsWhenOnTop.splice(at, 1);
                pop(StackView.Immediate);
            }
        }
    }

    Component {
        id: homeComponent
        Loader {
            id: home
            objectName: "home"
            property string key: root.homeKey
            // The shell is keyed by its generation: a new key builds a fresh shell.
            onKeyChanged: {
                sourceComponent = null;
                sourceComponent = pageFor(startup.page);
            }
            sourceComponent: pageFor(startup.page)
            function pageFor(page) {
                return page === "loadError" ? loadErrorPage : page === "signIn" ? signInPage : page === "permissions" ? permissionsPage : page === "shell" ? shellPage : emptyPage;
            }
        }
    }
    Component {
        id: emptyPage
        EmptyPage {
        }
    }
    Component {
        id: loadErrorPage
        LoadErrorPage {
        }
    }
    Component {
        id: signInPage
        ProviderSignInScreen {
            signIn: startup.makeSignInState("", false)
            onCompleted: root.signedIn()
        }
    }
    Component {
        id: permissionsPage
        InitialPermissionsScreen {
            permissions: startup.makePermissionsState()
        }
    }
    Component {
        id: shellPage
        // The dialer shell when the entry gave one, else the placeholder.
        Loader {
            objectName: "shellLoader"
            anchors.fill: parent
            source: shellHost.url !== "" ? shellHost.url : "ShellPlaceholder.qml"
        }
    }

    Component {
        id: routedPage
        Loader {
            property int pageId: 0
            property string route: ""
            property var pageProperties: ({})
            property var result: undefined
            // The page goes before its close is told: whoever made its
            // state may delete it then, and the page must not outlive it.
            StackView.onRemoved: {
                active = false;
                pageStack.pageClosed(pageId, result);
            }
            PointerShield {
            }
        }
    }

    // Dialog pages ("overlay" set) lie over the page stack, which stays visible below.
    Item {
        id: overlays
        objectName: "overlays"
        anchors.fill: parent
        z: 900
    }
    Component {
        id: overlayPage
        Loader {
            anchors.fill: parent
            property int pageId: 0
            PointerShield {
            }
        }
    }
    // Provisioned: leave onboarding and drop every page above the first.
    function signedIn() {
        startup.handleProvisioned();
        pageStack.popToFirst();
    }
    // Out of the overlays at once: destroy() takes effect only later.
    function closeOverlay(o, result) {
        const id = o.pageId;
        o.parent = null;
        o.destroy();
        pageStack.pageClosed(id, result);
    }
    function topOverlay() {
        return overlays.children.length > 0 ? overlays.children[overlays.children.length - 1] : null;
    }

    // What a page is made with: the stack, its id and the route's
    // properties, and those the route names in `required` as properties of
    // the page's own (a page's required properties are set as it is made).
    function initialProperties(id, properties) {
        const made = {
            "navigator": pageStack,
            "pageId": id,
            "args": properties
        };
        const required = properties.required || [];
        for (let i = 0; i < required.length; ++i)
            made[required[i]] = properties[required[i]];
        return made;
    }

    Connections {
        target: pageStack
        function onPushRequested(id, route, properties, animated) {
            if (properties.overlay) {
                const o = overlayPage.createObject(overlays, {
                        "pageId": id
                    });
                o.setSource(properties.qml, root.initialProperties(id, properties));
                return;
            }
            stack.animatedPush = animated;
            const page = stack.push(routedPage, {
                    "pageId": id,
                    "route": route,
                    "pageProperties": properties
                });
            if (properties.qml) {
                page.setSource(properties.qml, root.initialProperties(id, properties));
            } else if (route === "/sign-in") {
                page.setSource("ProviderSignInScreen.qml", {
                        "signIn": startup.makeSignInState(properties.setupLink, true)
                    });
                page.item.completed.connect(root.signedIn);
                page.item.closeRequested.connect(function (result) {
                        if (stack.currentItem === page) {
                            page.result = result;
                            stack.pop();
                        }
                    });
            }
        }
        function onPopRequested(result) {
            if (root.topOverlay())
                return root.closeOverlay(root.topOverlay(), result);
            if (stack.depth > 1) {
                stack.currentItem.result = result;
                stack.pop();
            }
        }
        function onPopToFirstRequested() {
            while (root.topOverlay())
                root.closeOverlay(root.topOverlay(), undefined);
            while (stack.depth > 1)
                stack.pop(null, StackView.Immediate);
        }
        function onRemoveRequested(id) {
            for (let i = overlays.children.length - 1; i >= 0; --i) {
                if (overlays.children[i].pageId === id)
                    return root.closeOverlay(overlays.children[i], undefined);
            }
            if (stack.depth > 1 && stack.currentItem.pageId === id)
                return stack.pop();
            stack.removalsWhenOnTop.push(id);
        }
        // The dialog pages and pages above go at once, then the page itself.
        function onCloseFromRequested(id) {
            for (let i = overlays.children.length - 1; i >= 0; --i) {
                if (overlays.children[i].pageId !== id)
                    continue;
                while (root.topOverlay() !== overlays.children[i])
                    root.closeOverlay(root.topOverlay(), undefined);
                return root.closeOverlay(overlays.children[i], undefined);
            }
            for (let j = stack.depth - 1; j > 0; --j) {
                const item = stack.get(j, StackView.DontLoad);
                if (!item || item.pageId !== id)
                    continue;
                while (root.topOverlay())
                    root.closeOverlay(root.topOverlay(), undefined);
                while (stack.depth - 1 > j)
                    stack.pop(StackView.Immediate);
                stack.pop();
                return;
            }
        }
        function onDialogRequested(id, title, text, no, yes, destructive) {
            confirm.dialogId = id;
            confirm.destructive = destructive === true;
            confirm.title = L10n.tr(title);
            confirm.text = L10n.tr(text);
            confirm.noText = L10n.tr(no);
            confirm.yesText = L10n.tr(yes);
            confirm.answered = false;
            confirm.open();
        }
    }

    Dialog {
        id: confirm
        objectName: "confirmDialog"
        property int dialogId: 0
        property string text: ""
        property string noText: ""
        property string yesText: ""
        property bool answered: false
        property bool destructive: false
        anchors.centerIn: parent
        width: Math.min(360, root.width - 32)
        modal: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        // The theme's surface and ink, so the question is dark in dark mode.
        palette.window: Theme.colors.surface
        palette.windowText: Theme.colors.textPrimary
        background: Rectangle {
            color: Theme.colors.surface
            radius: 12
            border.color: Theme.colors.outline
        }
        function answer(yes) {
            if (!answered) {
                answered = true;
                close();
                pageStack.dialogAnswered(dialogId, yes);
            }
        }
        onClosed: answer(false)  // a dismissal is no
        // Titles and texts may carry names: never rich text.
        header: Label {
            objectName: "confirmTitle"
            text: confirm.title
            textFormat: Text.PlainText
            visible: confirm.title !== ""
            elide: Label.ElideRight
            font.bold: true
            padding: 12
            bottomPadding: confirm.text !== "" ? 12 : 0
        }
        // A question without a body ("Leave room?") has its buttons right
        // under the title: an empty label would still take a line and padding.
        topPadding: confirm.text !== "" ? 12 : 0
        bottomPadding: confirm.text !== "" ? 12 : 0
        contentItem: Item {
            // The text's height (its first child): an id inside the deferred
            // content item would make it immediate.
            implicitHeight: confirm.text !== "" ? children[0].implicitHeight : 0
            Label {
                objectName: "confirmText"
                width: parent.width
                visible: confirm.text !== ""
                text: confirm.text
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
            }
        }
        footer: DialogButtonBox {
            // The dialog's rounded background shows through.
            background: Item {
            }
            Button {
                objectName: "confirmNo"
                text: confirm.noText
                flat: true
                onClicked: confirm.answer(false)
            }
            Button {
                objectName: "confirmYes"
                text: confirm.yesText
                flat: true
                // The style's member through a local: the linter looks it up
                // on QVariantMap.
                readonly property color ink: {
                    if (!confirm.destructive)
                        return ControlColors.accent;
                    const style = Theme.buttonStyle("destructiveText", true, pressed, hovered, visualFocus);
                    return style.foreground;
                }
                palette.buttonText: ink
                // A flat button draws its text in windowText.
                palette.windowText: confirm.destructive ? ink : confirm.palette.windowText
                onClicked: confirm.answer(true)
            }
        }
    }

    SnackBarHost {
        messenger: snackBarMessenger
    }
    Component.onCompleted: pageStack.attach()
}
