/*
 * Builds and runs the application behind each of the two windows, the main one and the wallboard.
 * Each application owns a channel, preferences, a page stack and a state object, and the state
 * gets its container through a closure passed in by the application. The constructor wires the
 * signals and starts the state; create_root then exposes those same objects to QML, so
 * register_app_modules has to run first. Theme changes travel from the state's changed signal
 * through apply_theme to the QML theme and the controls' palette. Asynchronous replies check a
 * QPointer guard before they touch their object, since it may be gone by then.
 */
#include "ui/app/app_main.h"

#include <QDateTime>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTimer>

#include <cstdio>

#include "ui/app/color_scheme.h"
#include "ui/domain/app_appearance.h"
#include "ui/platform/channel_call.h"
#include "ui/controls/control_colors.h"
#include "ui/controls/controls.h"
#include "ui/controls/controls_module.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/l10n_qml.h"
#include "ui/l10n/translations.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/theme_qml.h"

// Declared at global scope because Qt's type registration defines it there; inside the namespace
// this would name another function and fail to link.
extern void qml_register_types_Quillon_App();

namespace quillon::ui {
namespace {

// fromRgba keeps the alpha byte, which QColor's plain constructor from an integer would drop.
QColor c(uint32_t argb) { return QColor::fromRgba(argb); }

// The controls take a copy of the colours, not a reference to the theme, so the palette has to be
// built and applied again after each theme or brand change.
ControlColors::Palette palette_of(const AppThemeData& t) {
  ControlColors::Palette p;
  p.dark = t.dark;
  p.strong = c(t.brand.strong);
  p.brand = c(t.brand.brand);
  p.onBrand = c(t.brand.on_brand);
  p.accent = c(t.brand.accent);
  p.outline = c(t.colors.outline);
  p.iconDisabled = c(t.colors.icon_disabled);
  p.promptButtonFill = c(t.colors.prompt_button_fill);
  p.filterTabText = c(t.colors.filter_tab_text);
  p.textPrimary = c(t.colors.text_primary);
  p.textSecondary = c(t.colors.text_secondary);
  p.emptyStateIcon = c(t.colors.empty_state_icon);
  p.surface = c(t.colors.surface);
  p.background = c(t.colors.background);
  p.warning = c(t.status.warning);
  p.success = c(t.status.success);
  p.danger = c(t.status.danger);
  p.successText = c(t.status.success_text);
  p.dangerText = c(t.status.danger_text);
  return p;
}

std::unique_ptr<PreferenceStore> make_store(const std::string& path) {
  if (path.empty()) return std::make_unique<AppPreferenceStore>();
  return std::make_unique<AppPreferenceStore>(QString::fromStdString(path));
}

// Whole-program tests read which page the access check chose.
void trace_wallboard_page(const QString& page) {
  // Read once, at the first call; setting the variable later in the run has no effect.
  static const bool on = qEnvironmentVariableIsSet("QV_WALLBOARD_TRACE");
  if (!on) return;
  std::printf("QV_WALLBOARD page=%s\n", qPrintable(page));
  std::fflush(stdout);
}

}  // namespace

int64_t ui_start_time_us() {
  // The first caller fixes the value for the whole process, so call this early; a late first call
  // would make start-up look shorter than it was.
  static const int64_t start = QDateTime::currentMSecsSinceEpoch() * 1000;
  return start;
}

std::string milliseconds_text(int64_t microseconds) {
  char text[48];
  if (microseconds % 1000 == 0) {
    std::snprintf(text, sizeof text, "%lld.0", static_cast<long long>(microseconds / 1000));
    return text;
  }
  // Three decimals, then trailing zeros are cut: 412500 becomes "412.500" and then "412.5". The
  // loop stops before the decimal point because whole milliseconds have already returned, which
  // leaves at least one digit that is not zero.
  std::snprintf(text, sizeof text, "%.3f", static_cast<double>(microseconds) / 1000.0);
  std::string out = text;
  while (out.back() == '0') out.pop_back();
  return out;
}

// Only an exact match counts, at any position in the list; the flag takes no value.
bool wants_wallboard(const std::vector<std::string>& arguments) {
  for (const auto& argument : arguments) {
    if (argument == "--wallboard-window") return true;
  }
  return false;
}

void register_app_modules(QQmlEngine& engine, const std::string& assets_folder) {
  // The static initialiser runs once per process, so only the first call's assets folder is used.
  // Later calls, for example with a second engine, skip to the controls module below, which is
  // registered for each engine.
  static const bool once = [&] {
    register_theme_qml();
    register_l10n_qml();
    qml_register_types_Quillon_App();
    Controls::set_translator([](const QString& key) { return QString::fromStdString(tr(key.toStdString())); });
    if (!assets_folder.empty()) {
      std::string error;
      install_translations_from(assets_folder + "/l10n", error);
      load_theme_fonts(assets_folder + "/fonts");
    }
    return true;
  }();
  (void)once;
  register_controls_module(engine);
}

StartupApp::StartupApp(uikit::UiEnd& ui, QQmlEngine& engine, AppOptions options)
    : engine_(engine),
      channel_(ui, uikit::kStartupChannel),
      headset_channel_(ui, uikit::kHeadsetChannel),
      outlook_channel_(ui, uikit::kOutlookChannel),
      preferences_(make_store(options.preferences_path)),
      lifecycle_(options.follow_application_state) {
  // The closure holds plain pointers to the channel and the store. Both are declared before state_
  // and so are destroyed after it. The options are copied in, so a container built after a reset
  // gets the same settings as the first.
  auto* channel = &channel_;
  auto* store = preferences_.get();
  auto dependency_options = options.dependencies;
  // A lifecycle source given by the caller wins; otherwise the container follows the app's own.
  if (!dependency_options.lifecycle) dependency_options.lifecycle = &lifecycle_;
  state_ = std::make_unique<StartupAppState>(
      channel_, *preferences_,
      [channel, store, dependency_options] { return AppDependencies::production(*channel, *store, dependency_options); },
      lifecycle_, pages_, options.timings);
  platform_dark_ = platform_prefers_dark();
  preferences_->load([](bool) {});
  // Connected before initState, so a change raised during it already reaches apply_theme.
  connect(state_.get(), &StartupAppState::changed, this, &StartupApp::apply_theme);
  // Covers a switch of the shared theme that does not come through apply_theme; the controls would
  // otherwise keep the old palette.
  connect(&theme_qml(), &ThemeQml::themeChanged, this, [] {
    ControlColors::instance()->apply(palette_of(AppThemeColors::theme_data(theme_qml().dark())));
  });
  // The seed is filled in when the host calls the lambda, not here, so it picks up the container
  // and the initial calls that the state holds at that moment, also after a reset has replaced the
  // container.
  shell_host_ = std::make_unique<ShellHost>(
      [this] {
        ShellSeed seed;
        seed.dependencies = &state_->dependencies();
        seed.channel = &channel_;
        seed.headset = &headset_channel_;
        seed.outlook = &outlook_channel_;
        seed.pages = &pages_;
        seed.lifecycle = &lifecycle_;
        seed.messenger = &messenger_;
        seed.initial_call = state_->initial_call();
        seed.initial_incoming = state_->initial_incoming_call();
        return seed;
      },
      options.shell);
  state_->initState();
  apply_theme();
  // Fifty tries with 100 ms between them give the engine about 4.9 seconds, plus the time of the
  // calls themselves.
  ask_storage_problem(50);
}

void StartupApp::ask_storage_problem(int tries) {
  // Said once, here: each failed save goes on naming only what it was doing.
  // The engine answers once it exists (the start-up loads it meanwhile).
  call_method(channel_, "storageProblem", {}, [this, guard = QPointer(this), tries](Result<uikit::Value> reply) {
    if (!guard) return;
    if (!reply.ok()) {
      // The timer is bound to this object, so it does not fire once the app is destroyed. After
      // the last try the question is dropped without a message.
      if (tries > 1) QTimer::singleShot(100, this, [this, tries] { ask_storage_problem(tries - 1); });
      return;
    }
    // An answer that is not a string ends the asking with nothing shown.
    if (!reply.value().is_string()) return;
    messenger_.show(
        QString::fromStdString(ui::tr("Storage cannot be written: {arg0}", {{"arg0", reply.value().as_string()}})));
  });
}

StartupApp::~StartupApp() {
  // The host goes first because its seed points into the state's container; the state is disposed
  // only when no shell can use it any more.
  shell_host_.reset();
  state_->dispose();
}

void StartupApp::set_dark(bool dark) {
  // Stored even if the user has chosen a fixed mode, so that a later return to the system mode
  // finds the current platform value.
  platform_dark_ = dark;
  apply_theme();
}

void StartupApp::apply_theme() {
  const ThemeMode mode = state_->theme_mode_controller().mode();
  // The platform's value counts only in system mode: with the platform dark, system gives dark
  // while light stays light.
  const bool dark = mode == ThemeMode::dark || (mode == ThemeMode::system && platform_dark_);
  // Before the root exists there is nothing to fade, so the first theme is set at once.
  theme_qml().set_dark(dark, std::chrono::milliseconds(root_made_ ? 200 : 0));
  // Applied directly as well, because brand colours can change while dark stays the same, and the
  // palette must follow without relying on themeChanged.
  ControlColors::instance()->apply(palette_of(AppThemeColors::theme_data(dark)));
}

QQuickItem* StartupApp::create_root(std::string& error) {
  root_made_ = true;
  // The context is a child of the app and lives as long as it does. Its properties are set before
  // the component is created, since the bindings in Root.qml are evaluated during creation.
  auto* context = new QQmlContext(engine_.rootContext(), this);
  context->setContextProperty("startup", state_.get());
  context->setContextProperty("pageStack", &pages_);
  context->setContextProperty("snackBarMessenger", &messenger_);
  context->setContextProperty("callContactResolver", &state_->call_contact_resolver());
  context->setContextProperty("appResetScope", state_.get());
  context->setContextProperty("themeMode", &state_->theme_mode_controller());
  context->setContextProperty("shellHost", shell_host_.get());
  // A qrc address loads synchronously, so the component is ready, or has its errors, by the next
  // line.
  QQmlComponent component(&engine_, QUrl(QStringLiteral("qrc:/qt/qml/Quillon/App/Root.qml")));
  QObject* object = component.create(context);
  auto* root = qobject_cast<QQuickItem*>(object);
  // The cast also fails for an object that is not a visual item; that object is deleted here, and
  // deleting null does nothing.
  if (!root) {
    error = component.errorString().toStdString();
    delete object;
    return nullptr;
  }
  return root;
}

WallboardAppState::WallboardAppState(uikit::UiChannel& channel, PreferenceStore& preferences,
                                     std::function<std::unique_ptr<AppDependencies>()> make_dependencies,
                                     WallboardFactory factory, PageStack& pages, SnackBarMessenger& messenger,
                                     WallboardAppTimings timings, QObject* parent)
    : QObject(parent),
      channel_(channel),
      theme_mode_controller_(preferences),
      make_dependencies_(std::move(make_dependencies)),
      factory_(std::move(factory)),
      pages_(pages),
      messenger_(messenger),
      timings_(timings) {
  // Passes theme changes on, so the application needs only this object's changed signal to
  // repaint.
  connect(&theme_mode_controller_, &AppThemeModeController::changed, this, &WallboardAppState::changed);
}

WallboardAppState::~WallboardAppState() { dispose(); }

// The container is made first because the steps after it use it; until then dependencies() has
// nothing to return. The access check starts last, when the controllers and the lookup are in
// place.
void WallboardAppState::initState() {
  dependencies_ = make_dependencies_();
  AppThemeColors::reset();
  auto* snapshots = &dependencies_->snapshots();
  locale_controller_.load([snapshots](Callback<AppPreferences> done) { snapshots->load_preferences(done); });
  theme_mode_controller_.load();
  resolver_.set_lookup([this, guard = QPointer(this)](const QString& key, auto done) {
    // The guard is tested before any member is read. Each early exit still calls done, so the
    // asker gets an empty contact rather than no answer.
    if (!guard || disposed_ || !factory_.resolve) return done(std::nullopt);
    factory_.resolve(dependencies_->hostedDirectory(), key, std::move(done));
  });
  attempt(1);
}

// May run twice, from the application's destructor and from this object's own; the flag makes the
// second call do nothing. It is set first so that replies arriving later stop at their disposed_
// check.
void WallboardAppState::dispose() {
  if (disposed_) return;
  disposed_ = true;
  if (screen_) {
    // The direct connection finishes the screen's own dispose before the delete. Both happen while
    // the container still exists, because the screen's seed holds a plain pointer to it.
    QMetaObject::invokeMethod(screen_, "dispose", Qt::DirectConnection);
    delete screen_.data();
  }
  if (dependencies_) dependencies_->realtime().stop();
  locale_controller_.dispose();
  theme_mode_controller_.dispose();
}

QString WallboardAppState::page() const {
  // Unset means still checking, which differs from false, the final refusal.
  if (!access_) return QStringLiteral("loading");
  return *access_ ? QStringLiteral("wallboard") : QStringLiteral("unavailable");
}

// One access check: the snapshot (which waits for the engine), its colours
// and appearance, then the portal's grant. A refusal is retried like any
// failure; only the last attempt decides.
void WallboardAppState::attempt(int number) {
  if (disposed_) return;
  attempts_made_ = number;
  auto& snapshots = dependencies_->snapshots();
  // Without this a retry could be answered from the snapshot that the failed attempt had loaded.
  snapshots.invalidate();
  snapshots.metadata_snapshot([this, guard = QPointer(this), number](const Outcome<UiSnapshot>& snapshot) {
    if (!guard || disposed_) return;
    if (!snapshot.ok()) return retry(number);
    const auto& branding = snapshot.value().branding;
    AppThemeColors::apply(branding.theme_color, branding.button_color);
    loadAppearance(branding.appearance);
    // Copied out because the snapshot is only a reference in this callback, while the list is
    // needed after the portal has answered.
    std::vector<HostedProfileSummary> active;
    for (const auto& p : snapshot.value().hosted_profiles) {
      if (p.active) active.push_back(p);
    }
    dependencies_->wallboard().canSupervise([this, guard, number, active](Result<bool> allowed) {
      if (!guard || disposed_) return;
      if (!allowed.ok() || !allowed.value()) return retry(number);
      granted(active);
    });
  });
}

void WallboardAppState::retry(int number) {
  // With the defaults, attempts 1 to 29 each schedule another after 100 ms and attempt 30 gives
  // up, so the waits add up to 2.9 seconds. No further attempt is scheduled after that.
  if (number >= timings_.attempts) {
    access_ = false;
    emit changed();
    trace_wallboard_page(page());
    return;
  }
  QTimer::singleShot(timings_.retry, this, [this, number] { attempt(number + 1); });
}

// The directory's branding is fetched before the page opens, so the page stays on "loading" until
// the reply. A failed or empty reply keeps the snapshot's colours and does not block access.
void WallboardAppState::granted(std::vector<HostedProfileSummary> active) {
  dependencies_->hostedDirectory().branding(
      false, [this, guard = QPointer(this), active](Result<std::optional<AppBranding>> branding) {
        if (!guard || disposed_) return;
        if (branding.ok() && branding.value()) {
          AppThemeColors::apply(branding.value()->theme_color, branding.value()->button_color);
        }
        dependencies_->realtime().start();
        access_ = true;
        // The first active profile stands for the user; with none active the extension stays
        // empty.
        own_extension_ = active.empty() ? std::string() : active.front().extension;
        if (factory_.make) {
          WallboardSeed seed;
          seed.dependencies = dependencies_.get();
          seed.own_extension = own_extension_;
          // Captures only the guard, so a call after the state is gone does nothing.
          seed.close = [guard] {
            if (guard) guard->close();
          };
          seed.messenger = &messenger_;
          screen_ = factory_.make(seed);
          if (screen_) screen_->setParent(this);
        }
        // Emitted once access and screen are both set, so QML sees the wallboard page and its
        // screen object together.
        emit changed();
        trace_wallboard_page(page());
      });
}

// Works in two stages: the snapshot's policy applies at once, then a policy fetched for its
// provider replaces it. If there is no provider, or the fetched text is missing or unusable, the
// first one stays.
void WallboardAppState::loadAppearance(std::optional<AppAppearancePolicy> policy) {
  theme_mode_controller_.apply_policy(policy, false, [this, guard = QPointer(this)] {
    if (!guard || disposed_) return;
    const auto& current = theme_mode_controller_.appearance();
    if (!current || current->provider_id.empty()) return;
    const std::string provider = current->provider_id;
    dependencies_->provisioning().appearancePolicy(provider, [this, guard](std::optional<std::string> policy_json) {
      if (!guard || disposed_ || !policy_json) return;
      std::optional<AppAppearancePolicy> fetched;
      std::string error;
      // With exceptions turned off, malformed text yields a discarded value, which the next line
      // tests.
      const auto parsed = nlohmann::ordered_json::parse(*policy_json, nullptr, false);
      if (parsed.is_discarded() || !appearance_policy_from_json(parsed, fetched, error) || !fetched) return;
      theme_mode_controller_.apply_policy(fetched, true);
    });
  });
}

void WallboardAppState::close() {
  call_method(channel_, "closeWindow", {}, [this, guard = QPointer(this)](Result<uikit::Value> closed) {
    if (!guard || closed.ok()) return;
    // If the window could not be closed, the top page is popped instead; the depth check keeps the
    // bottom page on the stack.
    if (pages_.depth() > 1) pages_.pop();
  });
}

WallboardApp::WallboardApp(uikit::UiEnd& ui, QQmlEngine& engine, WallboardOptions options)
    : engine_(engine),
      channel_(ui, uikit::kStartupChannel),
      preferences_(make_store(options.preferences_path)) {
  auto* channel = &channel_;
  auto* store = preferences_.get();
  auto dependency_options = options.dependencies;
  // No lifecycle source is filled in here, unlike in the main window, so the container gets
  // whatever the caller's options hold.
  state_ = std::make_unique<WallboardAppState>(
      channel_, *preferences_,
      [channel, store, dependency_options] { return AppDependencies::production(*channel, *store, dependency_options); },
      options.screen, pages_, messenger_, options.timings);
  platform_dark_ = platform_prefers_dark();
  preferences_->load([](bool) {});
  connect(state_.get(), &WallboardAppState::changed, this, &WallboardApp::apply_theme);
  connect(&theme_qml(), &ThemeQml::themeChanged, this, [] {
    ControlColors::instance()->apply(palette_of(AppThemeColors::theme_data(theme_qml().dark())));
  });
  state_->initState();
  apply_theme();
}

// The screen is torn down here, while the page stack, messenger and channel it may use are all
// still alive.
WallboardApp::~WallboardApp() { state_->dispose(); }

void WallboardApp::set_dark(bool dark) {
  platform_dark_ = dark;
  apply_theme();
}

void WallboardApp::apply_theme() {
  const ThemeMode mode = state_->theme_mode_controller().mode();
  const bool dark = mode == ThemeMode::dark || (mode == ThemeMode::system && platform_dark_);
  theme_qml().set_dark(dark);
  ControlColors::instance()->apply(palette_of(AppThemeColors::theme_data(dark)));
}

QQuickItem* WallboardApp::create_root(std::string& error) {
  auto* context = new QQmlContext(engine_.rootContext(), this);
  context->setContextProperty("pageStack", &pages_);
  context->setContextProperty("snackBarMessenger", &messenger_);
  context->setContextProperty("callContactResolver", &state_->call_contact_resolver());
  context->setContextProperty("themeMode", &state_->theme_mode_controller());
  QQmlComponent component(&engine_, QUrl(QStringLiteral("qrc:/qt/qml/Quillon/App/WallboardRoot.qml")));
  // The state is passed as an initial property, so it is set before the root's bindings are first
  // evaluated and they never see it as null.
  QObject* object =
      component.createWithInitialProperties({{"wallboardApp", QVariant::fromValue(state_.get())}}, context);
  auto* root = qobject_cast<QQuickItem*>(object);
  if (!root) {
    error = component.errorString().toStdString();
    delete object;
    return nullptr;
  }
  return root;
}

}  // namespace quillon::ui
