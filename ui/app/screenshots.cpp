// Saves PNGs of the start-up screens and of the shared controls, light and
// dark, for a person to look at: quillon_ui_screenshots <folder>.

#include <QDir>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <cstdio>

#include "ui/app/app_main.h"
#include "ui/controls/control_colors.h"
#include "ui/testing/scripted_channel.h"
#include "ui/theme/theme_qml.h"

namespace {

using namespace quillon;
using uikit::MethodReply;
using uikit::Value;

constexpr char kControlsSheet[] = R"(
import QtQuick
import Quillon.Controls
Rectangle {
  color: ControlColors.background
  Column {
    x: 16; y: 16; spacing: 14; width: parent.width - 32
    SectionHeading { title: "Shared controls"; divider: true }
    Row { spacing: 12
      ContactAvatar { name: "Ada Lovelace"; radius: 25 }
      ContactAvatar { name: "jean luc picard"; radius: 20 }
      ContactAvatar { name: "12345"; radius: 20 }
      ContactAvatar { group: true; radius: 20 }
      UnreadBadge { unreadCount: 3 } UnreadBadge { unreadCount: 120 } UnreadBadge { unreadCount: 0; showWhenZero: true } }
    Row { spacing: 8
      AppFilterTab { text: "All"; isSelected: true } AppFilterTab { text: "Missed" } AppFilterTab { text: "Voicemail" } }
    Row { spacing: 8
      AppGroupTab { text: "Contacts"; isSelected: true } AppGroupTab { text: "Favorites" } }
    Row { spacing: 8
      StatusPill { label: "Registered"; tone: StatusPill.Tone.Success } StatusPill { label: "Registering"; tone: StatusPill.Tone.Pending }
      StatusPill { label: "Failed"; tone: StatusPill.Tone.Danger } StatusPill { label: "Disabled" } }
    Row { spacing: 8
      AppCheckbox { value: true; onChange: function(v) {} } AppCheckbox { value: false; onChange: function(v) {} }
      AppCheckbox { value: true } LoadErrorStatus { error: "Unable to refresh contacts."; show: true } }
    EdgeToEdgeSwitchTile { title: "Incoming call sounds"; subtitle: "Ring when a call arrives"; value: true; onChange: function(v) {} }
    EmptyState { icon: "history"; message: "No recent calls" }
    ErrorState { message: "Unable to load voicemail."; onRetry: function() {} }
  }
}
)";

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

// One start-up run against a scripted native program, shown in a window.
bool shoot(const QString& folder, const char* uiSnapshot, bool dark, const QString& name,
           const std::function<void(ui::StartupApp&)>& step = {}, bool slow_retries = false) {
  ui::testing::ScriptedChannel channel;
  channel.table().set_reply("uiSnapshot", MethodReply::success(Value(uiSnapshot)));
  channel.table().set_reply("callsSnapshot", MethodReply::success(Value(Value::List{})));
  channel.table().set_reply("callSnapshot", MethodReply::success());
  channel.table().set_reply("takePendingProvisioningLink", MethodReply::success());
  // Never answered: the permission page stays while it is photographed.
  channel.table().set_handler("permissionStatuses", [](const uikit::MethodCall&, std::unique_ptr<uikit::MethodResult>) {});
  QTemporaryDir dir;
  QQmlEngine engine;
  ui::register_app_modules(engine, "");
  ui::AppOptions options;
  options.follow_application_state = false;
  options.preferences_path = dir.filePath("prefs.json").toStdString();
  options.dependencies.snapshots.retry_delay = std::chrono::milliseconds(slow_retries ? 1000 : 1);
  options.dependencies.folders = {dir.filePath("s").toStdString(), dir.filePath("c").toStdString()};
  auto app = std::make_unique<ui::StartupApp>(*channel.ui, engine, options);
  app->set_dark(dark);
  std::string error;
  QQuickItem* root = app->create_root(error);
  if (!root) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  QQuickWindow window;
  window.resize(420, 650);
  root->setParentItem(window.contentItem());
  root->setSize(QSizeF(420, 650));
  window.show();
  if (!slow_retries) uikit::testing::wait_until([&] { return app->state().page() != "empty"; }, 5000);
  if (step) step(*app);
  const bool ok = save(window, QDir(folder).filePath(name + (dark ? "-dark.png" : "-light.png")));
  delete root;
  app.reset();
  return ok;
}

bool shoot_controls(const QString& folder, bool dark) {
  QQmlEngine engine;
  ui::register_app_modules(engine, "");
  ui::ControlColors::instance()->apply(dark ? ui::ControlColors::dark_defaults() : ui::ControlColors::light_defaults());
  QQmlComponent component(&engine);
  component.setData(kControlsSheet, QUrl("qrc:/sheet.qml"));
  auto* root = qobject_cast<QQuickItem*>(component.create());
  if (!root) {
    std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
    return false;
  }
  QQuickWindow window;
  window.resize(420, 650);
  root->setParentItem(window.contentItem());
  root->setSize(QSizeF(420, 650));
  window.show();
  const bool ok = save(window, QDir(folder).filePath(dark ? "controls-dark.png" : "controls-light.png"));
  delete root;
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
  QGuiApplication app(argc, argv);
  const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("build/screenshots");
  QDir().mkpath(folder);
  const char* empty = R"({"accounts": [], "hostedProfiles": []})";
  const char* account =
      R"({"accounts": [{"id": 4, "name": "Desk", "username": "100", "domain": "pbx.example", "enabled": true, "active": true}], "hostedProfiles": []})";
  bool ok = true;
  for (const bool dark : {false, true}) {
    ok &= shoot(folder, "", dark, "empty-page", {}, true);
    ok &= shoot(folder, "", dark, "load-error");
    ok &= shoot(folder, empty, dark, "sign-in");
    ok &= shoot(folder, empty, dark, "permissions", [](ui::StartupApp& a) {
      // Held on the page: the host answers nothing, so the check does not finish.
      a.state().handleProvisioned();
    });
    ok &= shoot(folder, account, dark, "shell");
    ok &= shoot_controls(folder, dark);
  }
  return ok ? 0 : 1;
}
