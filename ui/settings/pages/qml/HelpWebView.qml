import QtQuick
import QtWebEngine

// The help page's web view, with its own data folder. Only web addresses
// load, and a new window is the same view.
WebEngineView {
    id: view
    objectName: "helpWebView"
    property QtObject web: null
    profile: WebEngineProfile {
        storageName: "help-webview"
        offTheRecord: false
        persistentStoragePath: view.web ? view.web.storagePath : ""
        cachePath: view.web ? view.web.storagePath + "/cache" : ""
    }
    onWebChanged: if (web) url = web.uri
    onLoadingChanged: function(info) {
        if (!web) return
        if (info.status === WebEngineLoadingInfo.LoadStartedStatus) web.loadStarted()
        else if (info.status === WebEngineLoadingInfo.LoadFailedStatus) web.mainFrameFailed()
    }
    onLoadProgressChanged: if (web) web.setProgress(loadProgress)
    onNavigationRequested: function(request) {
        if (web && web.allowsNavigation(request.url)) request.accept()
        else request.reject()
    }
    onNewWindowRequested: function(request) {
        const target = web ? web.newWindowTarget(request.requestedUrl) : ""
        if (target.toString() !== "") view.url = target
    }
}
