/*
 * Keeps the state behind the in-call screen and turns user actions into gateway commands. Call
 * lists arrive from a timer, from gateway pushes or after a command. They pass through poll() and
 * apply(), which carry over what the screen already knew, fold local conferences, pick the call to
 * show and announce the result to the view's models and signals. Replies come back asynchronously,
 * so callbacks check that the object still exists before they touch it. Call start() after
 * construction to begin polling; dispose() stops the timers and subscriptions and may be called
 * more than once.
 */
#include "ui/calls/screens/active_call_screen_state.h"

#include "ui/calls/dial_link.h"
#include "ui/calls/screens/call_devices_dialog_state.h"
#include "ui/calls/screens/call_statistics_screen_state.h"
#include "ui/calls/screens/conference_merge.h"

#include <QDateTime>
#include <QJSEngine>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QDebug>
#include <QQmlEngine>
#include <QVariantMap>

#include <algorithm>
#include <cstdio>

#include "ui/l10n/app_localizations.h"
#include "ui/platform/channel_call.h"
#include "ui/platform/user_facing_error.h"

namespace quillon::ui {
namespace {

// Notices already shown live on the gateway, which outlives the screens, so
// the next screen on it does not show them again.
constexpr char kShownActivationFailure[] = "quillonShownActivationFailure";
constexpr char kShownMergeFailures[] = "quillonShownMergeFailures";

// A missing gateway or an unset property reads as 0, so a first failure with a positive sequence
// counts as not yet shown.
int64_t shown_activation(const NativeCallGateway* g) {
  return g ? g->property(kShownActivationFailure).toLongLong() : 0;
}

// Maps a call id to the highest merge failure sequence already shown for it. The result is a copy:
// a change has to be written back with set_shown_merges.
QVariantMap shown_merges(const NativeCallGateway* g) {
  return g ? g->property(kShownMergeFailures).toMap() : QVariantMap();
}

void set_shown_merges(NativeCallGateway* g, const QVariantMap& m) {
  if (g) g->setProperty(kShownMergeFailures, m);
}

bool is_held(const CallSession& c) { return c.phase == CallPhase::kHeld; }

// Ringing only. unanswered_incoming below also takes in the connecting phase, so the two are not
// interchangeable.
bool is_waiting(const CallSession& c) {
  return c.direction == CallDirection::kIncoming && c.phase == CallPhase::kRinging;
}

// The name the cards' status colours go by.
const char* phase_name(CallPhase phase) {
  // There is no default branch, so a compiler can warn when a phase is added and not handled here.
  // A value outside the enum falls through to the empty string.
  switch (phase) {
    case CallPhase::kCalling: return "calling";
    case CallPhase::kRinging: return "ringing";
    case CallPhase::kConnecting: return "connecting";
    case CallPhase::kConnected: return "connected";
    case CallPhase::kHeld: return "held";
    case CallPhase::kEnded: return "ended";
  }
  return "";
}

// Falls back to the number when there is no display name; with neither, the result is empty.
std::string shown_name(const CallParty& p) { return p.displayName.empty() ? p.number : p.displayName; }

QVariantMap control(const char* key, const std::string& label, bool selected, bool enabled) {
  // Every row has each field; a reason only where one greys the control out.
  return {{"key", QString::fromLatin1(key)},
          {"label", QString::fromStdString(label)},
          {"selected", selected},
          {"enabled", enabled},
          {"reason", QString()}};
}

}  // namespace

// Formats a duration as minutes and seconds. Minutes do not roll over into hours: 3,725,000 ms is
// 3725 s, which gives 62 and 5, so "62:05".
std::string call_elapsed_text(int64_t from_ms, int64_t now_ms) {
  // Part seconds are dropped. If the clock steps back behind the start time the difference is
  // negative, and the clamp shows "00:00" instead.
  const int64_t seconds = std::max<int64_t>(0, (now_ms - from_ms) / 1000);
  char text[32];
  // The width of two is a minimum, so from 100 minutes on the text just grows, as in "100:00".
  std::snprintf(text, sizeof text, "%02lld:%02lld", static_cast<long long>(seconds / 60),
                static_cast<long long>(seconds % 60));
  return text;
}

// The incoming flag wins over whatever phase the call is in, and having no call at all reads as
// connecting. The result is untranslated English.
std::string call_status_text(const std::optional<CallSession>& call, bool incoming) {
  if (incoming) return "Incoming call";
  if (!call) return "Connecting\u2026";
  switch (call->phase) {
    case CallPhase::kCalling: return "Calling\u2026";
    case CallPhase::kRinging: return "Ringing\u2026";
    case CallPhase::kConnecting: return "Connecting\u2026";
    case CallPhase::kConnected: return "Connected";
    case CallPhase::kHeld: return call->hostedConference ? "On hold \u00b7 others can talk" : "On Hold";
    case CallPhase::kEnded: return "Call ended";
  }
  return {};
}

// The order of the checks is the precedence: a conference of any kind hides the video state even
// while video is on, and running video can be stopped on a held call, so "Resume" is offered only
// when video is off.
std::string video_control_label(const std::optional<CallSession>& call, bool video_on) {
  if (call && (call->conference || call->hostedConference || call->conferenceParticipant)) {
    return "Video is unavailable in conferences";
  }
  if (video_on) return "Stop video";
  if (call && call->phase == CallPhase::kHeld) return "Resume the call to start video";
  return "Start video";
}

// Seeds the state from the call handed in and wires up the helpers. Nothing is polled or
// subscribed to until start().
ActiveCallScreenState::ActiveCallScreenState(CallScreenInputs inputs, std::optional<CallSession> session,
                                             std::optional<IncomingCallPresentation> incoming, QObject* parent)
    : QObject(parent), inputs_(std::move(inputs)), incoming_(std::move(incoming)), session_(std::move(session)) {
  // Without a page closer from the caller the view is asked to close by signal. Returning true
  // tells finish() that the page went, so it goes on to stop the timers.
  if (!inputs_.close_page) {
    inputs_.close_page = [this](bool) {
      emit closeRequested();
      return true;
    };
  }
  // Without a prompt from the caller the question goes to the view by signal. The callback is
  // parked in video_answer_ until answerVideoPrompt() delivers the reply.
  if (!inputs_.ask_video) {
    inputs_.ask_video = [this](const QString& name, bool missing, std::function<void(bool)> done) {
      video_answer_ = std::move(done);
      emit videoPromptRequested(name, missing);
    };
  }
  // Lets the screen show the given call at once, before the first poll has answered.
  if (session_) {
    sessions_.push_back(*session_);
    muted_ = session_->muted;
    speaker_ = session_->speakerOn;
    held_ = is_held(*session_);
    recording_ = session_->recording;
    video_ = session_->videoActive;
  }
  // Its timeout is connected in arm_hold_confirmation(), anew for each hold change.
  hold_timer_.setSingleShot(true);
  ticker_.setInterval(inputs_.timings.ticker);
  poll_timer_.setInterval(inputs_.timings.poll);
  connect(&ticker_, &QTimer::timeout, this, &ActiveCallScreenState::announce_tick);
  connect(&poll_timer_, &QTimer::timeout, this, [this] { poll(std::nullopt); });
  // Transfers and the ZRTP check.
  CallTransferInputs transfer;
  transfer.gateway = inputs_.gateway;
  transfer.messenger = inputs_.messenger;
  // Passed as functions rather than values, so the transfer code reads the call on show at the
  // moment it asks, not the one known at construction.
  transfer.session = [this] { return session_; };
  transfer.last_calls = [this] { return last_calls_; };
  transfer.mounted = [this] { return alive(); };
  transfer.on_select_destination = inputs_.on_select_destination;
  transfer.has_on_finished = static_cast<bool>(inputs_.on_finished);
  // Copied here, so the fallback above has to be filled in before this line.
  transfer.close_page = inputs_.close_page;
  transfer.add_call = [this](const CallSession& call) { add_call(call); };
  transfers_ = new CallTransferState(std::move(transfer), this);
  // Stays null without a gateway; dispose() and verifyZrtp() test for that.
  if (inputs_.gateway) zrtp_ = new ZrtpVerificationState(inputs_.gateway->channel(), inputs_.messenger, this);
}

ActiveCallScreenState::~ActiveCallScreenState() { dispose(); }

// Starts the two timers and the gateway subscriptions, then reads the call list once straight away
// instead of waiting for the first poll interval.
void ActiveCallScreenState::start() {
  if (session_) {
    // Cards and toggles look in these maps before the session's own flags, so they are filled from
    // the first session too.
    muted_by_call_[session_->callId] = session_->muted;
    recording_by_call_[session_->callId] = session_->recording;
    // An unanswered call has no time to count yet. apply() starts the ticker later if it is not
    // running.
    if (session_->answeredAtMs) ticker_.start();
  }
  poll_timer_.start();
  if (inputs_.gateway) {
    // A pushed list goes through the same poll() as a timed read, so the two cannot be applied
    // side by side.
    subscription_ = connect(inputs_.gateway, &NativeCallGateway::callCollection, this,
                            [this](const std::vector<CallSession>& calls) { poll(calls); });
    post_dial_subscription_ =
        connect(inputs_.gateway, &NativeCallGateway::postDialChanged, this, &ActiveCallScreenState::announce);
  }
  poll(std::nullopt);
}

// Also run by the destructor; the flag makes a second run do nothing. The waiting call's state is
// stopped here but not deleted.
void ActiveCallScreenState::dispose() {
  if (disposed_) return;
  disposed_ = true;
  ticker_.stop();
  poll_timer_.stop();
  hold_timer_.stop();
  disconnect(subscription_);
  disconnect(post_dial_subscription_);
  if (waiting_) waiting_->dispose();
  if (zrtp_) zrtp_->dispose();
}

// A clock supplied by the caller takes precedence over the system clock.
int64_t ActiveCallScreenState::now_ms() const {
  return inputs_.now_ms ? inputs_.now_ms() : QDateTime::currentMSecsSinceEpoch();
}

// The display name alone could belong to a real contact, so the identity must equal the call id
// and there must be legs as well. For example, a fold with id "m" and legs "a" and "b" yields "a";
// an ordinary call yields its own id.
std::string ActiveCallScreenState::acting_id(const CallSession& call) {
  // A folded conference is named after its session; its first leg acts for it.
  if (call.remote.displayName == "Conference" && !call.conferenceCallIds.empty() &&
      call.remote.identity == call.callId) {
    return call.conferenceCallIds.front();
  }
  return call.callId;
}

// Replaces the notice on show instead of queueing behind it. The English text is the translation
// key and arg fills its {arg0}, so arg should be translated by the caller where that matters.
void ActiveCallScreenState::message(const std::string& english, const std::string& arg) {
  if (!inputs_.messenger) return;
  inputs_.messenger->removeCurrent();
  inputs_.messenger->show(QString::fromStdString(ui::tr(english, {{"arg0", arg}})));
}

// ---- telling the view ----

QVariantList ActiveCallScreenState::notified_by(void (ActiveCallScreenState::*signal)()) const {
  // Reads the current value of every property this class declares with the given NOTIFY signal.
  // The list serves as a snapshot: announce() compares it with the last one, so a new property is
  // covered as soon as it names one of the signals. Starting at propertyOffset() leaves out
  // inherited properties.
  QVariantList values;
  const QMetaObject* meta = metaObject();
  const int notify = QMetaMethod::fromSignal(signal).methodIndex();
  for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
    const QMetaProperty p = meta->property(i);
    if (p.notifySignalIndex() == notify) values.push_back(p.read(this));
  }
  return values;
}

