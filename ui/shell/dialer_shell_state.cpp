/*
 * Runs the main window's shell: it holds the selected tab, the header identity, the call in
 * progress and the pages pushed over them, and makes the states its views use. The constructor
 * registers page makers and connects timers, initState then starts the background work, and
 * dispose stops it again. Account, realtime and lifecycle signals lead to reloads through the UI
 * snapshot, whose results land in member fields that the getters expose, with the changed signal
 * telling the views to read them again. Asynchronous replies hold a QPointer to the shell and drop
 * their effect when it is gone. Pages go to the detail stack or to the application's stack, and a
 * route filler gives each its state as it is pushed.
 */
#include "ui/shell/dialer_shell_state.h"

#include <QJSEngine>

#include <algorithm>
#include <memory>

#include "ui/calls/screens/active_call_screen_state.h"
#include "ui/calls/screens/call_error_display.h"
#include "ui/calls/screens/incoming_call_screen_state.h"
#include "ui/desktop/desktop_navigation.h"
#include "ui/dialer/dialer_screen_state.h"
#include "ui/l10n/app_localizations.h"
#include "ui/platform/channel_call.h"
#include "ui/recents/presence_status_screen_state.h"
#include "ui/recents/voicemail_button.h"
#include "ui/shell/bars/registration_badge.h"
#include "ui/shell/shell_text.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/theme_qml.h"

