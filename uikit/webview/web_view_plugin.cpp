#include "uikit/webview/web_view_plugin.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QOpenGLContext>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>

// Qt Gui's global share context; the web engine reads it when it starts.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace quillon::uikit {

namespace {

bool software_quick() {
  if (QQuickWindow::sceneGraphBackend() == QLatin1String("software")) return true;
  for (const char* name : {"QT_QUICK_BACKEND", "QMLSCENE_DEVICE"}) {
    if (qEnvironmentVariable(name) == QLatin1String("software")) return true;
  }
  return false;
}

QOpenGLContext* placeholder_context = nullptr;

void drop_placeholder_context() {
  qt_gl_set_global_share_context(nullptr);
  delete placeholder_context;
  placeholder_context = nullptr;
}

void set_placeholder_context() {
  placeholder_context = new QOpenGLContext;
  qt_gl_set_global_share_context(placeholder_context);
  qAddPostRoutine(drop_placeholder_context);
}

}  // namespace

Plugin web_view_plugin() {
  Plugin plugin;
  plugin.name = "webview";
  plugin.before_application = [] {
    // The browser's sandbox refuses to start as root (CI and containers).
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) {
      qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    // The web engine is not linked in: its library comes with the QML import
    // when the help page first makes its web view. Linked, it made an OpenGL
    // context as the application started (Mesa's driver and LLVM, some 60 MB
    // with the engine) even where Qt Quick draws in software.
    if (software_quick()) {
      // The engine then composites in software too, but it reads the share
      // context's format: one that is never created loads no GL driver.
      qAddPreRoutine(set_placeholder_context);
    } else {
      // What the engine's own initialize() does: an OpenGL scene graph whose
      // contexts share with the one the application makes.
      QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
      QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGLRhi);
    }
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
