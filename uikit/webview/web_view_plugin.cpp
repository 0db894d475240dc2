#include "uikit/webview/web_view_plugin.h"

#include <unistd.h>

#include <QQmlContext>
#include <QQmlEngine>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

namespace quillon::uikit {

Plugin web_view_plugin() {
  Plugin plugin;
  plugin.name = "webview";
  plugin.before_application = [] {
    // The browser's sandbox refuses to start as root (CI and containers).
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) {
      qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    QtWebEngineQuick::initialize();
  };
  plugin.register_plugin = [](PluginContext& context, std::string& error) {
    if (!context.engine) {
      error = "The web view needs the QML engine.";
      return false;
    }
    context.engine->rootContext()->setContextProperty(QStringLiteral("helpWebViewReady"), true);
    return true;
  };
  return plugin;
}

}  // namespace quillon::uikit
