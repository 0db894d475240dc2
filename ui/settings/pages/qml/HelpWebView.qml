import QtQuick
import QtWebEngine
import Quillon.Shell

// The help page's web view, with its own data folder. Only web addresses
// load, and a new window is the same view.
WebEngineView {
    id: view
    objectName: "helpWebView"
    required property HelpWebState web
    profile: WebEngineProfile {
        storageName: "help-webview"
        offTheRecord: false
        persistentStoragePath: view.web.storagePath
        cachePath: view.web.storagePath + "/cache"
    }
    Component.onCompleted: url = web.uri
    onLoadingChanged: function (info) {
        if (info.status === WebEngineLoadingInfo.LoadStartedStatus)
            web.loadStarted();
        else if (info.status === WebEngineLoadingInfo.LoadFailedStatus)
            web.mainFrameFailed();
    }
    onLoadProgressChanged: web.setProgress(loadProgress)
    onNavigationRequested: function (request) {
        if (web.allowsNavigation(request.url))
            request.accept();
        else
            request.reject();
    }
    onNewWindowRequested: function (request) {
        const target = web.newWindowTarget(request.requestedUrl);
        if (target.toString() !== "")
            view.url = target;
    }
}