namespace quillon::ui {

// Accepts a null navigator and answers false for it, so callers need no check of their own.
bool hasPresentedCallScreen(const PageStack* navigator) {
  return navigator != nullptr && navigator->hasRoute(QString::fromLatin1(kCallRoute));
}

// Only wires things up; nothing is polled or started until initState. The channel, page stack,
// lifecycle and messenger are dereferenced and must not be null, while the headset and Outlook
// channels may be, which turns those features off. Without explicit services the standard ones are
// built from the dependencies, which must then be present.
DialerShellState::DialerShellState(ShellInputs inputs, QObject* parent)
    : QObject(parent),
      deps_(inputs.dependencies),
      channel_(*inputs.channel),
      headset_channel_(inputs.headset),
      outlook_channel_(inputs.outlook),
      app_pages_(*inputs.app_pages),
      lifecycle_(*inputs.lifecycle),
      messenger_(*inputs.messenger),
      services_(inputs.services ? *inputs.services : ShellServices::standard(*inputs.dependencies)),
      timings_(inputs.timings),
      xmpp_(*inputs.channel),
      sip_simple_(*inputs.channel),
      initial_call_(inputs.initial_call),
      accepted_incoming_(inputs.initial_incoming),
      current_call_(inputs.initial_call) {
  if (initial_call_) presented_call_id_ = initial_call_->callId;
  // call_bar and destination_forward are computed from this call, so its changes have to be passed
  // on as the shell's own.
  connect(&destination_call_, &ObservableCall::changed, this, &DialerShellState::changed);
  connect(&dial_link_timer_, &QTimer::timeout, this, &DialerShellState::checkDialLink);
  connect(&call_poll_timer_, &QTimer::timeout, this, &DialerShellState::pollCallState);
  connect(&heartbeat_timer_, &QTimer::timeout, this, &DialerShellState::sendHeartbeat);
  connect(this, &DialerShellState::invitationReviewRequested, this, &DialerShellState::reviewXmppInvitation);
  // A page closing can bring the shell back to the front; the active account's video setting may
  // have changed on that page, so it is read again.
  connect(&app_pages_, &PageStack::depthChanged, this, [this] {
    if (route_current()) surroundingsChanged();
  });
  addCallPageStates();
  addContactPageStates();
  addHostedChatPageStates();
  addMessagingPageStates();
  addSettingsPageStates();
  addXmppPageStates();
  // Whichever stack a page goes on, from C++ or from a view, it is made
  // with its state.
  auto fill = [this](int id, QVariantMap& properties, std::function<void(QVariant)>& done) {
    page_states_.fill(this, id, properties, done);
  };
  // The filler captures this, so it has to be taken off app_pages_ before the shell is destroyed.
  app_pages_.set_route_filler(fill);
  detail_pages_.set_route_filler(fill);
}

// app_pages_ was handed in from outside, so its filler is cleared first; otherwise a later push
// would call into a destroyed shell. dispose does nothing here if it has already run.
DialerShellState::~DialerShellState() {
  app_pages_.set_route_filler({});
  dispose();
}

// Starts everything the constructor only connected. Objects are made and their signals connected
// before their start() is called, so early results aren't missed. It has to run before selectTab
// or acknowledgeMissed, which use attention_ without a null check.
void DialerShellState::initState() {
  listenForAccountChanges();
  services_.startBackground();
  attention_ = std::make_unique<AttentionController>(channel_, deps_->snapshots(), services_, timings_.attention);
  connect(attention_.get(), &AttentionController::changed, this, [this] {
    if (mounted()) emit changed();
  });
  // A pass that changed nothing still looks for an invitation to show: one
  // held back during a call shows once the call is over.
  connect(attention_.get(), &AttentionController::refreshed, this, [this] {
    if (mounted()) checkXmppInvitations();
  });
  connect(this, &DialerShellState::realtimeChange, attention_.get(),
          [this](const QString& table) { attention_->realtimeChanged(table.toStdString()); });
  // The service's changes are sent out again as the shell's realtimeChange, which attention_, the
  // recents list and the voice messages listen to. Those states therefore need no link to the
  // service itself.
  connect(&deps_->realtime(), &HostedRealtimeService::changes, this, &DialerShellState::realtimeChange);
  attention_->start();
  auto* snapshots = &deps_->snapshots();
  auto* calls = &deps_->calls();
  // The two sources each guard the object they call, apart from the shell, because updateInputs
  // can swap the dependencies while call_outcomes_ keeps these. A failed snapshot is passed on as
  // a kFormat error with its message kept.
  call_outcomes_ = std::make_unique<HostedCallOutcomes>(
      deps_->hostedApi(), deps_->calls(),
      [snapshots, guard = QPointer(snapshots)](auto done) {
        if (!guard) return;
        snapshots->metadata_snapshot([done](const Outcome<UiSnapshot>& snapshot) {
          if (!snapshot.ok()) return done(AppError::of(AppError::Kind::kFormat, snapshot.error().message));
          done(snapshot.value().hosted_profiles);
        });
      },
      [calls, guard = QPointer(calls)](auto done) {
        if (guard) calls->lastEndedCall(std::move(done));
      },
      timings_.outcome_refresh);
  connect(call_outcomes_.get(), &HostedCallOutcomes::changed, this, &DialerShellState::syncOutcomePrompt);
  call_outcomes_->start();
  connect(&lifecycle_, &AppLifecycleSource::changed, this, &DialerShellState::lifecycleChanged);
  channel_.set_method_call_handler(
      [guard = QPointer(this)](const uikit::MethodCall& call, std::unique_ptr<uikit::MethodResult> result) {
        // Status callbacks are copyable std::functions, and a lambda holding a unique_ptr can't be
        // copied, so the result moves into a shared_ptr.
        std::shared_ptr<uikit::MethodResult> reply(std::move(result));
        // A call that arrives when the shell is gone is still answered, so the native side doesn't
        // wait for a reply.
        if (!guard) return reply->success();
        guard->handleNativeMethod(call, [reply](Status status) {
          if (status.ok()) return reply->success();
          const auto& e = status.error();
          // The platform error needs a code; an error without one is sent as "error".
          reply->error(e.code.empty() ? "error" : e.code, e.message);
        });
      });
  if (headset_channel_) {
    headset_control_ = std::make_unique<DesktopHeadsetControl>(*headset_channel_, deps_->calls(), timings_.headset);
    headset_control_->start();
  }
  if (outlook_channel_) {
    auto* accounts = &deps_->accounts();
    presence_publisher_ = std::make_unique<OutlookPresencePublisher>(
        *outlook_channel_, channel_, deps_->snapshots(), deps_->calls(),
        [accounts](int64_t id, Callback<bool> done) { accounts->load_video_enabled(id, std::move(done)); },
        OutlookDirectory{services_.hostedDirectory, services_.hostedSelf}, timings_.outlook);
    presence_publisher_->start();
  }
  // A QTimer first fires after a full interval, so the call poll and the heartbeat are also run
  // once by hand below.
  dial_link_timer_.start(timings_.dial_link);
  call_poll_timer_.start(timings_.call_poll);
  heartbeat_timer_.start(timings_.heartbeat);
  pollCallState();
  loadHeaderIdentity();
  sendHeartbeat();
  deps_->realtime().start();
  // A zero timer puts the phone book off until control returns to the event loop, so it doesn't
  // hold up the rest of the start. The shell may have closed by then, hence the check.
  QTimer::singleShot(0, this, [this] {
    if (mounted()) deps_->remotePhoneBook().start();
  });
  checkAttentionNotification();
  loadWallboardAccess();
  afterFrame();
}

// Puts the startup calls off to the next turn of the event loop. The flag keeps a second request
// from queueing another run, and with no startup call pending nothing is scheduled.
void DialerShellState::afterFrame() {
  if (after_frame_scheduled_ || (!initial_call_ && !accepted_incoming_)) return;
  after_frame_scheduled_ = true;
  QTimer::singleShot(0, this, [this] {
    after_frame_scheduled_ = false;
    if (mounted()) takeStartupCalls();
  });
}

void DialerShellState::takeStartupCalls() {
  auto initial = std::move(initial_call_);
  auto accepted = std::move(accepted_incoming_);
  // A moved-from optional still reports a value, so both are reset explicitly. Without that,
  // afterFrame would find them set and schedule the same calls again. They are cleared before
  // changed is emitted, so whatever reacts to it sees no pending startup call.
  initial_call_.reset();
  accepted_incoming_.reset();
  emit changed();
  if (initial) presentCall(*initial, false);
  if (accepted) pollCallState();
}

// Stops the background work and detaches the shell from objects that live on. It can run early and
// then again from the destructor: the flag, set before anything else, makes the second run return
// at once and also covers a call back into it during the teardown. Parts made only in initState
// are checked for null, so a shell that was never started can be disposed too.
void DialerShellState::dispose() {
  if (disposed_) return;
  disposed_ = true;
  if (headset_control_) headset_control_->dispose();
  if (call_outcomes_) {
    // Cut first, so that a change signalled during the tracker's own dispose no longer reaches
    // syncOutcomePrompt.
    disconnect(call_outcomes_.get(), nullptr, this, nullptr);
    call_outcomes_->dispose();
  }
  if (presence_publisher_) presence_publisher_->dispose();
  if (accounts_source_) disconnect(accounts_source_.data(), nullptr, this, nullptr);
  if (services_.stopBackground) services_.stopBackground();
  if (attention_) attention_->dispose();
  call_poll_timer_.stop();
  disconnect(&lifecycle_, nullptr, this, nullptr);
  heartbeat_timer_.stop();
  dial_link_timer_.stop();
  // Takes out and drops a number still waiting for the dialler.
  dial_link_input_.take();
  // Calls from the native program stay unhandled until a new shell installs its own.
  channel_.set_method_call_handler({});
  if (deps_) {
    deps_->realtime().stop();
    deps_->remotePhoneBook().stop();
  }
  destination_call_.set(std::nullopt);
}

void DialerShellState::updateInputs(AppDependencies& dependencies, int portal_revision) {
  if (!mounted()) return;
  // Compared before deps_ is replaced, since the old repository can't be reached through it
  // afterwards. listenForAccountChanges and loadHeaderIdentity below read deps_, so they have to
  // come after the assignment.
  const bool other = &dependencies.accounts() != &deps_->accounts();
  deps_ = &dependencies;
  if (other) {
    listenForAccountChanges();
    // One reload is enough when repository and revision change together, hence the else-if. With
    // the same repository, going from revision 3 to 4 reloads once, and another update with 4 does
    // nothing.
    loadHeaderIdentity();
  } else if (portal_revision != portal_revision_) {
    loadHeaderIdentity();
  }
  portal_revision_ = portal_revision;
}

void DialerShellState::surroundingsChanged() {
  if (mounted()) refreshDialerVideoEnabled();
}

// ---- tabs and header ----

QString DialerShellState::list_screen() const {
  // Tab 6 exists only while a custom tab is configured. Without one it falls through to the
  // default, as does tab 4, the messages tab, and any unknown id.
  if (selected_tab_ == 6 && custom_tab_) return QStringLiteral("CustomTabScreen");
  switch (selected_tab_) {
    case 0: return QStringLiteral("DialerScreen");
    case 1: return QStringLiteral("ContactsScreen");
    case 2: return QStringLiteral("TeamScreen");
    case 3: return QStringLiteral("RecentsScreen");
    case 5: return QStringLiteral("SettingsScreen");
    default: return QStringLiteral("MessagesScreen");
  }
}

// An empty map tells the view that no account is active.
QVariantMap DialerShellState::header_account() const {
  if (!header_profile_) return {};
  return {{"id", QVariant::fromValue<qint64>(header_profile_->id)},
          {"enabled", header_profile_->enabled},
          {"username", QString::fromStdString(header_profile_->username)}};
}

QVariantMap DialerShellState::header_member() const {
  if (!header_member_) return {};
  return {{"displayName", QString::fromStdString(header_member_->display_name)},
          {"availability", QString::fromStdString(header_member_->availability)},
          {"connected", header_member_->connected},
          {"avatarUrl", QString::fromStdString(header_member_->avatar_url)}};
}

// Depends on the current light or dark theme as well as on the branding, so it is worked out on
// each read.
QString DialerShellState::theme_logo_url() const {
  return QString::fromStdString(branding_.logo_for(theme_qml().dark()));
}

QString DialerShellState::custom_tab_title() const {
  return custom_tab_ ? QString::fromStdString(custom_tab_->title) : QString();
}

// A call waiting for its destination takes precedence over the current call, so the bar shows
// "destination" when both are set. An empty string means no bar.
QString DialerShellState::call_bar() const {
  if (destination_call_.value()) return QStringLiteral("destination");
  if (current_call_) return QStringLiteral("backToCall");
  return {};
}

// Tells the two uses of destination picking apart: a call still ringing in is being forwarded, any
// other is being transferred.
bool DialerShellState::destination_forward() const {
  return destination_call_.value() && is_ringing_incoming(*destination_call_.value());
}

// The id isn't checked here; loadHeaderIdentity later moves the selection off tabs that the
// account doesn't offer. Opening the dialler also reads the video setting again.
void DialerShellState::selectTab(int id) {
  if (!mounted()) return;
  selected_tab_ = id;
  emit changed();
  if (id == 0) refreshDialerVideoEnabled();
  attention_->refresh(true);
}

// Loads the account, tab and title data for the header. Each call takes a new generation number,
// and only a reply with the latest one is applied: if load 5 starts while load 4 is pending, the
// reply to 4 calls its done and changes nothing. An empty done is replaced by a no-op, so the code
// below can call it without checking.
void DialerShellState::loadHeaderIdentity(std::function<void()> done) {
  if (!done) done = [] {};
  const int g = ++identity_generation_;
  deps_->snapshots().metadata_snapshot([this, guard = QPointer(this), g, done](const Outcome<UiSnapshot>& result) {
    if (!guard || !mounted() || g != identity_generation_ || !result.ok()) return done();
    const UiSnapshot& s = result.value();
    refreshDialerVideoEnabled();
    has_hosted_profile_ = !s.hosted_profiles.empty();
    if (selected_tab_ == 7) selected_tab_ = 0;
    // Cleared before the search, so the header shows no account when none is active, instead of
    // keeping the previous one.
    header_profile_.reset();
    for (const auto& a : s.accounts) {
      if (a.active) {
        header_profile_ = a;
        break;
      }
    }
    team_enabled_ = std::any_of(s.hosted_profiles.begin(), s.hosted_profiles.end(),
                                [](const HostedProfileSummary& p) { return p.active && p.team_chat; });
    messaging_enabled_ = has_hosted_profile_ || s.messaging_enabled;
    // Each optional tab that the accounts no longer offer sends the selection back to the dialler.
    // This happens before changed is emitted, so the views don't see a selected tab that has
    // disappeared.
    if (!messaging_enabled_ && selected_tab_ == 4) selected_tab_ = 0;
    if (!team_enabled_ && selected_tab_ == 2) selected_tab_ = 0;
    custom_tab_ = s.custom_tab;
    if (!custom_tab_ && selected_tab_ == 6) selected_tab_ = 0;
    emit changed();
    loadHeaderBranding();
    if (!s.hosted_profiles.empty()) {
      // The active hosted profile names the header, or the first one if none is active. An empty
      // display name gives way to the extension: "" with extension "204" shows "204".
      const HostedProfileSummary* p = &s.hosted_profiles.front();
      for (const auto& h : s.hosted_profiles) {
        if (h.active) {
          p = &h;
          break;
        }
      }
      header_title_ = p->display_name.empty() ? p->extension : p->display_name;
      emit changed();
      // The profile's title is already showing while this request runs; the member's own name
      // replaces it on arrival. The generation is checked again because another load may have
      // started meanwhile. A failed request leaves the profile's title in place.
      services_.hostedSelf([this, guard, g, done](Result<std::optional<TeamMember>> member) {
        if (!guard) return;
        if (member.ok() && member.value() && mounted() && g == identity_generation_) {
          header_member_ = member.value();
          header_title_ = header_member_->display_name.empty() ? header_member_->extension
                                                               : header_member_->display_name;
          emit changed();
        }
        done();
      });
      return;
    }
    const SessionProfile* account = nullptr;
    for (const auto& a : s.accounts) {
      if (a.active) {
        account = &a;
        break;
      }
    }
    // The title falls back to the first account when none is active, whereas header_profile_ stays
    // empty in that case. With no accounts at all the title is empty.
    if (!account && !s.accounts.empty()) account = &s.accounts.front();
    header_title_ = account ? account->username : std::string();
    emit changed();
    done();
  });
}

void DialerShellState::loadHeaderBranding() {
  services_.branding([this, guard = QPointer(this)](Result<std::optional<AppBranding>> branding) {
    // A failed or empty answer keeps the branding already in use.
    if (!guard || !mounted() || !branding.ok() || !branding.value()) return;
    // Colours, brand name and logo are all set before changed is emitted, so views that read them
    // again get one consistent brand.
    AppThemeColors::apply(branding.value()->theme_color, branding.value()->button_color);
    hosted_brand_name() = branding.value()->name;
    branding_ = *branding.value();
    emit changed();
  });
}

// Reads whether the active account allows video, in two steps: the snapshot gives the account, the
// repository its setting. With no active account video is off, while a failed read keeps the last
// known value. changed is emitted only on a real difference, so frequent calls cost the views
// nothing.
void DialerShellState::refreshDialerVideoEnabled() {
  deps_->snapshots().metadata_snapshot([this, guard = QPointer(this)](const Outcome<UiSnapshot>& result) {
    if (!guard || !mounted() || !result.ok()) return;
    const SessionProfile* active = nullptr;
    for (const auto& a : result.value().accounts) {
      if (a.active) {
        active = &a;
        break;
      }
    }
    auto apply = [this, guard](bool value) {
      if (!guard || !mounted() || value == dialer_video_enabled_) return;
      dialer_video_enabled_ = value;
      emit changed();
    };
    if (!active) return apply(false);
    deps_->accounts().load_video_enabled(active->id, [apply](const Outcome<bool>& enabled) {
      if (enabled.ok()) apply(enabled.value());
    });
  });
}

void DialerShellState::listenForAccountChanges() {
  // The previous source is disconnected even when it is the same repository, so calling this twice
  // doesn't make onAccountsChanged run twice per change. The source is empty on the first call.
  if (accounts_source_) disconnect(accounts_source_.data(), &NativeUiSnapshotRepository::accountsChanged, this, nullptr);
  accounts_source_ = &deps_->accounts();
  connect(accounts_source_.data(), &NativeUiSnapshotRepository::accountsChanged, this,
          &DialerShellState::onAccountsChanged);
}

void DialerShellState::onAccountsChanged() {
  if (!mounted()) return;
  // Invalidated before loading, so the header isn't filled from the snapshot taken before the
  // change.
  deps_->snapshots().invalidate();
  loadHeaderIdentity();
}

void DialerShellState::sendHeartbeat() {
  // Ticks that fall while the application isn't resumed are skipped; lifecycleChanged sends one
  // itself on resume instead of waiting for the next tick.
  if (!mounted() || !resumed()) return;
  services_.heartbeat([](Result<Ok>) {});
}

void DialerShellState::loadWallboardAccess() {
  services_.canSupervise([this, guard = QPointer(this)](Result<std::optional<bool>> access) {
    if (!guard || !mounted()) return;
    // Access needs a successful request, a known answer and that answer being true. An error or an
    // unknown answer hides the wallboard.
    wallboard_access_ = access.ok() && access.value() && *access.value();
    emit changed();
  });
}

// Success needs nothing from the shell; only a failure is reported, as a message.
void DialerShellState::openWallboardWindow() {
  call_method(channel_, "openWallboardWindow", {}, [this, guard = QPointer(this)](Result<uikit::Value> r) {
    if (!guard || r.ok() || !mounted()) return;
    messenger_.show(QString::fromStdString(ui::tr("Unable to open supervisor wallboard.")));
  });
}

// The header opens the accounts page when no hosted member is known, and the member's presence
// dialog otherwise.
void DialerShellState::openRegistrationOrStatus() {
  if (!mounted()) return;
  if (!header_member_) {
    pushShellRoute(QStringLiteral("/accounts"), {{"qml", shell_page("AccountsScreen")}}, true, [](QVariant) {});
    return;
  }
  // Owned by the shell until its dialog closes; a request it sent still completes.
  auto* state = new PresenceStatusScreenState(deps_->hostedDirectory(), header_member_->availability, true, this);
  QVariantMap properties{{"qml", shell_page("PresenceStatusScreen")},
                         {"availability", QString::fromStdString(header_member_->availability)},
                         {"dialogForm", true},
                         {"overlay", true}};
  with_page_state(properties, QStringLiteral("presence"), state);
  // Pushed straight onto app_pages_, not through pushShellRoute, so the dialog goes on the
  // application's stack even when there is a detail pane. The header is loaded again on closing,
  // since the availability may have changed.
  app_pages_.push(QStringLiteral("/presence-status"), properties, true,
                  kept_until_closed(state, this, [this, guard = QPointer(this)](QVariant) {
                    if (guard && mounted()) loadHeaderIdentity();
                  }));
}

void DialerShellState::acknowledgeMissed(int64_t row_id) {
  // Missed calls count as seen only when the user can really see them: the recents tab is
  // selected, no page or call covers it and the application is in the foreground. The flag allows
  // one request at a time.
  if (acknowledging_missed_ || selected_tab_ != 3 || presenting_call_ || !route_current() ||
      !attention_->foreground()) {
    return;
  }
  // Set before the request, so a callback that runs immediately clears it and doesn't leave it
  // stuck. The callback clears it on failure too, so a later view of the list can try again.
  acknowledging_missed_ = true;
  attention_->seeMissedCalls(row_id, [guard = QPointer(this)](Status) {
    if (guard) guard->acknowledging_missed_ = false;
  });
}

void DialerShellState::lastOutboundNumber(std::function<void(Result<std::optional<std::string>>)> done) {
  // Dropped first, so that a call placed a moment ago is taken into account.
  deps_->snapshots().invalidate();
  deps_->snapshots().metadata_snapshot([this, guard = QPointer(this), done](const Outcome<UiSnapshot>& result) {
    if (!guard) return;
    if (!result.ok()) return done(AppError::of(AppError::Kind::kFormat, result.error().message));
    // Copied, because the hosted reply comes after this callback has returned and may still need
    // the local number.
    const UiSnapshot snapshot = result.value();
    const bool hosted = std::any_of(snapshot.hosted_profiles.begin(), snapshot.hosted_profiles.end(),
                                    [](const HostedProfileSummary& p) { return p.active; });
    if (!hosted) return done(snapshot.last_outbound_number());
    services_.hostedLastOutboundNumber([snapshot, done](Result<std::optional<std::string>> hosted_number) {
      // The hosted number is used only if it is there and not empty. On an error or an empty
      // answer the redial number comes from the local snapshot.
      if (hosted_number.ok() && hosted_number.value() && !hosted_number.value()->empty()) return done(hosted_number);
      done(snapshot.last_outbound_number());
    });
  });
}

int DialerShellState::pushShellRoute(const QString& route, const QVariantMap& properties, bool animated,
                                     std::function<void(QVariant)> done) {
  // With a detail view the shell's page goes straight on top of what the pane shows.
  if (detail_pages_.exists()) return detail_pages_.push(route, properties, animated, std::move(done));
  return DesktopNavigation::push(nullptr, false, app_pages_, route, properties, std::move(done), animated);
}

// For pages opened from the list side: the detail stack, if there is one, is handed to
// DesktopNavigation, which places the page. pushShellRoute differs by pushing directly on top of
// the detail stack. Without a detail view both use app_pages_.
int DialerShellState::pushFromListPane(const QString& route, const QVariantMap& properties, bool animated,
                                       std::function<void(QVariant)> done) {
  return DesktopNavigation::push(detail_pages_.exists() ? &detail_pages_ : nullptr, false, app_pages_, route,
                                 properties, std::move(done), animated);
}

void DialerShellState::lifecycleChanged(AppLifecycle state) {
  if (!mounted()) return;
  if (state == AppLifecycle::kResumed) {
    sendHeartbeat();
    services_.portalUsageFlush();
    pollCallState();
    // Foreground is set before the refresh, so the refresh and acknowledgeMissed already see the
    // application as visible.
    attention_->set_foreground(true);
    attention_->refresh(true);
    checkAttentionNotification();
  } else {
    attention_->set_foreground(false);
  }
  syncOutcomePrompt();
}

// ---- views ----

DialerScreenState* DialerShellState::makeDialerState() {
  DialerInputs inputs;
  inputs.gateway = &deps_->calls();
  // Read through a callback so that the dialler sees the present value; the connection to changed
  // below tells it when to look again.
  inputs.video_enabled = [guard = QPointer(this)] { return guard && guard->dialer_video_enabled_; };
  inputs.last_outbound_number = [guard = QPointer(this)](auto done) {
    if (!guard) return done(AppError::of(AppError::Kind::kOther, "The shell is gone."));
    guard->lastOutboundNumber(std::move(done));
  };
  inputs.pending_destination = &destination_call_;
  inputs.complete_call_destination = [guard = QPointer(this)](const std::string& target, auto done) {
    if (!guard) return done(Ok{});
    guard->completeCallDestination(target, std::move(done));
  };
  inputs.present_dialled_call = [guard = QPointer(this)](const CallSession& call, std::function<void(Status)> done) {
    if (!guard) return done(Ok{});
    // The dialler's own call page: pushed through the workspace, without animation.
    guard->pushFromListPane(QString::fromLatin1(kCallRoute), activeCallPage(call), false,
                            [done](QVariant) { done(Ok{}); });
  };
  inputs.show_call_error = [guard = QPointer(this)](const AppError& error) {
    if (guard) guard->showCallError(error);
  };
  inputs.messenger = &messenger_;
  // Shared with the compact recents list, which writes picked numbers into it.
  inputs.dial_link_input = &dial_link_input_;
  auto* state = new DialerScreenState(std::move(inputs));
  connect(this, &DialerShellState::changed, state, &DialerScreenState::inputsChanged);
  QJSEngine::setObjectOwnership(state, QJSEngine::JavaScriptOwnership);
  return state;
}

QObject* DialerShellState::makeAccountsState() {
  AccountsInputs inputs;
  inputs.accounts = &deps_->accounts();
  inputs.channel = &channel_;
  inputs.messenger = &messenger_;
  inputs.push = settingsPagePusher();
  inputs.add_provisioning = [guard = QPointer(this)]() -> std::unique_ptr<ProvisioningService> {
    if (!guard || !guard->deps_) return nullptr;
    // Made on request, from the dependencies in use at that time; a null result means the shell or
    // its dependencies are gone.
    return guard->deps_->makeAddAccountProvisioning();
  };
  inputs.poll = timings_.settings_poll;
  return new AccountsScreenState(std::move(inputs));
}

QObject* DialerShellState::makeSipAccountDetailsState(const QVariantMap& account) {
  SipAccountDetailsInputs inputs;
  inputs.accounts = &deps_->accounts();
  inputs.channel = &channel_;
  inputs.messenger = &messenger_;
  inputs.dialogs = &app_pages_;
  inputs.push = settingsPagePusher();
  inputs.poll = timings_.settings_poll;
  return new SipAccountDetailsState(std::move(inputs), profile_from_map(account));
}

PagePusher DialerShellState::settingsPagePusher() {
  return [guard = QPointer(this)](const QString& route, const QVariantMap& properties,
                                  std::function<void(QVariant)> done) {
    // Answers with an invalid QVariant, as a page closed without a result would, so the opener's
    // callback still runs.
    if (!guard) return done(QVariant());
    guard->pushShellRoute(route, properties, true, std::move(done));
  };
}

// For call pages that need to know when the error has been dealt with: done goes along to the
// display. Unlike the member showCallError, it doesn't emit callErrorShown.
std::function<void(const AppError&, const std::string&, std::function<void()>)> DialerShellState::callErrorPresenter() {
  return [guard = QPointer(this)](const AppError& error, const std::string& title, std::function<void()> done) {
    if (!guard) return done();
    ui::showCallError(guard->messenger_, guard->app_pages_, error, title, std::move(done));
  };
}

IncomingCallScreenState* DialerShellState::makeIncomingCallState(const QVariantMap& call) {
  IncomingCallInputs inputs;
  inputs.gateway = &deps_->calls();
  inputs.messenger = &messenger_;
  inputs.show_call_error = callErrorPresenter();
  inputs.on_select_destination = [this, guard = QPointer(this)](const CallSession& ringing) {
    if (!guard || !mounted()) return;
    beginCallDestinationSelection(ringing);
  };
  inputs.poll = timings_.call_poll;
  // Answered, the page shows the call as its own page would.
  inputs.make_answered_screen = [guard = QPointer(this)](const QVariantMap& answered) -> ActiveCallScreenState* {
    return guard ? guard->makeActiveCallState(answered) : nullptr;
  };
  // The ringing call is rebuilt from the map's callId, name and number, the keys callToMap writes.
  // The number doubles as the remote identity, since the map carries no separate one.
  CallSession ringing;
  ringing.callId = call.value("callId").toString().toStdString();
  ringing.remote.displayName = call.value("name").toString().toStdString();
  ringing.remote.number = call.value("number").toString().toStdString();
  ringing.remote.identity = ringing.remote.number;
  ringing.direction = CallDirection::kIncoming;
  ringing.phase = CallPhase::kRinging;
  ringing.state = 1;
  auto* state = new IncomingCallScreenState(std::move(inputs), ringing);
  // Started only once it is fully built, and before the page gets it.
  state->start();
  return state;
}

ActiveCallScreenState* DialerShellState::makeActiveCallState(const QVariantMap& call) {
  CallScreenInputs inputs;
  inputs.gateway = &deps_->calls();
  inputs.messenger = &messenger_;
  inputs.show_call_error = callErrorPresenter();
  inputs.timings.poll = timings_.call_poll;
  inputs.show_conference = [guard = QPointer(this)](ConferenceRosterScreenState* roster, std::function<void()> closed) {
    if (!guard) return closed();
    guard->pushShellRoute(QStringLiteral("/conference"),
                          {{"qml", call_screen_qml("ConferenceRosterScreen")},
                           {"roster", QVariant::fromValue(static_cast<QObject*>(roster))},
                           {"required", QStringList{QStringLiteral("roster")}}},
                          true, [closed](QVariant) { closed(); });
  };
  // A blind transfer picks its target in the shell.
  inputs.on_select_destination = [this, guard = QPointer(this)](const CallSession& call) {
    if (guard && mounted()) beginCallDestinationSelection(call);
  };
  // The page's call until the first poll brings the listed one.
  std::optional<CallSession> session;
  const std::string id = call.value("callId").toString().toStdString();
  // Without a callId there is no provisional call, and the state starts with an empty session.
  if (!id.empty()) {
    CallSession s;
    s.callId = id;
    s.remote.displayName = call.value("name").toString().toStdString();
    s.remote.number = call.value("number").toString().toStdString();
    s.remote.identity = s.remote.number;
    s.direction = call.value("incoming").toBool() ? CallDirection::kIncoming : CallDirection::kOutgoing;
    // The phase is a guess from the direction until a poll corrects it: "incoming": true gives
    // kConnecting, and false or a missing key gives an outgoing call in kCalling.
    s.phase = s.direction == CallDirection::kIncoming ? CallPhase::kConnecting : CallPhase::kCalling;
    session = s;
  }
  auto* state = new ActiveCallScreenState(std::move(inputs), session);
  state->start();
  return state;
}

RegistrationBadgeState* DialerShellState::makeBadgeState() {
  auto* state = new RegistrationBadgeState(channel_);
  QJSEngine::setObjectOwnership(state, QJSEngine::JavaScriptOwnership);
  return state;
}

QVariantMap DialerShellState::voicemailLook(int count, bool waiting) const {
  const auto look = voicemail_button(count, waiting);
  return {{"tooltip", QString::fromStdString(look.tooltip)},
          {"badgeVisible", look.badge.visible},
          {"badgeText", QString::fromStdString(look.badge.text)},
          {"dot", look.badge.dot}};
}

// Flattens a call for QML. makeIncomingCallState and makeActiveCallState read these keys back by
// name, so renaming one here means renaming it there too.
QVariantMap DialerShellState::callToMap(const CallSession& call) {
  return {{"callId", QString::fromStdString(call.callId)},
          {"name", QString::fromStdString(call.remote.displayName)},
          {"number", QString::fromStdString(call.remote.number)},
          {"incoming", call.direction == CallDirection::kIncoming},
          {"ringing", is_ringing_incoming(call)}};
}

CallSession DialerShellState::dialledCall(const std::string& call_id, const std::string& destination,
                                          const std::string& display_name) {
  return dialled_call_record(call_id, destination, display_name);
}

void DialerShellState::showCallError(const AppError& error, const std::string& title) {
  ui::showCallError(messenger_, app_pages_, error, title);
  // The presentation is worked out again to learn what was shown. A silent error emits nothing, so
  // listeners hear only of errors the user was shown.
  const auto shown = callErrorPresentation(error, title);
  if (shown.kind != CallErrorPresentation::Kind::kSilent) {
    emit callErrorShown(QString::fromStdString(shown.title), QString::fromStdString(shown.text));
  }
}

}  // namespace quillon::ui