// Publishes the current state. Rows go into keyed models that are updated in place, and the text
// and flag signals go out only when their snapshot has changed. Call it after any change to what
// the view shows; changing a field alone tells the view nothing.
void ActiveCallScreenState::announce() {
  control_model_.setRows(controls());
  // The cards' elapsed times follow tick (cardElapsed); their legs and
  // participants go to models of their own.
  QVariantList cards = calls();
  std::map<std::string, KeyedListModel*> legs, participants;
  // Moves a call's model from the old map to the new one, or creates it for a new call. The model
  // object therefore stays the same for as long as its call is listed, and what is left in the old
  // map belongs to calls that have gone.
  auto keep = [this](std::map<std::string, KeyedListModel*>& from, std::map<std::string, KeyedListModel*>& to,
                     const std::string& id, const QVariantList& rows, const QStringList& fields) {
    const auto it = from.find(id);
    KeyedListModel* model = it != from.end() ? it->second : nullptr;
    if (it != from.end()) from.erase(it);
    if (!model) {
      model = new KeyedListModel(QStringLiteral("key"), fields, this);
      // These models are handed to QML through cardLegs() and cardParticipants(). Explicit C++
      // ownership keeps the engine from collecting one that the maps still point to.
      QJSEngine::setObjectOwnership(model, QJSEngine::CppOwnership);
    }
    model->setRows(rows);
    to[id] = model;
  };
  for (auto& card : cards) {
    QVariantMap m = card.toMap();
    m.remove(QStringLiteral("elapsed"));
    const std::string id = m.value(QStringLiteral("callId")).toString().toStdString();
    // take() removes the list from the card as it passes it on, so a change in a leg does not make
    // the card's own row differ.
    keep(leg_models_, legs, id, m.take(QStringLiteral("legs")).toList(),
         {"key", "callId", "name", "displayName", "number", "busy"});
    keep(participant_models_, participants, id, m.take(QStringLiteral("participants")).toList(),
         {"key", "name", "number"});
    m.insert(QStringLiteral("legCount"), legs[id]->count());
    card = m;
  }
  // After the swaps the members hold the models in use and the locals hold the leftovers. This
  // comes before setRows() so that a card created by the new rows can already look up its models.
  std::swap(leg_models_, legs);
  std::swap(participant_models_, participants);
  call_model_.setRows(cards);
  // The cards of calls gone have let go of their models by now.
  for (auto* gone : {&legs, &participants}) {
    for (auto& [id, model] : *gone) model->deleteLater();
  }
  split_model_.setRows(split_rows());
  if (texts_.update(notified_by(&ActiveCallScreenState::textsChanged))) emit textsChanged();
  if (flags_.update(notified_by(&ActiveCallScreenState::flagsChanged))) emit flagsChanged();
}

// Null for a call that no announce() has listed yet, or that has since gone.
KeyedListModel* ActiveCallScreenState::cardLegs(const QString& call_id) const {
  const auto it = leg_models_.find(call_id.toStdString());
  return it == leg_models_.end() ? nullptr : it->second;
}

KeyedListModel* ActiveCallScreenState::cardParticipants(const QString& call_id) const {
  const auto it = participant_models_.find(call_id.toStdString());
  return it == participant_models_.end() ? nullptr : it->second;
}

// The pointer leads into sessions_, which the next apply() replaces. Copy the session before
// starting anything asynchronous, as cardAction() and selectCall() do.
const CallSession* ActiveCallScreenState::listed(const std::string& call_id) const {
  for (const auto& c : sessions_) {
    if (c.callId == call_id) return &c;
  }
  return nullptr;
}

// The ticker may fire more often than the shown seconds change, so the signal is held back while
// the texts are the same as last time.
void ActiveCallScreenState::announce_tick() {
  QVariantList look{elapsed_text(), card_elapsed()};
  if (look == announced_tick_) return;
  announced_tick_ = std::move(look);
  emit tick();
}

// ---- the poll ----

void ActiveCallScreenState::poll(std::optional<std::vector<CallSession>> pushed) {
  // One read runs at a time. polling_ is set here and cleared only in finish_poll(), so every path
  // that leaves the screen alive has to end there; a path that forgot would stop polling for good.
  if (finished_ || !alive() || !inputs_.gateway) return;
  if (polling_) {
    // Only the newest pushed list is kept for when the current read ends. A plain tick that lands
    // here is dropped, since the next one will read again.
    if (pushed) queued_calls_ = std::move(pushed);
    return;
  }
  polling_ = true;
  auto guard = QPointer(this);
  // An empty list is not taken at its word while a call is on show: the phase of that call is
  // asked for first. If that fails the screen stays as it is, if the call lives on a copy with the
  // new phase is applied, and only an ended call leads to an empty apply().
  auto have = [this, guard](std::vector<CallSession> calls) {
    if (!guard || !alive()) return;
    const bool listed = !calls.empty();
    if (!listed && session_) {
      const CallSession shown = *session_;
      return inputs_.gateway->phase(shown.callId, [this, guard, shown](Result<CallPhase> phase) {
        if (!guard || !alive()) return;
        if (!phase.ok()) return finish_poll();
        if (phase.value() != CallPhase::kEnded) {
          CallSession copy = shown;
          // The rest of this copy is the screen's own older data, so it is applied with listed set
          // to false and apply() does not treat it as news from the gateway.
          copy.phase = phase.value();
          return apply({copy}, false);
        }
        apply({}, false);
      });
    }
    apply(std::move(calls), listed);
  };
  if (pushed) return have(std::move(*pushed));
  inputs_.gateway->activeCalls([this, guard, have](Result<std::vector<CallSession>> calls) {
    if (!guard || !alive()) return;
    if (!calls.ok()) return finish_poll();  // a bad read: the next tick retries
    have(std::move(calls.value()));
  });
}

