import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n

// The wallboard window's root: the page for the access check's answer, over
// a page stack for what the wallboard pushes, and the snack bars.
Item {
    id: root
    objectName: "QuillonWallboardApp"

    Rectangle { anchors.fill: parent; color: ControlColors.background }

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
            sourceComponent: wallboardApp.page === "wallboard" ? screenPage
                           : wallboardApp.page === "unavailable" ? unavailablePage : loadingPage
        }
    }
    Component {
        id: loadingPage
        Rectangle {
            objectName: "wallboardLoading"
            color: ControlColors.background
            BusyIndicator { anchors.centerIn: parent; running: true }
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
        Loader {
            objectName: "wallboardScreenLoader"
            source: wallboardApp.screenUrl
            onLoaded: if (item) item.screen = Qt.binding(function() { return wallboardApp.screen })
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

    Connections {
        target: pageStack
        function onPushRequested(id, route, properties, animated) {
            const page = stack.push(routedPage, { pageId: id })
            if (properties.qml) page.setSource(properties.qml, { navigator: pageStack, pageId: id, args: properties })
        }
        function onPopRequested(result) { if (stack.depth > 1) { stack.currentItem.result = result; stack.pop() } }
        function onPopToFirstRequested() { while (stack.depth > 1) stack.pop(null, StackView.Immediate) }
    }

    SnackBarHost { messenger: snackBarMessenger }
    Component.onCompleted: pageStack.attach()
}
