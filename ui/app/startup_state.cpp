#include "ui/app/startup_state.h"

#include <algorithm>
#include <cstdio>

#include "ui/domain/contact_identity.h"
#include "ui/settings/initial_permissions_state.h"
#include "ui/settings/onboarding/provider_sign_in_state.h"
#include "ui/platform/channel_call.h"
#include "ui/theme/app_theme.h"

#include <QJSEngine>

namespace quillon::ui {

StartupAppState::StartupAppState(uikit::UiChannel& channel, PreferenceStore& preferences, DependenciesFactory factory,
                                 AppLifecycleSource& lifecycle, Navigator& navigator, StartupTimings timings,
                                 QObject* parent)
    : QObject(parent),
      channel_(channel),
      preferences_(preferences),
      factory_(std::move(factory)),
      lifecycle_(lifecycle),
      navigator_(navigator),
      timings_(timings),
      theme_mode_controller_(preferences) {
  portal_refresh_timer_.setSingleShot(true);
  connect(&portal_refresh_timer_, &QTimer::timeout, this, &StartupAppState::refreshPortalSettings);
  connect(&link_timer_, &QTimer::timeout, this, &StartupAppState::checkProvisioningLink);
  connect(&theme_mode_controller_, &AppThemeModeController::changed, this, &StartupAppState::changed);
}

StartupAppState::~StartupAppState() { dispose(); }

void StartupAppState::initState() {
  connect(&lifecycle_, &AppLifecycleSource::changed, this, &StartupAppState::lifecycleChanged);
  network_coordinator_ =
      NetworkRegistrationCoordinator::platform(channel_, timings_.network_poll, timings_.network_settle);
  network_coordinator_->lifecycleChanged(lifecycle_.state());
  AppThemeColors::reset();
  theme_mode_controller_.load();
  dependencies_ = factory_();
  watchSnapshots();
  resolver_.set_lookup([guard = QPointer(this)](const QString& address, auto done) {
    if (!guard) return done(std::nullopt);
    guard->resolveCallContact(address, std::move(done));
  });
  loadProvisionedTheme();
  checkProvisioned();
  link_timer_.start(timings_.link_check);
}

// Each snapshot event makes every caller lookup run again.
void StartupAppState::watchSnapshots() {
  connect(&dependencies_->snapshots(), &NativeUiSnapshotRepository::snapshotUpdated, this,
          &StartupAppState::snapshotEvent, Qt::UniqueConnection);
}

QString StartupAppState::page() const {
  if (load_failed_) return QStringLiteral("loadError");
  if (!needs_onboarding_) return QStringLiteral("empty");
  if (*needs_onboarding_) return QStringLiteral("signIn");
  if (needs_permission_setup_) return QStringLiteral("permissions");
  return QStringLiteral("shell");
}

void StartupAppState::checkProvisioned() {
  struct Join {
    std::optional<std::optional<CallSession>> active;
    std::optional<std::optional<IncomingCallPresentation>> pending;
    std::optional<Outcome<UiSnapshot>> snapshot;
  };
  auto join = std::make_shared<Join>();
  auto decide = [this, guard = QPointer(this), join] {
    if (!guard || !join->active || !join->pending || !join->snapshot || !mounted()) return;
    const auto& snapshot = *join->snapshot;
    if (!snapshot.ok()) {
      needs_onboarding_ = false;
      load_failed_ = !initial_call_ && !initial_incoming_call_;
      // Whole-program tests read why a start stopped short of the shell.
      std::printf("QV_STARTUP load_failed error=%s\n", snapshot.error().message.c_str());
      std::fflush(stdout);
      emit changed();
      return;
    }
    const auto& active = *join->active;
    if (active && active->direction == CallDirection::kIncoming &&
        (active->phase == CallPhase::kConnecting || active->phase == CallPhase::kConnected ||
         active->phase == CallPhase::kHeld)) {
      initial_call_ = active;
    } else {
      initial_incoming_call_ = *join->pending;
    }
    const bool onboarding = snapshot.value().accounts.empty() && snapshot.value().hosted_profiles.empty();
    needs_onboarding_ = onboarding;
    needs_permission_setup_ = false;
    emit changed();
    if (!onboarding) refreshPortalSettings();
  };
  auto& deps = *dependencies_;
  deps.calls().activeCall([join, decide](Result<std::optional<CallSession>> call) {
    join->active = call.ok() ? call.value() : std::nullopt;
    decide();
  });
  deps.calls().pendingIncomingCall([join, decide](Result<std::optional<IncomingCallPresentation>> call) {
    join->pending = call.ok() ? call.value() : std::nullopt;
    decide();
  });
  deps.snapshots().metadata_snapshot([join, decide](const Outcome<UiSnapshot>& snapshot) {
    join->snapshot = snapshot;
    decide();
  });
}

void StartupAppState::retry() {
  dependencies_->snapshots().invalidate();
  load_failed_ = false;
  needs_onboarding_.reset();
  emit changed();
  checkProvisioned();
}

void StartupAppState::backToSignIn() {
  dependencies_->snapshots().invalidate();
  load_failed_ = false;
  needs_onboarding_ = true;
  needs_permission_setup_ = false;
  emit changed();
}

void StartupAppState::handleProvisioned() {
  dependencies_->snapshots().invalidate();
  dependencies_->messaging().refresh();
  needs_onboarding_ = false;
  needs_permission_setup_ = true;
  ++shell_generation_;
  emit changed();
  loadProvisionedTheme();
  refreshPortalSettings();
}

void StartupAppState::handlePermissionSetupComplete() {
  if (!mounted()) return;
  needs_permission_setup_ = false;
  emit changed();
}

InitialPermissionsState* StartupAppState::makePermissionsState() {
  auto* state = new InitialPermissionsState(dependencies_->permissions(), [guard = QPointer(this)] {
    if (guard) guard->handlePermissionSetupComplete();
  });
  QJSEngine::setObjectOwnership(state, QJSEngine::JavaScriptOwnership);
  return state;
}

ProviderSignInState* StartupAppState::makeSignInState(const QString& setupLink, bool pushed) {
  auto* state = new ProviderSignInState(dependencies_->provisioning(),
                                        {.setup_link = setupLink.toStdString(), .pushed = pushed});
  QJSEngine::setObjectOwnership(state, QJSEngine::JavaScriptOwnership);
  return state;
}

void StartupAppState::loadProvisionedTheme() {
  auto* snapshots = &dependencies_->snapshots();
  locale_controller_.load([snapshots](Callback<AppPreferences> done) { snapshots->load_preferences(done); });
  themeAttempt(1, reset_generation_);
}

void StartupAppState::themeAttempt(int attempt, int generation) {
  if (!mounted()) return;
  dependencies_->snapshots().metadata_snapshot(
      [this, guard = QPointer(this), attempt, generation](const Outcome<UiSnapshot>& snapshot) {
        if (!guard || !mounted()) return;
        if (!snapshot.ok()) {
          if (attempt >= timings_.theme_attempts) return;  // given up without a message
          auto* timer = new QTimer(this);
          timer->setSingleShot(true);
          retry_delays_[timer] = [this, attempt, generation] { themeAttempt(attempt + 1, generation); };
          connect(timer, &QTimer::timeout, this, [this, timer] {
            const auto it = retry_delays_.find(timer);
            if (it == retry_delays_.end()) return;
            auto waiter = std::move(it->second);
            retry_delays_.erase(it);
            timer->deleteLater();
            waiter();
          });
          timer->start(timings_.theme_retry);
          return;
        }
        if (resetting_ || generation != reset_generation_) return;
        const auto& branding = snapshot.value().branding;
        AppThemeColors::apply(branding.theme_color, branding.button_color);
        theme_mode_controller_.apply_policy(branding.appearance, false, [guard] {
          if (!guard || !guard->mounted()) return;
          guard->refreshAppearancePolicy();
          emit guard->changed();
        });
      });
}

void StartupAppState::refreshAppearancePolicy() {
  if (appearance_refresh_) return;
  const auto& current = theme_mode_controller_.appearance();
  if (!current || current->provider_id.empty() || resetting_) return;
  appearance_refresh_ = true;
  const std::string provider = current->provider_id;
  const int generation = reset_generation_;
  dependencies_->provisioning().appearancePolicy(
      provider, [this, guard = QPointer(this), provider, generation](std::optional<std::string> policy_json) {
        if (!guard) return;
        appearance_refresh_ = false;
        if (!policy_json || !mounted() || resetting_ || generation != reset_generation_) return;
        const auto& now = theme_mode_controller_.appearance();
        if (!now || now->provider_id != provider) return;
        std::optional<AppAppearancePolicy> policy;
        std::string error;
        const auto parsed = nlohmann::ordered_json::parse(*policy_json, nullptr, false);
        if (parsed.is_discarded() || !appearance_policy_from_json(parsed, policy, error) || !policy) return;
        theme_mode_controller_.apply_policy(policy, true);
      });
}

void StartupAppState::refreshPortalSettings() {
  if (!mounted() || resetting_ || needs_onboarding_ != false || !resumed()) return;
  refreshAppearancePolicy();
  dependencies_->provisioning().refreshPublishedSettings(
      [this, guard = QPointer(this)](Result<ProvisioningRefreshResult> result) {
        if (!guard || !mounted()) return;
        if (!result.ok()) {
          dependencies_->provisioning().reportRefreshFailure(result.error(), [guard] {
            if (guard) guard->armRefresh(true);
          });
          return;
        }
        if (result.value() == ProvisioningRefreshResult::kApplied && !resetting_) {
          dependencies_->snapshots().invalidate();
          ++portal_revision_;
          emit changed();
          loadProvisionedTheme();
        }
        armRefresh(result.value() == ProvisioningRefreshResult::kDeferred);
      });
}

void StartupAppState::armRefresh(bool early) {
  if (!mounted() || resetting_ || !resumed()) return;
  portal_refresh_timer_.stop();
  portal_refresh_timer_.start(early ? timings_.early_refresh : timings_.refresh);
}

void StartupAppState::checkProvisioningLink() {
  if (checking_link_ || resetting_ || !needs_onboarding_ || !navigator_.exists() || !mounted() || !resumed()) return;
  checking_link_ = true;
  dependencies_->provisioning().takePendingLink(
      [this, guard = QPointer(this)](Result<std::optional<std::string>> link) {
        if (!guard) return;
        if (!mounted() || !link.ok() || !link.value() || link.value()->empty()) {
          checking_link_ = false;
          return;
        }
        const std::string text = *link.value();
        if (needs_onboarding_ == false) {
          navigator_.confirm("Set up Pellidor?",
                             "This setup link can replace your current account configuration. Continue?", "Cancel",
                             "Continue", [this, guard, text](bool yes) {
                               if (!guard) return;
                               if (!yes || !mounted()) {
                                 checking_link_ = false;
                                 return;
                               }
                               pushSignIn(text);
                             });
          return;
        }
        pushSignIn(text);
      });
}

void StartupAppState::pushSignIn(const std::string& link) {
  navigator_.pushSignIn(link, [guard = QPointer(this)] {
    if (guard) guard->checking_link_ = false;
  });
}

void StartupAppState::lifecycleChanged(AppLifecycle state) {
  if (!mounted()) return;
  network_coordinator_->lifecycleChanged(state);
  portal_refresh_timer_.stop();
  if (state == AppLifecycle::kResumed) {
    checkProvisioningLink();
    dependencies_->snapshots().invalidate();
    refreshPortalSettings();
  } else {
    dependencies_->provisioning().cancelRefresh();
  }
}

void StartupAppState::resetApp(std::function<void(Status)> done) {
  if (!done) done = [](Status) {};
  if (resetting_) return done(Ok{});
  resetting_ = true;
  emit changed();
  portal_refresh_timer_.stop();
  dependencies_->provisioning().cancelRefresh();
  dependencies_->realtime().stop();
  dependencies_->remotePhoneBook().stop();
  call_method(channel_, "resetApp", {}, [this, guard = QPointer(this), done](Result<uikit::Value> reply) {
    if (!guard) return;
    if (!reply.ok()) return resetFailed(reply.error(), done);
    dependencies_->clearLocalCaches([this, guard, done](Status cleared) {
      if (!guard) return;
      if (!cleared.ok()) return resetFailed(cleared.error(), done);
      if (!mounted()) {
        resetting_ = false;
        return;
      }
      ++reset_generation_;
      appearance_refresh_ = false;
      theme_mode_controller_.reset([this, guard, done] {
        if (!guard) return;
        if (!mounted()) {
          resetting_ = false;
          return;
        }
        dependencies_->snapshots().invalidate();
        navigator_.popToFirst();
        retired_.push_back(std::move(dependencies_));
        dependencies_ = factory_();
        watchSnapshots();
        needs_onboarding_ = true;
        needs_permission_setup_ = false;
        load_failed_ = false;
        initial_call_.reset();
        initial_incoming_call_.reset();
        ++shell_generation_;
        locale_controller_.select("English");
        AppThemeColors::reset();
        resetting_ = false;
        emit changed();
        done(Ok{});
      });
    });
  });
}

void StartupAppState::resetFailed(const AppError& error, std::function<void(Status)> done) {
  dependencies_->realtime().start();
  dependencies_->remotePhoneBook().start();
  resetting_ = false;
  emit changed();
  done(error);
}

namespace {

// What the caller lookup has found so far.
struct CallerSearch {
  std::string address;
  std::string identity;
  bool no_hosted = false;
  CallContact found;
  std::function<void(std::optional<CallContact>)> done;