// Shows why a call ended, or just that it did when no reason is known. The callback holds the
// messenger and not this object, so the notice still appears when the screen has closed before the
// answer arrives.
void ActiveCallScreenState::say_why_it_ended(const std::string& call_id) {
  QPointer<SnackBarMessenger> messenger = inputs_.messenger;
  if (!messenger) return;
  // The native side keeps the last call, with its final SIP status, after
  // it has left the list.
  inputs_.gateway->lastEndedCall([messenger, call_id](Result<std::optional<CallSession>> ended) {
    if (!messenger) return;
    // The last ended call may be a different one. Its status is then replaced by 0, so that its
    // reason is not reported for this call.
    const int64_t status = ended.ok() && ended.value() && ended.value()->callId == call_id ? ended.value()->statusCode : 0;
    const std::string reason = call_end_reason(status);
    const QString text = QString::fromStdString(reason.empty() ? ui::tr("Call ended")
                                                               : ui::tr("Call ended: {arg0}", {{"arg0", reason}}));
    qDebug().noquote() << "QV_CALL_UI ended_message call_id=" << QString::fromStdString(call_id) << " text=" << text;
    messenger->removeCurrent();
    messenger->show(text);
  });
}

// Ends a read and decides what comes next: a queued push first, then a requested extra read, and
// only when neither is due the waiters. Waiters therefore run after the freshest data has been
// applied, not between two reads.
void ActiveCallScreenState::finish_poll() {
  polling_ = false;
  auto queued = std::move(queued_calls_);
  queued_calls_.reset();
  if (queued && !finished_) return poll(std::move(queued));
  if (repoll_ && !finished_) {
    repoll_ = false;
    return poll(std::nullopt);
  }
  // The list is moved out before it is run, so a waiter that registers another one does not alter
  // the vector being walked.
  auto waiters = std::move(poll_waiters_);
  poll_waiters_.clear();
  for (auto& w : waiters) w();
}

// Takes in one reading of the calls. An empty one finishes the screen unless an incoming call is
// pending; otherwise it raises notices, fills in what the reading lacks, folds conferences,
// chooses the call to show and announces. The listed flag is true only for a list that came from
// the gateway, as opposed to a patched copy of the call on show. Each branch ends in
// finish_poll().
void ActiveCallScreenState::apply(std::vector<CallSession> calls, bool listed) {
  auto guard = QPointer(this);
  if (calls.empty()) {
    return inputs_.gateway->pendingIncomingCall(
        [this, guard](Result<std::optional<IncomingCallPresentation>> pending) {
          if (!guard || !alive()) return;
          // Accepted, not listed yet; a failed read keeps the screen until the next tick.
          if (!pending.ok() || pending.value()) return finish_poll();
          // With no calls left the records per call id have no further use.
          set_shown_merges(inputs_.gateway, {});
          // A call refused or dropped before it was answered closes the
          // screen at once: say so, or the user sees nothing happen.
          if (!finished_ && session_ && !session_->answeredAtMs && !ending_call_) say_why_it_ended(session_->callId);
          finish(false);
          finish_poll();
        });
  }
  // Keyed from the unfolded list of the last reading, so the legs of a conference are found by
  // their own ids.
  std::map<std::string, CallSession> previous;
  for (const auto& c : last_calls_) previous[c.callId] = c;
  // A call dialled meanwhile may have come and gone between two reads: the
  // list its dial saw counts as one this screen saw.
  if (listed) {
    // emplace() leaves an existing entry alone, so what this screen already knew about a call wins
    // over the copy from the dial.
    for (CallSession& c : inputs_.gateway->takeDialledCalls()) previous.emplace(c.callId, std::move(c));
  }
  if (listed) {
    QVariantMap merges = shown_merges(inputs_.gateway);
    // Forgets the failures of calls that have gone, so the map on the gateway does not keep
    // growing. A patched single call is no proof that the others went, hence the check on listed.
    for (auto it = merges.begin(); it != merges.end();) {
      const bool present = std::any_of(calls.begin(), calls.end(),
                                       [&](const CallSession& c) { return c.callId == it.key().toStdString(); });
      it = present ? std::next(it) : merges.erase(it);
    }
    set_shown_merges(inputs_.gateway, merges);
  }
  // Runs on the unfolded list, because the failure counters are read from each call by its own id.
  notices(calls);
  // A dialled call that leaves a list still showing others, before it was
  // answered and not by the user's hand, was refused: say why, as for a
  // lone call.
  if (listed && !finished_) {
    for (const auto& entry : previous) {
      const std::string& id = entry.first;
      const CallSession& before = entry.second;
      const bool present =
          std::any_of(calls.begin(), calls.end(), [&](const CallSession& c) { return c.callId == id; });
      if (!present && before.direction == CallDirection::kOutgoing && !before.answeredAtMs &&
          !ended_by_user_.count(id)) {
        say_why_it_ended(id);
      }
    }
  }
  for (auto& c : calls) {
    // A patched copy still carries the mute flag of the last list. The map also has changes made
    // since then, so without this line a mute the user has just set would flip back.
    if (!listed && muted_by_call_.count(c.callId)) c.muted = muted_by_call_[c.callId];
    muted_by_call_[c.callId] = c.muted;
    recording_by_call_[c.callId] = c.recording;
    // Keeps the elapsed time steady when a reading has no answer time: the time noted earlier is
    // carried over, and a call first seen connected or held counts from now. Without the
    // carry-over the clock would restart at each reading.
    if (!c.answeredAtMs) {
      const auto before = previous.find(c.callId);
      if (before != previous.end() && before->second.answeredAtMs) c.answeredAtMs = before->second.answeredAtMs;
      else if (c.phase == CallPhase::kConnected || c.phase == CallPhase::kHeld) c.answeredAtMs = now_ms();
    }
    // The speaker belongs to the screen and not to one call, so its state overrides whatever the
    // reading says. It is read back from the chosen session further down.
    c.speakerOn = speaker_;
  }
  // The folded list is for display and choice; last_calls_ keeps the single legs for the next
  // comparison and for finding a ringing call.
  auto grouped = groupLocalConferenceCalls(calls);
  last_calls_ = calls;
  // Reads last_calls_, so it has to come after the assignment above.
  follow_waiting_call();

  auto index_of = [&](const std::optional<std::string>& id) -> std::optional<size_t> {
    if (!id) return std::nullopt;
    for (size_t i = 0; i < grouped.size(); ++i) {
      if (grouped[i].callId == *id) return i;
    }
    return std::nullopt;
  };
  const auto current = index_of(session_ ? std::optional<std::string>(session_->callId) : std::nullopt);
  const auto target = index_of(switching_to_);
  std::optional<size_t> last_active;
  // Any call that is not held counts as active here, a ringing one included. The last one in the
  // list wins.
  for (size_t i = 0; i < grouped.size(); ++i) {
    if (!is_held(grouped[i])) last_active = i;
  }
  // Chooses the call to show. With A on show and held while B is connected, the screen moves to B.
  // During a switch to B it stays on A, even if A is already held, until B leaves hold; that also
  // ends the switch. If A has gone from the list, the last active call is taken.
  std::optional<size_t> chosen;
  if (target && !is_held(grouped[*target])) {
    switching_to_.reset();
    chosen = target;
  } else if (!current) {
    chosen = last_active;
  } else if (!switching_to_) {
    chosen = is_held(grouped[*current]) && last_active ? last_active : current;
  } else {
    chosen = current;
  }
  // Reached when the call on show has gone and all others are held. It relies on a non-empty
  // reading still being non-empty after folding.
  if (!chosen) chosen = grouped.size() - 1;
  if (!ticker_.isActive()) ticker_.start();

  sessions_ = grouped;
  follow_awaited_conference(grouped);
  session_ = grouped[*chosen];
  muted_ = session_->muted;
  speaker_ = session_->speakerOn;
  recording_ = session_->recording;
  video_ = session_->videoActive;
  const bool engine_held = is_held(*session_);
  // An empty pending_hold_ equals neither true nor false, which gives three cases: the engine
  // confirms the request, no request is open and the engine decides, or a request is still open
  // and held_ keeps the value the user asked for. After a tap on Hold, a reading that still says
  // connected leaves held_ true; the one that says held clears the request.
  if (pending_hold_ == engine_held) {
    pending_hold_.reset();
    hold_timer_.stop();
    held_ = engine_held;
  } else if (!pending_hold_) {
    held_ = engine_held;
  }
  announce();
  announce_tick();  // the elapsed time may have just begun

  const std::string shown = session_->callId;
  // Last step of a reading: asks whether the other side wants to add video, then ends the poll.
  auto video_sequence = [this, guard, shown] {
    inputs_.gateway->pendingIncomingVideoSequence(shown, [this, guard](Result<int64_t> sequence) {
      if (!guard || !alive()) return;
      // Each offer has its own sequence number and is asked about once. While a prompt is open a
      // new number is not recorded, so a later poll can still pick it up.
      if (sequence.ok() && sequence.value() > 0 && sequence.value() != prompted_video_sequence_ &&
          !video_prompt_open_) {
        prompted_video_sequence_ = sequence.value();
        show_video_prompt();
      }
      finish_poll();
    });
  };
  // A list from the gateway has just set video_. A patched copy holds an old value, so the video
  // state is asked for separately in that case.
  if (listed) return video_sequence();
  inputs_.gateway->isVideoActive(shown, [this, guard, shown, video_sequence](Result<bool> active) {
    if (!guard || !alive()) return;
    if (active.ok() && session_ && session_->callId == shown && active.value() != video_) {
      video_ = active.value();
      announce();
    }
    video_sequence();
  });
}

