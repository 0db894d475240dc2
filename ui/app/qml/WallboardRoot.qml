import QtQuick
import QtQuick.Controls
import Quillon.App
import Quillon.Controls
import Quillon.L10n

// The wallboard window's root: the page for the access check's answer, over
// a page stack for what the wallboard pushes, and the snack bars.
Item {
    id: root
    objectName: "QuillonWallboardApp"
    required property WallboardAppState wallboardApp

    Rectangle {
        anchors.fill: parent
        color: ControlColors.background
    }

    StackView {
        id: stack
        objectName: "pageStack"
        anchors.fill: parent
        initialItem: homeComponent
        onDepthChanged: pageStack.setDepth(depth)
    }

    Component {
        id: homeComponent
        Loader {
            objectName: "home"
            sourceComponent: root.wallboardApp.page === "wallboard" ? screenPage : root.wallboardApp.page === "unavailable" ? unavailablePage : loadingPage
        }
    }
    Component {
        id: loadingPage
        Rectangle {
            objectName: "wallboardLoading"
            color: ControlColors.background
            BusyIndicator {
                anchors.centerIn: parent
                running: true
            }
        }
    }
    Component {
        id: unavailablePage
        Rectangle {
            objectName: "wallboardUnavailable"
            color: ControlColors.background
            Rectangle {
                id: bar
                width: parent.width
                height: 56
                color: ControlColors.surface
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    x: 24
                    text: L10n.revision >= 0 ? L10n.tr("Supervisor wallboard") : ""
                    textFormat: Text.PlainText
                    font.pixelSize: 20
                    font.weight: Font.DemiBold
                    color: ControlColors.textPrimary
                }
            }
            Text {
                objectName: "unavailableText"
                anchors.centerIn: parent
                width: parent.width - 48
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: L10n.revision >= 0 ? L10n.tr("Wallboard access is unavailable for this account.") : ""
                textFormat: Text.PlainText
                font.pixelSize: 16
                color: ControlColors.textPrimary
            }
        }
    }
    Component {
        id: screenPage
        // The screen is made with its state, which lives as long as the
        // wallboard page shows.
        Loader {
            objectName: "wallboardScreenLoader"
            Component.onCompleted: setSource(root.wallboardApp.screenUrl, {
                    "screen": root.wallboardApp.screen
                })
        }
    }

    Component {
        id: routedPage
        Loader {
            property int pageId: 0
            property var result: undefined
            StackView.onRemoved: pageStack.pageClosed(pageId, result)
        }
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
            const page = stack.push(routedPage, {
                    "pageId": id
                });
            if (properties.qml)
                page.setSource(properties.qml, root.initialProperties(id, properties));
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
    }

    SnackBarHost {
        messenger: snackBarMessenger
    }
    Component.onCompleted: pageStack.attach()
}