  bool has_picture() const { return !found.image.isEmpty() || !found.image_url.isEmpty(); }
  void finish() {
    if (found.name.isEmpty() && !has_picture()) return done(std::nullopt);
    done(found);
  }
};

bool number_matches(const HostedContact& c, const std::string& identity) {
  return std::any_of(c.numbers.begin(), c.numbers.end(),
                     [&](const HostedContactNumber& n) { return contact_identity(n.number) == identity; });
}

}  // namespace

void StartupAppState::resolveCallContact(const QString& address,
                                         std::function<void(std::optional<CallContact>)> done) {
  auto search = std::make_shared<CallerSearch>();
  search->address = address.toStdString();
  search->identity = contact_identity(search->address);
  search->done = std::move(done);
  if (search->identity.empty()) return search->done(std::nullopt);
  // Each source may fail on its own; the lookup goes on with what the others give.
  auto guard = QPointer(this);
  auto server_contacts = [guard, search] {
    if (!guard || search->has_picture()) return search->finish();
    guard->dependencies().directories().serverContacts([search](Result<std::vector<HostedContact>> contacts) {
      if (contacts.ok()) {
        for (const auto& c : contacts.value()) {
          if (!number_matches(c, search->identity)) continue;
          if (search->found.name.isEmpty()) search->found.name = QString::fromStdString(c.name());
          if (!c.avatar_url.empty()) search->found.image_url = QUrl(QString::fromStdString(c.avatar_url));
          break;
        }
      }
      search->finish();
    });
  };
  auto team = [guard, search, server_contacts] {
    if (!guard) return search->finish();
    guard->dependencies().directories().teamMembers([search, server_contacts](Result<std::vector<TeamMember>> members) {
      if (members.ok()) {
        for (const auto& m : members.value()) {
          const bool by_extension = !m.extension.empty() && contact_identity(m.extension) == search->identity;
          if (!by_extension && m.extension_id != search->address) continue;
          if (search->found.name.isEmpty()) search->found.name = QString::fromStdString(m.display_name);
          if (!m.avatar_url.empty()) search->found.image_url = QUrl(QString::fromStdString(m.avatar_url));
          break;
        }
      }
      server_contacts();
    });
  };
  auto phone_book = [guard, search, team] {
    if (!guard || !search->found.name.isEmpty() || !search->no_hosted) return team();
    guard->dependencies().directories().remotePhoneBook([search, team](Result<std::vector<HostedContact>> entries) {
      if (entries.ok()) {
        for (const auto& e : entries.value()) {
          if (!number_matches(e, search->identity)) continue;
          search->found.name = QString::fromStdString(e.name());
          break;
        }
      }
      team();
    });
  };
  dependencies_->snapshots().directory_snapshot([guard, search, phone_book](const Outcome<UiSnapshot>& snapshot) {
    if (snapshot.ok()) {
      search->no_hosted = snapshot.value().hosted_profiles.empty();
      for (const auto& contact : snapshot.value().contacts) {
        if (!contact_matches_address(contact, search->address)) continue;
        search->found.name = QString::fromStdString(contact.name());
        if (contact.image_bytes && !contact.image_bytes->empty()) {
          search->found.image = QByteArray(reinterpret_cast<const char*>(contact.image_bytes->data()),
                                           static_cast<qsizetype>(contact.image_bytes->size()));
        }
        break;
      }
    }
    if (!guard) return search->finish();
    const bool only_number = search->found.name.isEmpty() ||
                             contact_identity(search->found.name.toStdString()) == search->identity;
    auto after_device = [search, phone_book] {
      if (search->has_picture()) return search->finish();
      phone_book();
    };
    if (!only_number) return after_device();
    guard->dependencies().deviceNames().resolve({search->address}, [search, after_device](DeviceContactNames::Names names) {
      if (const auto it = names.find(search->address); it != names.end() && !it->second.empty()) {
        search->found.name = QString::fromStdString(it->second);
      }
      after_device();
    });
  });
}

void StartupAppState::dispose() {
  if (disposed_) return;
  disposed_ = true;
  disconnect(&lifecycle_, nullptr, this, nullptr);
  portal_refresh_timer_.stop();
  // Waiting theme loads end here: woken, they would only see the state gone.
  auto delays = std::move(retry_delays_);
  retry_delays_.clear();
  for (auto& [timer, waiter] : delays) {
    timer->stop();
    timer->deleteLater();
  }
  if (network_coordinator_) network_coordinator_->dispose();
  if (dependencies_) dependencies_->provisioning().cancelRefresh();
  locale_controller_.dispose();
  theme_mode_controller_.dispose();
  link_timer_.stop();
}

}  // namespace quillon::ui