// Keeps one embedded state object for the first ringing incoming call. The same call only updates
// it, another call replaces it and no call removes it; waitingChanged goes out only when the
// object itself changes.
void ActiveCallScreenState::follow_waiting_call() {
  const auto waiting = std::find_if(last_calls_.begin(), last_calls_.end(), is_waiting);
  if (waiting_ && waiting != last_calls_.end() && waiting_->call_id() == waiting->callId) {
    return waiting_->setCall(*waiting);
  }
  if (!waiting_ && waiting == last_calls_.end()) return;
  if (waiting_) {
    // Disposed at once so that it stops acting, but deleted later because the view may still refer
    // to it until it has handled waitingChanged.
    waiting_->dispose();
    waiting_->deleteLater();
    waiting_ = nullptr;
  }
  if (waiting != last_calls_.end()) {
    IncomingCallInputs in;
    in.gateway = inputs_.gateway;
    in.messenger = inputs_.messenger;
    in.show_call_error = inputs_.show_call_error;
    in.on_select_destination = inputs_.on_select_destination;
    in.embedded = true;
    waiting_ = new IncomingCallScreenState(std::move(in), *waiting, this);
    // This class disposes of the object itself, so the QML engine must not collect it.
    QQmlEngine::setObjectOwnership(waiting_, QQmlEngine::CppOwnership);
  }
  emit waitingChanged();
}

// Queues a notice for each failure counter that has risen. The messages are posted to the event
// loop, so they appear after the current reading has been applied, and each checks again whether
// it is still wanted.
void ActiveCallScreenState::notices(const std::vector<CallSession>& calls) {
  NativeCallGateway* gateway = inputs_.gateway;
  for (const auto& c : calls) {
    // Several calls may carry the same sequence. If two report 3, both queue a notice; the first
    // to run stores 3 and the second finds 3 >= 3 and returns.
    if (c.activationFailureSequence > shown_activation(gateway)) {
      const int64_t sequence = c.activationFailureSequence;
      QTimer::singleShot(0, this, [this, gateway = QPointer(gateway), sequence] {
        if (!alive() || finished_ || !gateway || shown_activation(gateway) >= sequence) return;
        gateway->setProperty(kShownActivationFailure, QVariant::fromValue<qlonglong>(sequence));
        message("Unable to connect another call because the current call could not be put on hold. Please try again.",
                "");
      });
    }
    const QString id = QString::fromStdString(c.callId);
    const int64_t merge_sequence = c.mergeFailureSequence;
    // Two records are checked: the map on this object stops repeated polls from queueing the same
    // failure twice, and the one on the gateway covers failures that an earlier screen has shown.
    if (merge_sequence > queued_merge_failures_[c.callId] &&
        merge_sequence > shown_merges(gateway).value(id).toLongLong()) {
      queued_merge_failures_[c.callId] = merge_sequence;
      // The merge has failed, so the conference it should have produced is no longer waited for.
      awaiting_conference_ids_.reset();
      // Marked shown only once it is: a screen that closes first leaves it
      // to the next screen on the gateway.
      QTimer::singleShot(0, this, [this, gateway = QPointer(gateway), id, merge_sequence,
                                   text = merge_failure_message(c, calls)] {
        if (!alive() || finished_ || !gateway) return;
        QVariantMap shown = shown_merges(gateway);
        if (shown.value(id).toLongLong() >= merge_sequence) return;
        if (inputs_.messenger) {
          inputs_.messenger->removeCurrent();
          inputs_.messenger->show(QString::fromStdString(text));
        }
        shown[id] = QVariant::fromValue<qlonglong>(merge_sequence);
        set_shown_merges(gateway, shown);
      });
    }
    if (c.transferFailureSequence > shown_transfer_failures_[c.callId]) {
      // Marked when queued rather than when shown, so the polls in between do not queue it again.
      shown_transfer_failures_[c.callId] = c.transferFailureSequence;
      const int64_t status = c.transferFailureStatusCode;
      QTimer::singleShot(0, this, [this, status] {
        if (!alive() || finished_) return;
        message("Unable to transfer calls (SIP {arg0}).", std::to_string(status));
      });
    }
  }
}

// ---- finishing ----

void ActiveCallScreenState::finish(bool user_dismissed) {
  // A second automatic finish does nothing, but a dismissal by the user always goes through, so a
  // screen that is already finished can still be closed by hand.
  if (!alive() || (finished_ && !user_dismissed)) return;
  // Set before the callbacks run, so that one which leads back here with an automatic finish
  // returns at once.
  finished_ = true;
  // Only one of the callbacks is used. A dismissal prefers on_dismissed, which needs a session;
  // otherwise on_finished is tried, and the page closer comes last.
  if (user_dismissed && session_ && inputs_.on_dismissed) {
    inputs_.on_dismissed(*session_);
  } else if (inputs_.on_finished) {
    inputs_.on_finished();
  } else if (inputs_.close_page) {
    if (!inputs_.close_page(user_dismissed) && user_dismissed) {
      finished_ = false;  // a pop guard kept the screen: it goes on polling
      return;
    }
  }
  poll_timer_.stop();
  ticker_.stop();
}

// ---- texts ----

QString ActiveCallScreenState::call_id() const {
  return session_ ? QString::fromStdString(session_->callId) : QString();
}

QString ActiveCallScreenState::name() const {
  if (session_) return QString::fromStdString(shown_name(session_->remote));
  if (incoming_) return QString::fromStdString(shown_name(incoming_->caller));
  return {};
}

// Empty when the number already stands in as the name, so the view does not show it twice.
// party_number() gives it regardless.
QString ActiveCallScreenState::number() const {
  const CallParty* party = session_ ? &session_->remote : incoming_ ? &incoming_->caller : nullptr;
  if (!party || party->number.empty() || QString::fromStdString(party->number) == name()) return {};
  return QString::fromStdString(party->number);
}

QString ActiveCallScreenState::party_number() const {
  const CallParty* party = session_ ? &session_->remote : incoming_ ? &incoming_->caller : nullptr;
  return party ? QString::fromStdString(party->number) : QString();
}

QString ActiveCallScreenState::party_name() const {
  const CallParty* party = session_ ? &session_->remote : incoming_ ? &incoming_->caller : nullptr;
  return party ? QString::fromStdString(party->displayName) : QString();
}

// Empty when the call has no line label, so that no bare "Line: " is shown.
QString ActiveCallScreenState::line_text() const {
  if (!session_ || session_->lineLabel.empty()) return {};
  return QString::fromStdString(ui::tr("Line") + ": " + session_->lineLabel);
}

QString ActiveCallScreenState::status_text() const {
  // Parked replaces only the connected text; in any other phase that phase is what the user reads.
  if (session_ && session_->parked && session_->phase == CallPhase::kConnected) return QStringLiteral("Parked");
  return QString::fromStdString(call_status_text(session_));
}

// Covers our own held phase as well, since both ends can hold the call at once. A parked call gets
// no badge.
bool ActiveCallScreenState::remote_hold_badge() const {
  return session_ && !session_->parked && session_->remoteHeld &&
         (session_->phase == CallPhase::kConnected || session_->phase == CallPhase::kHeld);
}

QString ActiveCallScreenState::elapsed_text() const {
  if (!session_ || !session_->answeredAtMs) return {};
  return QString::fromStdString(call_elapsed_text(*session_->answeredAtMs, now_ms()));
}

// Calls that have not been answered have no entry, so the view must cope with a missing key.
QVariantMap ActiveCallScreenState::card_elapsed() const {
  QVariantMap out;
  for (const auto& c : sessions_) {
    if (c.answeredAtMs) out.insert(QString::fromStdString(c.callId), QString::fromStdString(call_elapsed_text(*c.answeredAtMs, now_ms())));
  }
  return out;
}

