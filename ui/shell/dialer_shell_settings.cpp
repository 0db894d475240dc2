// The shell's Settings tab: the menu's state and the states of the pages it
// opens.

#include <QClipboard>
#include <QDate>
#include <QGuiApplication>
#include <QJSEngine>

#include "ui/app/startup_state.h"
#include "ui/settings/pages/about_screen_state.h"
#include "ui/settings/pages/advanced_sip_state.h"
#include "ui/settings/pages/call_handling_screen_state.h"
#include "ui/settings/pages/dnd_rule_screen_state.h"
#include "ui/settings/pages/help_screen_state.h"
#include "ui/settings/pages/outlook_integration_state.h"
#include "ui/settings/pages/desktop_devices_state.h"
#include "ui/settings/pages/permissions_screen_state.h"
#include "ui/settings/pages/preferences_screen_state.h"
#include "ui/settings/pages/qos_settings_state.h"
#include "ui/settings/pages/settings_screen_state.h"
#include "ui/settings/pages/sip_log_screen_state.h"
#include "ui/settings/pages/windows_update_screen_state.h"
#include "ui/shell/dialer_shell_state.h"
#include "ui/shell/shell_text.h"

namespace quillon::ui {

// Makes the menu's state. It opens its pages through pushFromListPane, so they go to the detail
// pane when there is one, unlike pages opened through settingsPagePusher.
QObject* DialerShellState::makeSettingsState() {
  SettingsInputs inputs;
  inputs.channel = &channel_;
  inputs.open_page = [guard = QPointer(this)](const QString& route, const QString& page, const QVariantMap& extra) {
    // A menu that script still holds after the shell has closed must not push pages any more.
    if (!guard || !guard->mounted()) return;
    QVariantMap properties = extra;
    // Inserted after the copy of extra, so the page's own QML address replaces any "qml" entry the
    // caller passed.
    properties.insert(QStringLiteral("qml"), shell_page(page.toLatin1().constData()));
    guard->pushFromListPane(route, properties, true);
  };
  inputs.logo_url = [guard = QPointer(this)] { return guard ? guard->theme_logo_url() : QString(); };
  auto* state = new SettingsScreenState(std::move(inputs));
  QJSEngine::setObjectOwnership(state, QJSEngine::JavaScriptOwnership);
  return state;
}

QObject* DialerShellState::makePermissionsPageState() {
  return new PermissionsScreenState(deps_->permissions(), lifecycle_);
}

namespace {
// Gives a parentless state to the QML engine, which collects it when script drops it. In this area
// it serves the states that views ask for themselves; those registered in addSettingsPageStates
// are returned without it.
QObject* owned_by_script(QObject* state) {
  QJSEngine::setObjectOwnership(state, QJSEngine::JavaScriptOwnership);
  return state;
}
}  // namespace

// The year is read when the page's state is made and handed over as a plain number.
QObject* DialerShellState::makeAboutState(const QString& logoUrl) {
  return new AboutScreenState(logoUrl, built_package_info, QDate::currentDate().year());
}

// Finds the application's reset through the scope object the view passes in. A null scope or one
// of another type leaves the reset function empty. With a valid scope, an application destroyed
// before the user confirms is answered with an error, so done still runs.
QObject* DialerShellState::makeResetDialogState(QObject* scope) {
  ResetDialogState::ResetApp reset;
  if (auto* app = qobject_cast<StartupAppState*>(scope)) {
    reset = [app = QPointer(app)](std::function<void(Status)> done) {
      if (!app) return done(AppError::of(AppError::Kind::kOther, "Reset is unavailable."));
      app->resetApp(std::move(done));
    };
  }
  return owned_by_script(new ResetDialogState(std::move(reset)));
}

QObject* DialerShellState::makeSipLogState() {
  return new SipLogScreenState(channel_, [](const QString& text) {
    // QGuiApplication can return a null clipboard, in which case the copy does nothing.
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
  });
}

QObject* DialerShellState::makePreferencesState(QObject* scope) {
  PreferencesInputs inputs;
  inputs.repository = &deps_->preferences();
  // Theme and language controllers come only from a StartupAppState scope; otherwise those two
  // inputs keep their defaults. They are plain pointers into the application's state, which
  // therefore has to outlive the page.
  if (auto* app = qobject_cast<StartupAppState*>(scope)) {
    inputs.theme = &app->theme_mode_controller();
    inputs.locale = &app->locale_controller();
  }
  inputs.push = settingsPagePusher();
  inputs.snack = [guard = QPointer(this)](const QString& text) {
    if (guard) guard->messenger_.show(text);
  };
  return owned_by_script(new PreferencesScreenState(std::move(inputs)));
}

// Reuses the preferences inputs but fills in only the repository and the snack callback; push,
// theme and locale keep their defaults here.
QObject* DialerShellState::makeAlertsAndSoundsState() {
  PreferencesInputs inputs;
  inputs.repository = &deps_->preferences();
  inputs.snack = [guard = QPointer(this)](const QString& text) {
    if (guard) guard->messenger_.show(text);
  };
  return new AlertsAndSoundsScreenState(std::move(inputs));
}

QObject* DialerShellState::makeQosSettingsState() { return new QosSettingsState(sip_simple_); }

QObject* DialerShellState::makeDesktopDevicesState() {
  DesktopDevicesInputs inputs;
  inputs.saved = [guard = QPointer(this)] {
    // deps_ is read when the save happens, not when the page is made, so the snapshots invalidated
    // are those of the dependencies in use at that time.
    if (guard) guard->deps_->snapshots().invalidate();
  };
  inputs.action_error = [guard = QPointer(this)](const QString& text) {
    if (guard) guard->messenger_.show(text);
  };
  return new DesktopDevicesState(channel_, std::move(inputs));
}

QObject* DialerShellState::makeAdvancedSipState(qint64 accountId) {
  return new AdvancedSipState(deps_->accounts(), accountId, settingsPagePusher());
}

QObject* DialerShellState::makeWindowsUpdateState() {
  // The updater is made on first need, here or in makeUpdateNoticeState, whichever runs first, and
  // both states then work on that one object. It is a child of the shell, so closing the page or
  // the notice leaves it in place. A null deps_ is allowed and gives an updater without a
  // preference store.
  if (!updater_) {
    updater_ = new WindowsUpdater(channel_, deps_ ? &deps_->preferenceStore() : nullptr, UpdaterSettings::build(), this);
  }
  return new WindowsUpdateScreenState(*updater_);
}

QObject* DialerShellState::makeUpdateNoticeState() {
  if (!updater_) {
    updater_ = new WindowsUpdater(channel_, deps_ ? &deps_->preferenceStore() : nullptr, UpdaterSettings::build(), this);
  }
  return owned_by_script(new WindowsUpdateNoticeState(*updater_));
}

// The account id and the auto-answer flag are the values the opening page passed along; they are
// not read again here.
QObject* DialerShellState::makeCallHandlingState(qint64 accountId, bool autoAnswer) {
  CallHandlingInputs inputs;
  inputs.channel = &channel_;
  inputs.account_id = accountId;
  inputs.auto_answer = autoAnswer;
  inputs.push = settingsPagePusher();
  inputs.snack = [guard = QPointer(this)](const QString& text) {
    if (guard) guard->messenger_.show(text);
  };
  return new CallHandlingScreenState(std::move(inputs));
}

QObject* DialerShellState::makeDndRuleState(const QString& rule) { return new DndRuleScreenState(rule); }

QObject* DialerShellState::makeHelpState() {
  HelpInputs inputs;
  inputs.directory = &deps_->hostedDirectory();
  inputs.push = settingsPagePusher();
  inputs.open_mail = open_in_mail_app;
  inputs.notice = [guard = QPointer(this)](const QString& text) {
    if (guard) guard->messenger_.show(text);
  };
  return new HelpScreenState(std::move(inputs));
}

QObject* DialerShellState::makeHelpWebState(const QString& title, const QString& uri) {
  return new HelpWebState(title, QUrl(uri));
}

QObject* DialerShellState::makeOutlookIntegrationState() {
  return new OutlookIntegrationState(outlook_channel_, lifecycle_);
}

// This area's pages whose states are made as their routes are pushed, from
// the pusher's arguments. The preferences page makes its own: its state
// takes the theme and language from the application's reset scope, which
// only the views see.
void DialerShellState::addSettingsPageStates() {
  struct Page {
    const char* page;
    const char* property;
    PageStates::Make make;
  };
  const Page pages[] = {
      {"AccountsScreen", "screen", [this](const QVariantMap&) { return makeAccountsState(); }},
      {"SipAccountDetailsScreen", "screen",
       [this](const QVariantMap& p) { return makeSipAccountDetailsState(p.value("account").toMap()); }},
      {"AdvancedSipScreen", "advanced",
       [this](const QVariantMap& p) { return makeAdvancedSipState(p.value("accountId").toLongLong()); }},
      {"CallHandlingScreen", "handling",
       [this](const QVariantMap& p) {
         // Missing arguments turn into defaults: {"accountId": 7, "autoAnswer": true} calls
         // makeCallHandlingState(7, true), and an empty map calls it with 0 and false.
         return makeCallHandlingState(p.value("accountId").toLongLong(), p.value("autoAnswer").toBool());
       }},
      {"DndRuleScreen", "draft", [this](const QVariantMap& p) { return makeDndRuleState(p.value("rule").toString()); }},
      {"AboutScreen", "about", [this](const QVariantMap& p) { return makeAboutState(p.value("logoUrl").toString()); }},
      {"WindowsUpdateScreen", "update", [this](const QVariantMap&) { return makeWindowsUpdateState(); }},
      {"HelpScreen", "help", [this](const QVariantMap&) { return makeHelpState(); }},
      {"HelpWebScreen", "web",
       [this](const QVariantMap& p) {
         return makeHelpWebState(p.value("title").toString(), p.value("uri").toString());
       }},
      {"SipLogScreen", "log", [this](const QVariantMap&) { return makeSipLogState(); }},
      {"PermissionsScreen", "permissions", [this](const QVariantMap&) { return makePermissionsPageState(); }},
      {"AlertsAndSoundsScreen", "alerts", [this](const QVariantMap&) { return makeAlertsAndSoundsState(); }},
      {"QosSettingsScreen", "qos", [this](const QVariantMap&) { return makeQosSettingsState(); }},
      {"DesktopDevicesScreen", "devices", [this](const QVariantMap&) { return makeDesktopDevicesState(); }},
      {"OutlookIntegrationScreen", "outlook", [this](const QVariantMap&) { return makeOutlookIntegrationState(); }},
  };
  // The makers are copied into page_states_, so the local table can go. They capture this
  // unguarded, which holds because page_states_ is a member of the shell.
  for (const Page& p : pages) page_states_.add(QString::fromLatin1(p.page), QString::fromLatin1(p.property), p.make);
}

}  // namespace quillon::ui
