#pragma once

// The objects of a running UI application, shared by the entry and the
// screenshot tool.

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "ui/app/page_stack.h"
#include "ui/app/shell_host.h"
#include "ui/app/startup_state.h"
#include "ui/controls/call_contact_resolver.h"
#include "ui/controls/snack_bar_messenger.h"
#include "ui/l10n/app_locale_controller.h"
#include "ui/platform/app_lifecycle.h"
#include "ui/platform/preference_store.h"
#include "ui/theme/app_theme_mode_controller.h"
#include "uikit/channel.h"

class QQmlEngine;
class QQuickItem;

namespace quillon::ui {

// Microseconds since the epoch at the first use: the UI entry's start time.
int64_t ui_start_time_us();

struct AppOptions {
  AppDependenciesOptions dependencies;
  StartupTimings timings;
  bool follow_application_state = true;
  std::string preferences_path;  // the default file when empty
  // The home page's shell; the placeholder page without one.
  ShellFactory shell;
};

// The main window's application: root state, page stack and QML root.
class StartupApp : public QObject {
 public:
  StartupApp(uikit::UiEnd& ui, QQmlEngine& engine, AppOptions options = {});
  ~StartupApp() override;

  // Creates the QML root; null with error set when it does not load.
  QQuickItem* create_root(std::string& error);
  StartupAppState& state() { return *state_; }
  PageStack& pages() { return pages_; }
  AppLifecycleSource& lifecycle() { return lifecycle_; }
  ShellHost& shell_host() { return *shell_host_; }
  SnackBarMessenger& messenger() { return messenger_; }
  uikit::UiChannel& channel() { return channel_; }
  void set_dark(bool dark);

 private:
  void apply_theme();
  void ask_storage_problem(int tries);

  QQmlEngine& engine_;
  uikit::UiChannel channel_;
  uikit::UiChannel headset_channel_;
  uikit::UiChannel outlook_channel_;
  std::unique_ptr<PreferenceStore> preferences_;
  AppLifecycleSource lifecycle_;
  PageStack pages_;
  SnackBarMessenger messenger_;
  std::unique_ptr<StartupAppState> state_;
  std::unique_ptr<ShellHost> shell_host_;
  bool platform_dark_ = false;
  // Once the root is shown a theme change fades over 200 ms.
  bool root_made_ = false;
};

// The wallboard screen lives in a library above this one: the entry hands
// its factory in.
struct WallboardSeed {
  AppDependencies* dependencies = nullptr;
  std::string own_extension;
  std::function<void()> close;
  SnackBarMessenger* messenger = nullptr;
};

struct WallboardFactory {
  QString url;  // the screen's QML
  std::function<QObject*(const WallboardSeed&)> make;
  // The avatars' lookup of an agent key.
  std::function<void(NativeHostedDirectoryRepository&, const QString& key,
                     std::function<void(std::optional<CallContact>)>)>
      resolve;
};

struct WallboardAppTimings {
  int attempts = 30;
  std::chrono::milliseconds retry{100};
};

// The wallboard window's root state: theme and language as in the main
// window, the access check, the realtime feed and the page by access.
class WallboardAppState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Made by the wallboard application for its root.")
  Q_PROPERTY(QString page READ page NOTIFY changed)
  Q_PROPERTY(QObject* screen READ screen NOTIFY changed)
  Q_PROPERTY(QString screenUrl READ screen_url CONSTANT)

 public:
  WallboardAppState(uikit::UiChannel& channel, PreferenceStore& preferences,
                    std::function<std::unique_ptr<AppDependencies>()> make_dependencies, WallboardFactory factory,
                    PageStack& pages, SnackBarMessenger& messenger, WallboardAppTimings timings = {},
                    QObject* parent = nullptr);
  ~WallboardAppState() override;

  void initState();
  void dispose();

  // "loading", "wallboard" or "unavailable".
  QString page() const;
  QObject* screen() const { return screen_; }
  QString screen_url() const { return factory_.url; }
  const std::optional<bool>& access() const { return access_; }
  const std::string& own_extension() const { return own_extension_; }
  int attempts_made() const { return attempts_made_; }
  AppDependencies& dependencies() { return *dependencies_; }
  AppLocaleController& locale_controller() { return locale_controller_; }
  AppThemeModeController& theme_mode_controller() { return theme_mode_controller_; }
  CallContactResolver& call_contact_resolver() { return resolver_; }
  Q_INVOKABLE void close();

 signals:
  void changed();

 private:
  void attempt(int number);
  void retry(int number);
  void granted(std::vector<HostedProfileSummary> active);
  void loadAppearance(std::optional<AppAppearancePolicy> policy);

  uikit::UiChannel& channel_;
  AppLocaleController locale_controller_;
  AppThemeModeController theme_mode_controller_;
  std::function<std::unique_ptr<AppDependencies>()> make_dependencies_;
  std::unique_ptr<AppDependencies> dependencies_;
  std::optional<bool> access_;
  std::string own_extension_;
  WallboardFactory factory_;
  PageStack& pages_;
  SnackBarMessenger& messenger_;
  WallboardAppTimings timings_;
  CallContactResolver resolver_;
  QPointer<QObject> screen_;
  int attempts_made_ = 0;
  bool disposed_ = false;
};

struct WallboardOptions {
  AppDependenciesOptions dependencies;
  WallboardAppTimings timings;
  std::string preferences_path;  // the default file when empty
  WallboardFactory screen;       // a placeholder page without one
};

// The wallboard window's application: its own channel, preferences,
// container and QML root.
class WallboardApp : public QObject {
 public:
  WallboardApp(uikit::UiEnd& ui, QQmlEngine& engine, WallboardOptions options = {});
  ~WallboardApp() override;
  QQuickItem* create_root(std::string& error);
  uikit::UiChannel& channel() { return channel_; }
  WallboardAppState& state() { return *state_; }
  PageStack& pages() { return pages_; }
  SnackBarMessenger& messenger() { return messenger_; }
  void set_dark(bool dark);

 private:
  void apply_theme();
  void ask_storage_problem(int tries);

  QQmlEngine& engine_;
  uikit::UiChannel channel_;
  std::unique_ptr<PreferenceStore> preferences_;
  PageStack pages_;
  SnackBarMessenger messenger_;
  std::unique_ptr<WallboardAppState> state_;
  bool platform_dark_ = false;
};

// Microseconds as milliseconds with a fraction: "412.517", "400.0".
std::string milliseconds_text(int64_t microseconds);
bool wants_wallboard(const std::vector<std::string>& arguments);
// Registers the QML modules of the app with the engine.
void register_app_modules(QQmlEngine& engine, const std::string& assets_folder);

}  // namespace quillon::ui