// Builds the same nine controls in the same order each time; only labels and flags change. The
// keys are the ones activate() understands.
QVariantList ActiveCallScreenState::controls() const {
  const bool has = session_.has_value();
  const bool use = usable();
  const CallSession* s = has ? &*session_ : nullptr;
  // Later checks override earlier ones: an unknown recording state hides everything else, and a
  // running recording that cannot be changed is put down to policy.
  std::string record = recording_ ? "Stop recording" : "Record";
  if (s && !s->recordingKnown) record = "Recording status unavailable";
  else if (s && !s->canChangeRecording && recording_) record = "Recording required by policy";
  const bool transferable = use && !s->conference && !s->hostedConference && !s->parked;
  // The session is dereferenced right after use is tested, so usable() has to be false whenever
  // there is no session. The control is also greyed while a change to this call's recording is
  // under way.
  QVariantMap record_control =
      control("record", record, recording_ && (!s || s->recordingKnown),
              use && s->recordingKnown && s->canChangeRecording && !recording_changes_.count(s->callId));
  // Greyed out for the account's provisioning: its tooltip says so.
  if (s && s->recordingKnown && !recording_ && !s->recordingAllowed) {
    record_control.insert(QStringLiteral("reason"), QStringLiteral("Recording is disabled by provisioning."));
  }
  return {
      control("hold", held_ ? "Resume" : "Hold", held_, use && !s->parked && !hold_busy_),
      control("mute", muted_ ? "Unmute" : "Mute", muted_, has),
      control("speaker", speaker_ ? "Speaker off" : "Speaker on", speaker_, has),
      record_control,
      control("blind-transfer", "Blind transfer", false, transferable),
      control("attended-transfer", "Attended transfer", false, transferable),
      control("keypad", "Keypad", false, use),
      control("video", video_control_label(session_, video_), video_, has && s->canChangeVideo()),
      control("add-call", "Add call", false, use),
  };
}

// Makes one card for each folded call. The elapsed, legs and participants fields are taken out
// again by announce(), which publishes them separately.
QVariantList ActiveCallScreenState::calls() const {
  QVariantList out;
  for (const auto& c : sessions_) {
    const std::string name = shown_name(c.remote);
    // The number is shown below the name only if it adds something. For a caller known just by
    // number the direction of the call takes its place.
    const std::string subtitle = !c.remote.number.empty() && c.remote.number != name
                                     ? c.remote.number
                                     : (c.direction == CallDirection::kIncoming ? "Incoming call" : "Outgoing call");
    const bool parked_connected = c.parked && c.phase == CallPhase::kConnected;
    // The map may hold a newer recording state than the session, so it wins when it has an entry.
    const auto recorded = recording_by_call_.find(c.callId);
    const bool shown = session_ && session_->callId == c.callId;
    out.push_back(QVariantMap{
        {"key", QString::fromStdString("desktop-call-card-" + c.callId)},
        {"callId", QString::fromStdString(c.callId)},
        {"name", QString::fromStdString(name)},
        {"subtitle", QString::fromStdString(subtitle)},
        {"status", QString::fromStdString(parked_connected ? "Parked" : call_status_text(c))},
        {"phase", QString::fromLatin1(phase_name(c.phase))},
        {"held", is_held(c)},
        // The far end holds it: the badge instead of "Connected", or after "On Hold".
        {"remoteHeld", c.remoteHeld && !c.parked && (c.phase == CallPhase::kConnected || is_held(c))},
        {"shown", shown},
        {"recording", recorded != recording_by_call_.end() ? recorded->second : c.recording},
        {"elapsed", c.answeredAtMs ? QString::fromStdString(call_elapsed_text(*c.answeredAtMs, now_ms())) : QString()},
        {"conference", c.conference},
        {"participants", card_participants(c)},
        {"legs", local_conference_participants(c)},
        {"participantsText", c.participants.size() > 1 && !(c.conference && !c.hostedConference)
                                 ? QString::fromStdString(ui::tr("{arg0} participants",
                                                                 {{"arg0", std::to_string(c.participants.size())}}))
                                 : QString()},
        {"actions", card_actions(c, shown)},
        {"encryption", encryption_indicator(c)},
        {"menu", card_menu(c, shown)},
    });
  }
  return out;
}

namespace {

// Includes the connecting phase, so the card keeps its answer buttons until the call is really up.
bool unanswered_incoming(const CallSession& c) {
  return c.direction == CallDirection::kIncoming &&
         (c.phase == CallPhase::kRinging || c.phase == CallPhase::kConnecting);
}

QVariantMap card_item(const char* key, const std::string& label, const char* icon, bool enabled,
                      const char* tone = "") {
  return QVariantMap{{"key", QString::fromLatin1(key)},
                     {"label", QString::fromStdString(label)},
                     {"icon", QString::fromLatin1(icon)},
                     {"enabled", enabled},
                     {"tone", QString::fromLatin1(tone)}};
}

}  // namespace

// Returns nothing for fewer than two participants, since the card's own name already covers a
// single one.
QVariantList ActiveCallScreenState::card_participants(const CallSession& c) {
  // A local conference lists its legs, with their actions, apart.
  if (c.participants.size() < 2 || (c.conference && !c.hostedConference)) return {};
  QVariantList out;
  for (const auto& p : c.participants) {
    const std::string name = p.displayName.empty() ? p.number : p.displayName;
    // The number identifies a participant best; the name stands in only when there is no number.
    // The number field stays empty when the name already shows it.
    out.push_back(QVariantMap{{"key", QString::fromStdString("participant-" + (p.number.empty() ? name : p.number))},
                              {"name", QString::fromStdString(name)},
                              {"number", QString::fromStdString(!p.displayName.empty() && p.number != name ? p.number : "")}});
  }
  return out;
}

// Lists the buttons of one card. An unanswered incoming call gets answer buttons and other calls
// get the in-call ones; the end button closes the list in both cases. Only the card on show, while
// connected, has attended transfer and the options menu.
QVariantList ActiveCallScreenState::card_actions(const CallSession& c, bool shown) const {
  const auto muted_known = muted_by_call_.find(c.callId);
  const bool muted = muted_known != muted_by_call_.end() ? muted_known->second : c.muted;
  const bool held = is_held(c);
  const bool current_connected = shown && c.phase == CallPhase::kConnected;
  const bool local_conference = c.conference && !c.hostedConference;
  QVariantList out;
  if (unanswered_incoming(c)) {
    out.push_back(card_item("answer", "Answer call", "call", true, "call"));
    // Both are needed: the caller must have offered video and video must be enabled for this call.
    if (c.videoOffered && c.videoEnabled) out.push_back(card_item("answer-video", "Answer with video", "videocam", true, "call"));
  } else {
    out.push_back(card_item("keypad", "Open keypad", "dialpad", true));
    if (c.conference) {
      out.push_back(c.hostedConference ? card_item("conference", "Show conference", "groups", true)
                                       : card_item("split", "Split calls", "call_split", true));
    }
    out.push_back(card_item("mute", muted ? "Unmute" : "Mute", muted ? "mic_off" : "mic", true, muted ? "danger" : ""));
    out.push_back(card_item("hold", held ? "Resume call" : "Hold call", held ? "play_arrow" : "pause",
                            !c.parked && !selecting_call_, held ? "brand" : ""));
    if (current_connected) {
      out.push_back(card_item("attended-transfer", "Attended transfer", "swap_calls",
                              !c.parked && !c.conference && !c.hostedConference, "brand"));
      out.push_back(card_item("more", "More call options", "more_vert", true));
    }
  }
  out.push_back(card_item("end", local_conference ? "End conference" : "End call", "call_end", true, "end"));
  return out;
}

// Filled only under the same condition that gives the card its "more" button, so a menu never
// exists without a way to open it.
QVariantList ActiveCallScreenState::card_menu(const CallSession& c, bool shown) const {
  if (!shown || c.phase != CallPhase::kConnected) return {};
  const auto known = recording_by_call_.find(c.callId);
  const bool recording = known != recording_by_call_.end() ? known->second : c.recording;
  const std::string record = !c.recordingKnown                          ? "Recording status unavailable"
                             : recording && !c.canChangeRecording       ? "Recording required by policy"
                             : recording                                ? "Stop recording"
                                                                        : "Record call";
  // Wrapped because video_control_label() takes an optional.
  const std::optional<CallSession> call = c;
  QVariantList out;
  out.push_back(card_item("video", video_control_label(call, c.videoActive), "", c.canChangeVideo()));
  out.push_back(card_item("record", record, "",
                          c.recordingKnown && c.canChangeRecording && !recording_changes_.count(c.callId)));
  if (c.hostedConference) out.push_back(card_item("conference", "Show conference", "", true));
  if (c.conference && !c.hostedConference) out.push_back(card_item("split", "Split calls", "", true));
  if (can_merge_with_another(c)) out.push_back(card_item("merge", "Merge calls", "", true));
  out.push_back(card_item("transfer", "Blind transfer\u2026", "", !c.parked && !c.conference && !c.hostedConference));
  out.push_back(card_item("add", "Add call", "", true));
  return out;
}

