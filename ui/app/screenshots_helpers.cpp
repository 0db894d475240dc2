// The helpers the scenes share: the one engine, a run of the app over a scripted
// native program, and saving what a window shows.

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <memory>

#include "ui/app/screenshots.h"

namespace quillon::screenshots {

bool save(QQuickWindow& window, const QString& path) {
  for (int i = 0; i < 10; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    uikit::testing::wait_until([] { return false; }, 30);
  }
  const QImage image = window.grabWindow();
  if (image.isNull() || !image.save(path)) {
    std::fprintf(stderr, "could not save %s\n", qPrintable(path));
    return false;
  }
  std::printf("%s\n", qPrintable(path));
  return true;
}

// The theme and language singletons are instances that only one engine may
// use, so every shot runs in the one engine.
QQmlEngine& engine() { return ui::testing::shared_qml_engine(); }

// Deletes a shot's views and whatever they left for later (pages the stack
// views delete late, objects only the script engine held), so that nothing
// of the shot runs on once its app is gone.
void tear_down(QQuickItem* root) {
  delete root;
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    engine().collectGarbage();
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void place(QQuickWindow& window, QQuickItem* root, QSize size) {
  window.resize(size);
  root->setParentItem(window.contentItem());
  root->setSize(QSizeF(size));
}

// Shows a view in a phone-sized window, saves it, and deletes it.
bool save_view(QQuickItem* root, const QString& path) {
  QQuickWindow window;
  place(window, root, QSize(420, 650));
  window.show();
  const bool ok = save(window, path);
  tear_down(root);
  return ok;
}

// Changes to the app's options for the shots taken while it is set.
std::function<void(ui::AppOptions&)>& scene_options() {
  static std::function<void(ui::AppOptions&)> options;
  return options;
}

bool shoot(const QString& folder, const char* uiSnapshot, bool dark, const QString& name,
           const std::function<void(ui::StartupApp&)>& step, bool slow_retries, const Scene& scene) {
  ui::testing::ScriptedChannel channel;
  channel.table().set_reply("uiSnapshot", MethodReply::success(Value(uiSnapshot)));
  channel.table().set_reply("callsSnapshot", MethodReply::success(Value(Value::List{})));
  channel.table().set_reply("callSnapshot", MethodReply::success());
  channel.table().set_reply("takePendingProvisioningLink", MethodReply::success());
  // Never answered: the permission page stays while it is photographed.
  channel.table().set_handler("permissionStatuses", [](const uikit::MethodCall&, std::unique_ptr<uikit::MethodResult>) {});
  channel.table().set_reply("accountRegistrationStatus",
                            MethodReply::success(Value(R"({"accountId": 4, "state": 4, "statusCode": 200})")));
  if (scene.script) scene.script(channel);
  QTemporaryDir dir;
  if (scene.prepare) scene.prepare(dir);
  ui::AppOptions options;
  options.follow_application_state = false;
  options.preferences_path = dir.filePath("prefs.json").toStdString();
  options.dependencies.snapshots.retry_delay = std::chrono::milliseconds(slow_retries ? 1000 : 1);
  options.dependencies.folders = {dir.filePath("s").toStdString(), dir.filePath("c").toStdString()};
  options.shell = ui::dialer_shell_factory();
  if (scene_options()) scene_options()(options);
  auto app = std::make_unique<ui::StartupApp>(*channel.ui, engine(), options);
  app->set_dark(dark);
  std::string error;
  QQuickItem* root = app->create_root(error);
  if (!root) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  QQuickWindow window;
  place(window, root, scene.size);
  window.show();
  if (!slow_retries) uikit::testing::wait_until([&] { return app->state().page() != "empty"; }, 5000);
  if (step) step(*app);
  const bool ok = save(window, QDir(folder).filePath(name + (dark ? "-dark.png" : "-light.png")));
  tear_down(root);
  app.reset();
  return ok;
}

// A sheet of views alone in a window, saved once its pictures have decoded.
bool shoot_sheet(QQmlComponent& component, const QVariantMap& properties, QSize size, const QString& path,
                 const std::function<void(QQuickItem*)>& prepare) {
  auto* root = qobject_cast<QQuickItem*>(component.createWithInitialProperties(properties));
  if (!root) {
    std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
    return false;
  }
  QQuickWindow window;
  place(window, root, size);
  window.show();
  uikit::testing::wait_until([] { return false; }, 300);  // the pictures decode asynchronously
  if (prepare) prepare(root);
  const bool ok = save(window, path);
  tear_down(root);
  return ok;
}

ui::DialerShellState* shell_of(ui::StartupApp& app) {
  uikit::testing::wait_until([&] { return app.shell_host().current() != nullptr; }, 5000);
  return qobject_cast<ui::DialerShellState*>(app.shell_host().current());
}

void settle(int ms) { uikit::testing::wait_until([] { return false; }, ms); }

// The first item of that name in any window of the app.
QQuickItem* find_shown(const char* name) {
  std::function<QQuickItem*(QQuickItem*)> find = [&](QQuickItem* item) -> QQuickItem* {
    if (item->objectName() == QLatin1String(name)) return item;
    for (QQuickItem* child : item->childItems()) {
      if (QQuickItem* f = find(child)) return f;
    }
    return nullptr;
  };
  for (QWindow* w : QGuiApplication::allWindows()) {
    if (auto* q = qobject_cast<QQuickWindow*>(w)) {
      if (QQuickItem* found = find(q->contentItem())) return found;
    }
  }
  return nullptr;
}

Value call_list(const char* id, int state, bool incoming, const char* remote, const char* number) {
  return Value(Value::List{Value(uikit::ValueMap{
      {"callId", id}, {"state", state}, {"incoming", incoming}, {"remote", remote}, {"callerNumber", number}})});
}

}  // namespace quillon::screenshots
