/*
 * Publishes the name of the page to show, together with counters and a reset flag, through
 * properties that share one change signal, so a single emit makes QML read them all again.
 * Construction stores the collaborators, initState starts the work and dispose ends it. The
 * service container comes from a factory, which lets a reset build another one while this object
 * and its controllers stay. Timers and lifecycle changes drive the setup link check and the portal
 * refresh.
 */
#pragma once

// The root state of the main window: decides between the load error, sign-in,
// the permission setup and the shell; applies the brand theme, refreshes the
// portal settings, takes setup links and resets the app.

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "ui/app/app_dependencies.h"
#include "ui/app/navigator.h"
#include "ui/calls/call_session.h"
#include "ui/controls/call_contact_resolver.h"
#include "ui/l10n/app_locale_controller.h"
#include "ui/platform/app_lifecycle.h"
#include "ui/platform/network_registration_coordinator.h"
#include "ui/settings/initial_permissions_state.h"
#include "ui/settings/onboarding/provider_sign_in_state.h"
#include "ui/theme/app_theme_mode_controller.h"

namespace quillon::ui {

// An aggregate, so a caller can name just the delays it changes, as in {.link_check = 20ms}.
// Designated initializers must follow the declaration order, so moving a field or adding a
// constructor breaks such callers.
struct StartupTimings {
  std::chrono::milliseconds link_check{500};
  // 900000 ms is 15 minutes. The early interval below, 15 s, is the wait after a failed refresh.
  std::chrono::milliseconds refresh{900000};
  std::chrono::milliseconds early_refresh{15000};
  std::chrono::milliseconds theme_retry{100};
  int theme_attempts = 30;
  std::chrono::milliseconds network_poll{1000};
  std::chrono::milliseconds network_settle{1500};
};

class StartupAppState : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString page READ page NOTIFY changed)
  Q_PROPERTY(int shellGeneration READ shell_generation NOTIFY changed)
  Q_PROPERTY(int portalRevision READ portal_revision NOTIFY changed)
  Q_PROPERTY(bool resetting READ resetting NOTIFY changed)

 public:
  using DependenciesFactory = std::function<std::unique_ptr<AppDependencies>()>;

  // The channel, preferences, lifecycle source and navigator are kept as references and must
  // outlive this object. The factory is stored because a reset calls it again.
  StartupAppState(uikit::UiChannel& channel, PreferenceStore& preferences, DependenciesFactory factory,
                  AppLifecycleSource& lifecycle, Navigator& navigator, StartupTimings timings = {},
                  QObject* parent = nullptr);
  ~StartupAppState() override;

  void initState();
  void dispose();

  // "empty", "loadError", "signIn", "permissions" or "shell".
  QString page() const;
  // Goes up by one when sign-in completes, before the permissions page is left, and goes up again
  // with a successful reset.
  int shell_generation() const { return shell_generation_; }
  int portal_revision() const { return portal_revision_; }
  bool resetting() const { return resetting_; }
  int reset_generation() const { return reset_generation_; }
  const std::optional<CallSession>& initial_call() const { return initial_call_; }
  const std::optional<IncomingCallPresentation>& initial_incoming_call() const { return initial_incoming_call_; }
  // A successful reset puts another container in place, so a reference kept across it still points
  // at the retired one. Fetch it again afterwards.
  AppDependencies& dependencies() { return *dependencies_; }
  AppLocaleController& locale_controller() { return locale_controller_; }
  AppThemeModeController& theme_mode_controller() { return theme_mode_controller_; }
  CallContactResolver& call_contact_resolver() { return resolver_; }

  Q_INVOKABLE void retry();
  Q_INVOKABLE void backToSignIn();
  Q_INVOKABLE void handleProvisioned();
  Q_INVOKABLE void handlePermissionSetupComplete();
  // The permission page's state, owned by the caller.
  Q_INVOKABLE quillon::ui::InitialPermissionsState* makePermissionsState();
  // The sign-in page's state over the app's provisioning service, owned by
  // the caller; a setup link is applied at once.
  Q_INVOKABLE quillon::ui::ProviderSignInState* makeSignInState(const QString& setupLink, bool pushed);
  // The form QML can call, since a std::function is no QML argument. It passes an empty callback
  // on.
  Q_INVOKABLE void resetApp() { resetApp({}); }
  // A call made while a reset is running is answered at once and sends no second request to the
  // native side. A failed reset hands its error to the callback and leaves the page as it was.
  void resetApp(std::function<void(Status)> done);
  void checkProvisioningLink();
  void refreshPortalSettings();
  void resolveCallContact(const QString& address, std::function<void(std::optional<CallContact>)> done);
  // Runs on each snapshot event of the container's repository.
  void snapshotEvent() { resolver_.bump_revision(); }

 signals:
  void changed();

 private:
  bool mounted() const { return !disposed_; }
  bool resumed() const { return lifecycle_.state() == AppLifecycle::kResumed; }
  void checkProvisioned();
  void watchSnapshots();
  void loadProvisionedTheme();
  void themeAttempt(int attempt, int generation);
  void refreshAppearancePolicy();
  void lifecycleChanged(AppLifecycle state);
  void armRefresh(bool early);
  void pushSignIn(const std::string& link);
  void resetFailed(const AppError& error, std::function<void(Status)> done);

  uikit::UiChannel& channel_;
  PreferenceStore& preferences_;
  DependenciesFactory factory_;
  AppLifecycleSource& lifecycle_;
  Navigator& navigator_;
  StartupTimings timings_;
  // Declared ahead of the network coordinator and the resolver: members are destroyed in reverse
  // order, so a container still held at destruction goes after both.
  std::unique_ptr<AppDependencies> dependencies_;
  // Containers replaced by a reset stay until dispose: their requests may still answer.
  std::vector<std::unique_ptr<AppDependencies>> retired_;
  AppLocaleController locale_controller_;
  AppThemeModeController theme_mode_controller_;
  std::unique_ptr<NetworkRegistrationCoordinator> network_coordinator_;
  CallContactResolver resolver_;
  // An empty optional is a third state beside true and false, so "not decided yet" needs no flag
  // of its own.
  std::optional<bool> needs_onboarding_;
  bool load_failed_ = false;
  bool needs_permission_setup_ = false;
  std::optional<CallSession> initial_call_;
  std::optional<IncomingCallPresentation> initial_incoming_call_;
  int shell_generation_ = 0;
  int portal_revision_ = 0;
  int reset_generation_ = 0;
  bool resetting_ = false;
  bool checking_link_ = false;
  bool disposed_ = false;
  bool appearance_refresh_ = false;
  QTimer link_timer_;
  QTimer portal_refresh_timer_;
  std::map<QTimer*, std::function<void()>> retry_delays_;
};

}  // namespace quillon::ui