// Runs a card's button or menu entry by its key. The keys have to match those from card_actions()
// and card_menu(); one without a branch here, such as "more", does nothing, and so does an id that
// is no longer listed.
void ActiveCallScreenState::cardAction(const QString& call_id, const QString& key) {
  const CallSession* found = alive() ? listed(call_id.toStdString()) : nullptr;
  if (!found) return;
  // A copy, since the callbacks below outlive this call and a poll can replace sessions_ before
  // they run.
  const CallSession call = *found;
  const std::string id = acting_id(call);
  NativeCallGateway* gateway = inputs_.gateway;
  if (key == "keypad") {
    // Remembered so that sendDigit() sends its tones to this card's call, which need not be the
    // one on show.
    keypad_call_id_ = id;
    emit keypadRequested();
  } else if (key == "answer") {
    desktop_command("Unable to answer call", [gateway, id](auto done) { gateway->answer(id, false, done); });
  } else if (key == "answer-video") {
    desktop_command("Unable to answer call",
                    [this, call](auto done) { answer_with_video(call, done); });
  } else if (key == "mute") {
    // Toggles from the last known state in the map, which may be newer than the session's flag.
    const auto known = muted_by_call_.find(call.callId);
    const bool target = !(known != muted_by_call_.end() ? known->second : call.muted);
    desktop_command("Unable to change mute", [this, guard = QPointer(this), gateway, id, call, target](auto done) {
      gateway->setMicrophoneMuted(id, target, [this, guard, call, target, done](Status s) {
        // Recorded before done() is called, because done() starts a poll and the new state should
        // be in place by then. The command goes to the acting leg, but the record is kept under
        // the card's own id.
        if (guard && alive() && s.ok()) {
          muted_by_call_[call.callId] = target;
          if (session_ && session_->callId == call.callId) muted_ = target;
        }
        done(s);
      });
    });
  } else if (key == "hold") {
    if (call.parked || selecting_call_) return;
    // Resuming goes through selectCall(), which puts the other connected calls on hold first.
    // Holding needs no such care and is sent directly.
    if (is_held(call)) return selectCall(call_id);
    desktop_command("Unable to change hold", [gateway, id](auto done) { gateway->setHeld(id, true, done); });
  } else if (key == "video") {
    if (!call.canChangeVideo()) return;
    desktop_command("Unable to change video",
                    [gateway, id, on = !call.videoActive](auto done) { gateway->setVideoEnabled(id, on, done); });
  } else if (key == "record") {
    toggle_recording(call);
  } else if (key == "add") {
    add_call(call);
  } else if (key == "end") {
    end_call(call);
  } else if (key == "transfer") {
    transfers_->promptBlind(call);
  } else if (key == "attended-transfer") {
    transfers_->attended(call);
  } else if (key == "merge") {
    toggle_conference(call);
  } else if (key == "split") {
    split_calls(call);
  } else if (key == "conference") {
    show_conference(call);
  }
}

// Runs an action with a callback for its result. Success asks for a fresh reading so the cards
// catch up without waiting for the timer; failure opens the error dialog under the given title.
void ActiveCallScreenState::desktop_command(const std::string& title,
                                            std::function<void(std::function<void(Status)>)> action) {
  action([this, guard = QPointer(this), title](Status s) {
    if (!guard || !alive()) return;
    if (s.ok()) return poll(std::nullopt);
    if (inputs_.show_call_error) inputs_.show_call_error(s.error(), title, [] {});
  });
}

// Checks for a camera before answering. If there is definitely none the user is told first, and
// the call is answered from the dialog's callback.
void ActiveCallScreenState::answer_with_video(const CallSession& call, std::function<void(Status)> done) {
  auto guard = QPointer(this);
  auto answer = [this, guard, call, done] {
    if (!guard || !alive()) return;
    // The caller may have given up while the camera was checked or the dialog was open. The call
    // is answered only if it still rings; otherwise done is not called.
    const bool ringing = std::any_of(last_calls_.begin(), last_calls_.end(), [&](const CallSession& c) {
      return c.callId == call.callId && c.phase == CallPhase::kRinging;
    });
    if (ringing) inputs_.gateway->answer(call.callId, true, done);
  };
  windowsCameraAvailable(inputs_.gateway->channel(), [this, guard, answer](Result<std::optional<bool>> camera) {
    if (!guard || !alive()) return;
    // Only a definite false counts as no camera. A failed check, an unknown answer and a present
    // camera all go straight on to answering.
    if (!(camera.ok() && camera.value() == std::optional<bool>(false)) || !inputs_.show_call_error) return answer();
    inputs_.show_call_error(
        AppError::platform("camera_missing", "No camera was found. Connect a camera to send your video. You can "
                                             "still watch the other person\u2019s video without a camera."),
        "Unable to answer call", answer);
  });
}

// A local conference is folded into one session but still stands for several calls.
bool ActiveCallScreenState::multi_call() const {
  return sessions_.size() >= 2 || (session_ && session_->conference && !session_->hostedConference);
}

// The extra one is the user: a local conference with two participants reads "3 parties".
QString ActiveCallScreenState::count_text() const {
  if (sessions_.size() == 1 && sessions_[0].conference && !sessions_[0].hostedConference) {
    return QString::fromStdString(
        ui::tr("{arg0} parties", {{"arg0", std::to_string(sessions_[0].participants.size() + 1)}}));
  }
  return QString::fromStdString(ui::tr("{arg0} calls", {{"arg0", std::to_string(sessions_.size())}}));
}

QString ActiveCallScreenState::waiting_call_id() const {
  return waiting_ ? QString::fromStdString(waiting_->call_id()) : QString();
}

QString ActiveCallScreenState::merge_progress_text() const {
  const bool pending = std::any_of(sessions_.begin(), sessions_.end(), [](const CallSession& c) {
    return c.mergeState == ConferenceMergeState::kPending;
  });
  return pending ? QString::fromStdString(ui::tr("Adding participants\u2026")) : QString();
}

QString ActiveCallScreenState::post_dial_text() const {
  if (session_ && inputs_.gateway && inputs_.gateway->postDialFailed(session_->callId)) {
    return QStringLiteral("Unable to send saved tones. Use the keypad to continue.");
  }
  return {};
}

bool ActiveCallScreenState::post_dial_waiting() const {
  return session_ && inputs_.gateway && !inputs_.gateway->postDialFailed(session_->callId) &&
         inputs_.gateway->isWaitingForPostDial(session_->callId);
}

// False once the target is on show, and also when it has left the list, so a call that ended
// cannot leave the view stuck in switching.
bool ActiveCallScreenState::switching_call() const {
  if (!switching_to_ || (session_ && session_->callId == *switching_to_)) return false;
  return std::any_of(sessions_.begin(), sessions_.end(), [&](const CallSession& c) { return c.callId == *switching_to_; });
}

// ---- single-call controls ----

void ActiveCallScreenState::activate(const QString& key) {
  if (key == "hold") toggleHold();
  else if (key == "mute") toggleMute();
  else if (key == "speaker") toggleSpeaker();
  else if (key == "record") toggleRecording();
  else if (key == "keypad") {
    if (!usable()) return;
    // Set each time the keypad opens from here, so an id left over from a card does not receive
    // the tones.
    keypad_call_id_ = acting_id(*session_);
    emit keypadRequested();
  } else if (key == "video") toggleVideo();
  else if (key == "add-call") addCall();
  else if (key == "blind-transfer" && usable()) transfers_->promptBlind(session_);
  else if (key == "attended-transfer" && usable()) transfers_->attended(*session_);
  // Transfers come with the transfer work; until then their controls do nothing.
}

