import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Shell
import Quillon.Theme

// One help link in the app's web view. Back goes back in the page's history
// first. Without a web view in this program the page says it cannot load.
PageScaffold {
    id: page
    objectName: "HelpWebScreen"
    property int pageId: 0
    property var args: ({})
    required property HelpWebState web
    readonly property bool viewAvailable: typeof helpWebViewReady !== "undefined" && helpWebViewReady === true
    title: web.title
    // Back: the view's history first, then the page.
    onBack: function () {
        page.back();
    }

    function tr(text) {
        return L10n.revision >= 0 ? L10n.tr(text) : "";
    }
    function back() {
        if (viewLoader.view && viewLoader.view.canGoBack)
            viewLoader.view.goBack();
        else if (navigator)
            navigator.pop();
    }

    Loader {
        id: viewLoader
        objectName: "helpWebViewLoader"
        anchors.fill: parent
        active: page.viewAvailable
        // The web view, untyped: the linter knows the loader's item as a QObject.
        readonly property var view: item
        // The view requires its state, given as it is made.
        Component.onCompleted: setSource("HelpWebView.qml", {
                "web": page.web
            })
    }
    BusyIndicator {
        anchors.centerIn: parent
        visible: viewLoader.status === Loader.Loading
        running: visible
    }
    Text {
        objectName: "helpWebUnavailable"
        anchors.centerIn: parent
        visible: !page.viewAvailable || viewLoader.status === Loader.Error
        text: page.tr("Unable to load this page")
        textFormat: Text.PlainText
        font.pixelSize: 15
        color: Theme.colors.textPrimary
    }
    ProgressBar {
        objectName: "helpWebProgress"
        anchors {
            left: parent.left
            right: parent.right
            top: parent.top
        }
        height: 3
        visible: viewLoader.status === Loader.Ready && page.web.progressShown
        value: page.web.progress
    }
    Rectangle {
        objectName: "helpWebFailed"
        anchors.fill: parent
        visible: page.web.failed
        color: Theme.colors.background
        Column {
            anchors.centerIn: parent
            spacing: 12
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: page.tr("Unable to load this page")
                textFormat: Text.PlainText
                font.pixelSize: 15
                color: Theme.colors.textPrimary
            }
            Button {
                objectName: "helpWebRetry"
                anchors.horizontalCenter: parent.horizontalCenter
                flat: true
                text: page.tr("Retry")
                palette.buttonText: Theme.brand.accent
                onClicked: {
                    if (viewLoader.view)
                        viewLoader.view.reload();
                }
            }
        }
    }
}