// Shows the requested state at once and sends the command after that. apply() confirms the request
// when a reading agrees; otherwise it is undone by a failed reply or by the confirmation timer.
void ActiveCallScreenState::toggleHold() {
  if (!session_ || !alive()) return;
  const CallSession call = *session_;
  qDebug().noquote() << "QV_CALL_UI hold_tapped pending=" << hold_busy_ << " held=" << held_
                     << " call_id=" << QString::fromStdString(call.callId);
  if (call.parked || hold_busy_ || selecting_call_ || call.observer) return;
  // With several calls, resuming means switching: selectCall() holds the others before this one is
  // resumed.
  if (held_ && sessions_.size() >= 2) return selectCall(QString::fromStdString(call.callId));
  const bool previous = held_;
  const bool requested = !held_;
  // held_ drives the display and pending_hold_ keeps apply() from overwriting it with the old
  // phase. Both, and the busy flag, are set before announce() so that the view sees one consistent
  // state.
  held_ = requested;
  pending_hold_ = requested;
  hold_busy_ = true;
  announce();
  inputs_.gateway->setHeld(acting_id(call), requested,
                           [this, guard = QPointer(this), call, previous, requested](Status s) {
                             if (!guard || !alive()) return;
                             if (!s.ok()) {
                               qDebug().noquote() << "QV_CALL_UI hold_failed requested=" << requested
                                                  << " call_id=" << QString::fromStdString(call.callId)
                                                  << " error=" << QString::fromStdString(s.error().message);
                               held_ = previous;
                               pending_hold_.reset();
                               message("Unable to change hold: {arg0}", ui::tr(userFacingError(s.error())));
                             }
                             hold_busy_ = false;
                             // A poll may already have confirmed the change while the command was
                             // under way. The request is then gone and no timer is needed.
                             if (pending_hold_) arm_hold_confirmation(call.callId);
                             announce();
                           });
}

// Gives the engine a limited time to reach the requested hold state. When it runs out with the
// request still open and the engine still disagreeing, the display goes back to the engine's
// state.
void ActiveCallScreenState::arm_hold_confirmation(const std::string& call_id) {
  hold_timer_.stop();
  // Without this each hold change would add one more handler to the same timer, and the old ones
  // would fire with their own call id.
  disconnect(&hold_timer_, nullptr, this, nullptr);
  connect(&hold_timer_, &QTimer::timeout, this, [this, call_id] {
    if (!alive() || !pending_hold_) return;
    const bool engine_held = session_ && is_held(*session_);
    if (engine_held == *pending_hold_) return;
    qDebug().noquote() << "QV_CALL_UI hold_reverted requested=" << *pending_hold_ << " engine_held=" << engine_held
                       << " call_id=" << QString::fromStdString(call_id);
    pending_hold_.reset();
    held_ = engine_held;
    announce();
  });
  hold_timer_.start(inputs_.timings.hold_confirmation);
}

// Unlike hold, this waits for the reply: the display changes only after the gateway has reported
// success.
void ActiveCallScreenState::toggleMute() {
  if (!session_ || !alive()) return;
  // Kept apart from the acting id, because the map is keyed by the id the card shows while the
  // command goes to a leg.
  const std::string id = session_->callId;
  const bool requested = !muted_;
  inputs_.gateway->setMicrophoneMuted(acting_id(*session_), requested,
                                      [this, guard = QPointer(this), id, requested](Status s) {
                                        if (!guard || !alive() || !s.ok()) return;
                                        muted_ = requested;
                                        muted_by_call_[id] = requested;
                                        announce();
                                      });
}

void ActiveCallScreenState::toggleSpeaker() {
  if (!session_ || !alive()) return;
  const bool requested = !speaker_;
  // Not implemented natively on this platform: the speaker stays off.
  inputs_.gateway->setSpeakerEnabled(requested, [this, guard = QPointer(this), requested](Status s) {
    if (!guard || !alive() || !s.ok()) return;
    speaker_ = requested;
    announce();
  });
}

// Nothing is changed here on success; video_ follows from a later reading.
void ActiveCallScreenState::toggleVideo() {
  if (!session_ || !alive() || !session_->canChangeVideo()) return;
  inputs_.gateway->setVideoEnabled(acting_id(*session_), !video_, [this, guard = QPointer(this)](Status s) {
    if (!guard || !alive() || s.ok()) return;
    if (inputs_.show_call_error) inputs_.show_call_error(s.error(), "Unable to change video", [] {});
  });
}

void ActiveCallScreenState::sendDigit(const QString& key) {
  if (!usable() || !alive()) return;
  // The id set when the keypad was opened wins; the call on show is only the fallback.
  const std::string id = keypad_call_id_.empty() ? acting_id(*session_) : keypad_call_id_;
  // A failed tone is not shown on the keypad; the call map reports it.
  inputs_.gateway->sendDtmf(id, key.toStdString(), [](Status) {});
}

void ActiveCallScreenState::continuePostDial() {
  if (session_ && session_->phase == CallPhase::kConnected) inputs_.gateway->continuePostDial(session_->callId);
}

void ActiveCallScreenState::skipPostDial() {
  if (session_) inputs_.gateway->cancelPostDial(session_->callId);
}

void ActiveCallScreenState::toggleRecording() {
  if (!session_ || !alive() || !usable()) return;
  toggle_recording(*session_);
}

// Flips the recording of one call. Its id stays in recording_changes_, which greys the control,
// until the change has failed or a later poll has read the new state, so a second tap cannot send
// a command based on the old one.
void ActiveCallScreenState::toggle_recording(const CallSession& call) {
  if (!alive() || call.observer) return;
  if (recording_changes_.count(call.callId) || !call.recordingKnown || !call.canChangeRecording) return;
  const auto known = recording_by_call_.find(call.callId);
  const bool target = !(known != recording_by_call_.end() ? known->second : call.recording);
  traceRecording(inputs_.gateway->channel(), "tap", call.callId, target);
  recording_changes_.insert(call.callId);
  announce();
  inputs_.gateway->setRecording(acting_id(call), target, [this, guard = QPointer(this), call](Status s) {
    if (!guard || !alive()) return;
    // Has its own checks because it may run much later, after the error dialog is closed or after
    // a poll.
    auto done = [this, guard, call] {
      if (!guard || !alive()) return;
      recording_changes_.erase(call.callId);
      announce();
    };
    if (!s.ok()) {
      if (inputs_.show_call_error) return inputs_.show_call_error(s.error(), "Unable to change recording", done);
      return done();
    }
    // The control comes back once a poll has read the new state.
    after_poll(done);
  });
}

// ---- between calls ----

void ActiveCallScreenState::selectCall(const QString& call_id) {
  // Switches to another call in strict steps: read the list, hold the other connected calls, wait
  // until none is active, resume the target if it is held, then wait until it is connected.
  // Resuming before the others are quiet would leave two calls active at once. A failing step
  // shows a message and then settles, which frees the controls again.
  const CallSession* found = listed(call_id.toStdString());
  if (!alive() || selecting_call_ || hold_busy_ || !found) return;
  const CallSession call = *found;
  // There is nothing to switch when the call is already on show and not held.
  if (call.parked || (session_ && session_->callId == call.callId && !is_held(call))) return;
  selecting_call_ = true;
  // Tells apply() to stay on the present call while the others are being held, and to move over
  // when this one leaves hold.
  switching_to_ = call.callId;
  // Drops an open request from the hold button, so that its timer cannot revert the display during
  // the switch.
  pending_hold_.reset();
  hold_timer_.stop();
  announce();
  // Raw lists name the legs while the folded list names the conference, so both go in. A
  // conference "m" with legs "a" and "b" gives the set m, a, b; a plain call gives just its own
  // id.
  std::set<std::string> targets{call.callId};
  targets.insert(call.conferenceCallIds.begin(), call.conferenceCallIds.end());
  auto guard = QPointer(this);
  auto fail = [this, guard](const AppError& e) {
    if (!guard || !alive()) return;
    switching_to_.reset();
    message("Unable to switch calls: {arg0}", ui::tr(userFacingError(e)));
  };
  auto settle = [this, guard] {
    if (!guard || !alive()) return;
    selecting_call_ = false;
    switching_to_.reset();
    announce();
  };
  inputs_.gateway->activeCalls([this, guard, call, targets, fail, settle](Result<std::vector<CallSession>> listed) {
    if (!guard || !alive()) return;
    if (!listed.ok()) return fail(listed.error()), settle();
    std::vector<std::string> to_hold;
    // Folded first, so a local conference appears once and is held through its acting leg.
    for (const auto& c : groupLocalConferenceCalls(listed.value())) {
      if (!targets.count(c.callId) && !c.parked && c.phase == CallPhase::kConnected) to_hold.push_back(acting_id(c));
    }
    hold_others(to_hold, [this, guard, call, targets, fail, settle](Status held) {
      if (!guard || !alive()) return;
      if (!held.ok()) return fail(held.error()), settle();
      wait_for_selection(targets, false, 1, [this, guard, call, targets, fail, settle](auto quiet) {
        if (!guard || !alive()) return;
        if (!quiet.ok()) return fail(quiet.error()), settle();
        // Decided from the list read after the wait, since the target may have left hold in the
        // meantime. Then no resume is sent and only the confirmation remains.
        const bool target_held = std::any_of(quiet.value().begin(), quiet.value().end(), [&](const CallSession& c) {
          return targets.count(c.callId) && is_held(c);
        });
        auto confirm = [this, guard, targets, fail, settle] {
          wait_for_selection(targets, true, 1, [guard, fail, settle](auto active) {
            if (!guard) return;
            if (!active.ok()) fail(active.error());
            settle();
          });
        };
        if (!target_held) return confirm();
        inputs_.gateway->setHeld(acting_id(call), false, [guard, confirm, fail, settle](Status resumed) {
          if (!guard) return;
          if (!resumed.ok()) return fail(resumed.error()), settle();
          confirm();
        });
      });
    });
  });
}

// Holds the calls one after another by calling itself with the rest of the list. An empty list is
// a success. The first failure stops the chain and is reported, and calls held up to then stay
// held.
void ActiveCallScreenState::hold_others(std::vector<std::string> ids, std::function<void(Status)> done) {
  if (ids.empty()) return done(Ok{});
  const std::string id = ids.front();
  ids.erase(ids.begin());
  // Each hold is answered before the next goes out.
  call_method(inputs_.gateway->channel(), "holdCall", uikit::Value(uikit::ValueMap{{"callId", id}, {"held", true}}),
              [this, guard = QPointer(this), ids, done](Result<uikit::Value> r) {
                if (!guard) return;
                if (!r.ok()) return done(r.error());
                hold_others(ids, done);
              });
}

// Reads the calls again and again until they have settled. With active false it waits for the
// other calls to go quiet; with active true the targets must be connected as well.
void ActiveCallScreenState::wait_for_selection(std::set<std::string> targets, bool active, int round,
                                               std::function<void(Result<std::vector<CallSession>>)> done) {
  // Rounds count from 1, so at most 30 reads are made before round 31 reports the timeout.
  if (!alive() || round > 30) return done(AppError::of(AppError::Kind::kTimeout, "Call state was not confirmed."));
  inputs_.gateway->activeCallsWithin(inputs_.timings.selection_read, [this, guard = QPointer(this), targets, active,
                                                                     round, done](Result<std::vector<CallSession>> listed) {
    if (!guard) return;
    if (!listed.ok()) return done(listed.error());
    const auto& calls = listed.value();
    const bool target_alive = std::any_of(calls.begin(), calls.end(), [&](const CallSession& c) {
      return targets.count(c.callId) && c.phase != CallPhase::kEnded;
    });
    // Waiting on makes no sense once every target has ended or left the list, so this fails at
    // once instead of using up the rounds.
    if (!target_alive) return done(AppError::of(AppError::Kind::kOther, "The selected call has ended."));
    bool ready = true;
    for (const auto& c : calls) {
      if (targets.count(c.callId) || (!active && c.parked)) continue;
      // A connecting call counts as well, since it is about to become active.
      if (c.phase == CallPhase::kConnected || c.phase == CallPhase::kConnecting) ready = false;
    }
    if (ready && active) {
      // Applies to each live target, so a conference is ready only when all its legs in the list
      // are connected.
      for (const auto& c : calls) {
        if (targets.count(c.callId) && c.phase != CallPhase::kEnded && c.phase != CallPhase::kConnected) ready = false;
      }
    }
    if (ready) return done(calls);
    // Bound to this object as context, so the next round is dropped if the object is destroyed in
    // the meantime.
    QTimer::singleShot(inputs_.timings.selection_round, this, [this, targets, active, round, done] {
      wait_for_selection(targets, active, round + 1, done);
    });
  });
}

void ActiveCallScreenState::addCall() {
  if (!session_ || !alive() || !usable()) return;
  add_call(*session_);
}

// Puts a connected call on hold and leaves the screen so that another can be dialled. It does not
// wait for the hold to be answered; a failure is reported only if this object is still there.
void ActiveCallScreenState::add_call(const CallSession& call) {
  if (!alive() || call.observer) return;
  auto guard = QPointer(this);
  auto report = [this, guard](Status s) {
    if (!guard || !alive() || s.ok()) return;
    message("Unable to hold the current call: {arg0}", ui::tr(userFacingError(s.error())));
  };
  if (call.phase == CallPhase::kConnected) inputs_.gateway->holdForNewCall(acting_id(call), report);
  // On a finished screen only the hold above is sent, as the screen has been closed before.
  if (finished_) return;
  finished_ = true;
  poll_timer_.stop();
  if (inputs_.on_dismissed) inputs_.on_dismissed(call);
  else if (inputs_.close_page) inputs_.close_page(true);
}

void ActiveCallScreenState::endCall() { end_call(session_); }

// Hangs up and closes the screen without waiting for the reply. Without a call it ends the pending
// incoming one instead.
void ActiveCallScreenState::end_call(const std::optional<CallSession>& call) {
  if (!alive()) return;
  // A hang-up is already under way, so a second tap sends nothing new and only tries to close the
  // screen again.
  if (ending_call_) return finish(true);
  ending_call_ = true;
  // Tells apply() that this call went by the user's hand, so its leaving the list is not explained
  // as a refusal.
  if (call) ended_by_user_.insert(call->callId);
  // Held separately so that a failed hang-up can still be reported after the screen has gone.
  QPointer<SnackBarMessenger> messenger = inputs_.messenger;
  auto guard = QPointer(this);
  auto hung_up = [this, guard, messenger](Status s) {
    if (!s.ok() && messenger) {
      messenger->removeCurrent();
      messenger->show(QString::fromStdString(
          ui::tr("Unable to end call: {arg0}", {{"arg0", ui::tr(userFacingError(s.error()))}})));
    }
    if (guard) ending_call_ = false;
  };
  if (call) inputs_.gateway->end(acting_id(*call), hung_up);
  else inputs_.gateway->endPendingIncomingCall(hung_up);
  finish(true);
}

// ---- the incoming-video prompt ----

void ActiveCallScreenState::answerVideoPrompt(bool accepted) {
  // Emptied before it is called, so a second answer does nothing and a new prompt raised from
  // within the callback is not wiped.
  auto answer = std::move(video_answer_);
  video_answer_ = nullptr;
  if (answer) answer(accepted);
}

// Asks the user about the other side's video and passes the answer to the gateway. The flag is set
// before the camera check and cleared only when the gateway has replied or the prompt is given up,
// so polls in between cannot open a second one.
void ActiveCallScreenState::show_video_prompt() {
  if (!alive() || video_prompt_open_ || !session_) return;
  const CallSession call = *session_;
  video_prompt_open_ = true;
  auto guard = QPointer(this);
  windowsCameraAvailable(inputs_.gateway->channel(), [this, guard, call](Result<std::optional<bool>> camera) {
    if (!guard || !alive()) return;
    const bool missing = camera.ok() && camera.value() == std::optional<bool>(false);
    // The call may have ended, or another may have come on show, during the camera check. The
    // prompt is then dropped and the flag released for later offers.
    if (finished_ || !session_ || session_->callId != call.callId || session_->phase == CallPhase::kEnded) {
      video_prompt_open_ = false;
      return;
    }
    inputs_.ask_video(QString::fromStdString(shown_name(call.remote)), missing, [this, guard, call](bool accepted) {
      if (!guard || !alive()) return;
      inputs_.gateway->answerIncomingVideo(call.callId, accepted, [this, guard](Status s) {
        if (!guard || !alive()) return;
        video_prompt_open_ = false;
        if (s.ok()) return poll(std::nullopt);
        message("Unable to accept video: {arg0}", ui::tr(userFacingError(s.error())));
      });
    });
  });
}

}  // namespace quillon::ui

namespace quillon::ui {

// ---- transfers, encryption, statistics and devices ----

QVariantMap ActiveCallScreenState::encryption_indicator_look() const {
  // Without a call the map still has its kind field, left empty, so the view can read it without a
  // check.
  return session_ ? encryption_indicator(*session_) : QVariantMap{{"kind", QString()}};
}

void ActiveCallScreenState::openStatistics(QObject* navigator) {
  if (!session_ || !inputs_.gateway || !alive() || finished_) return;
  push_call_statistics(navigator, inputs_.gateway->channel(), *session_);
}

CallDevicesDialogState* ActiveCallScreenState::makeDevicesState() {
  if (!inputs_.gateway) return nullptr;
  // Created without a parent and given to the QML engine, which frees it once the view drops it.
  // C++ code must not keep the pointer.
  auto* state = new CallDevicesDialogState(inputs_.gateway->channel());
  QQmlEngine::setObjectOwnership(state, QQmlEngine::JavaScriptOwnership);
  return state;
}

void ActiveCallScreenState::verifyZrtp(const QString& call_id) {
  if (!zrtp_ || !alive()) return;
  // Matches the ids of the folded list, the ones the cards carry. An id that has left the list is
  // ignored.
  for (const auto& c : sessions_) {
    if (c.callId == call_id.toStdString()) return zrtp_->compare(c);
  }
}

}  // namespace quillon::ui
