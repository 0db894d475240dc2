// The shell's handling of the native program's calls into the UI, the call
// poll, the call screens, the destination pick and the outcome prompt.

#include <algorithm>

#include "ui/calls/screens/active_call_screen_state.h"
#include "ui/calls/screens/call_outcome_dialog_state.h"
#include "ui/calls/screens/incoming_call_screen_state.h"
#include "ui/l10n/app_localizations.h"
#include "ui/shell/dialer_shell_state.h"
#include "ui/shell/shell_text.h"

namespace quillon::ui {

namespace {

// Phases in which an incoming call has been taken, on hold included. pollCurrent uses this to open
// the call screen for an incoming call that was not presented before; other phases past ringing
// open no screen there.
bool answered_phase(CallPhase phase) {
  return phase == CallPhase::kConnecting || phase == CallPhase::kConnected || phase == CallPhase::kHeld;
}

}  // namespace

// Answers Ok for unknown methods too, and does not wait for the work it starts: polls and lookups
// finish later through their own callbacks. The exception is the attention check, which takes over
// the answer.
void DialerShellState::handleNativeMethod(const uikit::MethodCall& call, std::function<void(Status)> answer) {
  const std::string& m = call.method;
  const uikit::Value& args = call.arguments;
  if (m == "deviceContactsChanged") {
    deps_->snapshots().invalidate();
  } else if (m == "attentionNotificationTapped") {
    // The answer is moved away here, so this branch has to return; falling through would call the
    // moved-from function at the end.
    return checkAttentionNotification(std::move(answer));
  } else if (m == "messagesChanged") {
    attention_->refresh(true);
    // Reaches realtimeChange through the feed's debounce.
    deps_->realtime().messagesChanged();
  } else if (m == "messageNotificationTapped") {
    // Message notifications carry no target on this platform.
  } else if (m == "incomingCallNotificationTapped") {
    showIncomingCallNotification(args);
  } else if (m == "callsChanged") {
    services_.portalUsageFlush();
    deps_->snapshots().invalidate();
    // The pushed collection is handed over before the poll, so that the calls the poll asks for
    // are not read ahead of it.
    deps_->calls().acceptCallCollectionSnapshot(args);
    pollCallState();
  } else if (m == "callKitCallAnswered") {
    // Arguments that are not a map cannot describe the accepted call. The poll is the fallback:
    // with no active call it asks for the pending incoming one and ends in showAcceptedCall as
    // well.
    const auto* map = args.get_if<uikit::ValueMap>();
    if (map && mounted()) {
      showAcceptedCall(IncomingCallPresentation::fromPlatformMap(*map));
    } else {
      pollCallState();
    }
  }
  answer(Ok{});
}

// Brings the shell in line with the native calls. It rests while a call page is open or an
// accepted call is held; the close handlers in presentCall and presentIncomingCall clear
// presenting_call_ and poll again, which catches up on changes made meanwhile. A pick made for a
// ringing call is checked first, because it is void once the ringing stops.
void DialerShellState::pollCallState() {
  if (presenting_call_ || accepted_incoming_ || !mounted()) return;
  const auto d = destination_call_.value();
  if (!d || !is_ringing_incoming(*d)) return pollCurrent();
  // Captured before the query, so that an answer arriving after the pick has changed cannot clear
  // the newer one.
  const int generation = destination_call_.generation();
  deps_->calls().activeCalls([this, guard = QPointer(this), d, generation](Result<std::vector<CallSession>> calls) {
    // A failed query ends the poll with the pick and the current call untouched: a list that could
    // not be read does not prove that the ringing stopped.
    if (!guard || !mounted() || !calls.ok()) return;
    if (destination_call_.generation() == generation) {
      const bool ringing = std::any_of(calls.value().begin(), calls.value().end(), [&](const CallSession& c) {
        return c.callId == d->callId && is_ringing_incoming(c);
      });
      if (!ringing) destination_call_.set(std::nullopt);
    }
    pollCurrent();
  });
}

// Asks for the active call and sorts it into four cases: none, past ringing, ringing and already
// presented, ringing and new. The conditions of pollCallState are tested again after each answer,
// since a page may have opened while the query ran. The guard is tested before stop, which reads
// members through a plain this.
void DialerShellState::pollCurrent() {
  auto stop = [this] { return !mounted() || presenting_call_ || accepted_incoming_; };
  deps_->calls().activeCall([this, guard = QPointer(this), stop](Result<std::optional<CallSession>> result) {
    if (!guard || stop() || !result.ok()) return;
    const auto& c = result.value();
    if (!c) {
      deps_->calls().pendingIncomingCall(
          [this, guard, stop](Result<std::optional<IncomingCallPresentation>> pending) {
            if (!guard || stop() || !pending.ok()) return;
            if (pending.value()) return showAcceptedCall(*pending.value());
            // With neither an active nor a pending call, what was remembered about the last one
            // goes. Forgetting the presented id lets a later call open its page, and changed is
            // emitted just when there was a call to remove.
            presented_call_id_.reset();
            destination_call_.set(std::nullopt);
            if (current_call_) {
              current_call_.reset();
              emit changed();
            }
          });
      return;
    }
    if (!is_ringing_incoming(*c)) {
      CallSession s = shellCopy(*c, current_call_);
      // The call goes on; only the command failed.
      if (current_call_ && current_call_->callId == s.callId &&
          s.commandFailureSequence > current_call_->commandFailureSequence && !s.commandFailure.empty()) {
        // Shown once per failure: the sequence must have risen since the stored copy. Going from 2
        // to 3 shows the text; the next poll compares 3 with 3 and stays quiet, because
        // callChanged also looks at the sequence and so the copy was stored. The first sight of a
        // call shows nothing.
        messenger_.show(QString::fromStdString(ui::tr(s.commandFailure)));
      }
      if (callChanged(current_call_, s)) {
        current_call_ = s;
        emit changed();
      }
      // An incoming call already answered when the poll first meets it still needs its screen. The
      // id is stored before presenting, so that the poll run when the screen closes does not open
      // it again for the same call.
      if (c->direction == CallDirection::kIncoming && answered_phase(c->phase) && c->callId != presented_call_id_) {
        presented_call_id_ = c->callId;
        presentCall(s, false);
      }
      return;
    }
    // A ringing call whose page was already presented just has its data updated. Leaving the page
    // while it rings therefore does not bring the page back on the next poll.
    if (c->callId == presented_call_id_) {
      if (callChanged(current_call_, *c)) {
        current_call_ = *c;
        emit changed();
      }
      return;
    }
    presentIncomingCall(*c);
  });
}

// Decides whether a poll stores the new session and emits changed. A field has to be compared here
// for a change in it alone to reach the UI by that path. Participants are compared by number.
bool DialerShellState::callChanged(const std::optional<CallSession>& o, const CallSession& n) {
  if (!o) return true;
  return o->callId != n.callId || o->direction != n.direction || o->phase != n.phase ||
         o->encryption != n.encryption || o->zrtpSas != n.zrtpSas ||
         o->zrtpVerified != n.zrtpVerified || o->remoteHeld != n.remoteHeld || o->parked != n.parked ||
         o->recording != n.recording || o->recordingKnown != n.recordingKnown ||
         o->canChangeRecording != n.canChangeRecording || o->answeredAtMs != n.answeredAtMs ||
         o->remote.displayName != n.remote.displayName || o->remote.number != n.remote.number ||
         o->videoActive != n.videoActive || o->videoOffered != n.videoOffered || o->videoEnabled != n.videoEnabled ||
         o->conference != n.conference || o->participants.size() != n.participants.size() ||
         o->commandFailureSequence != n.commandFailureSequence;
}

// Copies field by field, so a new member of CallSession stays at its default in the shell until it
// is added here.
CallSession DialerShellState::shellCopy(const CallSession& c, const std::optional<CallSession>& current) {
  CallSession s;
  s.callId = c.callId;
  s.direction = c.direction;
  s.phase = c.phase;
  s.remote = c.remote;
  s.participants = c.participants;
  s.muted = c.muted;
  s.parked = c.parked;
  s.remoteHeld = c.remoteHeld;
  s.recording = c.recording;
  s.recordingKnown = c.recordingKnown;
  s.canChangeRecording = c.canChangeRecording;
  s.videoActive = c.videoActive;
  s.videoOffered = c.videoOffered;
  s.videoEnabled = c.videoEnabled;
  s.conference = c.conference;
  s.hostedConference = c.hostedConference;
  s.conferenceParticipant = c.conferenceParticipant;
  s.commandFailureSequence = c.commandFailureSequence;
  s.commandFailure = c.commandFailure;
  s.encryption = c.encryption;
  s.zrtpSas = c.zrtpSas;
  s.zrtpVerified = c.zrtpVerified;
  s.state = c.state;
  s.answeredAtMs = c.answeredAtMs;
  // Keeps the known answer time when a later report of the same call has none. If one poll gave
  // 5000 and the next gives nothing, the copy still says 5000 and callChanged sees no difference
  // in it. Another call's time is not taken over.
  if (!s.answeredAtMs && current && current->callId == c.callId) s.answeredAtMs = current->answeredAtMs;
  return s;
}

// Opens the active call page, or hands a ringing incoming call to presentIncomingCall. The done
// callback runs when the page closes, or at once when a call page is already open or the shell is
// not mounted.
void DialerShellState::presentCall(const CallSession& call, bool animated, std::function<void(Status)> done) {
  if (!done) done = [](Status) {};
  if (presenting_call_ || !mounted()) return done(Ok{});
  if (is_ringing_incoming(call)) return presentIncomingCall(call, std::move(done));
  presenting_call_ = true;
  pushShellRoute(QString::fromLatin1(kCallRoute), activeCallPage(call), animated,
                 [this, guard = QPointer(this), done](QVariant) {
                   if (!guard) return;
                   // Cleared before the poll, which returns at once while the flag is set.
                   presenting_call_ = false;
                   if (mounted()) pollCallState();
                   done(Ok{});
                 });
}

// Opens the incoming page and notes the call as presented, so that polls finding it still ringing
// do not open a second one. It does not look at the earlier presented id itself; pollCurrent does
// that, and a tapped notification may present the same call again.
void DialerShellState::presentIncomingCall(const CallSession& call, std::function<void(Status)> done) {
  if (!done) done = [](Status) {};
  if (presenting_call_ || !mounted()) return done(Ok{});
  presenting_call_ = true;
  presented_call_id_ = call.callId;
  pushShellRoute(QString::fromLatin1(kCallRoute),
                 {{"qml", shell_page("IncomingCallScreen")}, {"call", callToMap(call)}, {"incoming", true}}, false,
                 [this, guard = QPointer(this), done](QVariant) {
                   if (!guard) return;
                   presenting_call_ = false;
                   if (mounted()) pollCallState();
                   done(Ok{});
                 });
}

// Keeps the accepted call for the shell to show. While accepted_incoming_ is set, polls stay idle
// and no outcome prompt opens; beginCallDestinationSelection is one place that clears it.
void DialerShellState::showAcceptedCall(const IncomingCallPresentation& presentation) {
  if (!mounted() || presenting_call_) return;
  accepted_incoming_ = presentation;
  emit changed();
  afterFrame();
}

void DialerShellState::showIncomingCallNotification(const uikit::Value& arguments) {
  const auto* map = arguments.get_if<uikit::ValueMap>();
  const uikit::Value* id_value = map ? map->find("callId") : nullptr;
  const auto* id = id_value ? id_value->get_if<std::string>() : nullptr;
  // A missing map, a missing key, a value that is not a string and an empty id all end here
  // without a query.
  if (!id || id->empty()) return;
  deps_->calls().activeCalls([this, guard = QPointer(this), id = *id](Result<std::vector<CallSession>> calls) {
    if (!guard || !mounted() || !calls.ok()) return;
    const auto it = std::find_if(calls.value().begin(), calls.value().end(),
                                 [&](const CallSession& c) { return c.callId == id && is_ringing_incoming(c); });
    // The notification can be older than the call's state, so the page opens just for a call that
    // is still ringing now.
    if (it == calls.value().end()) return;
    destination_call_.set(std::nullopt);
    if (presenting_call_) return detail_pages_.popUntil(QString::fromLatin1(kCallRoute));
    presentIncomingCall(*it);
  });
}

// Starts picking a target for a forward or a transfer; completeCallDestination finishes it. A
// ringing call goes to the first tab with its pages popped, a call past ringing keeps the pages as
// they are. Parked calls are refused.
void DialerShellState::beginCallDestinationSelection(const CallSession& call) {
  if (call.parked || !mounted()) return;
  destination_call_.set(call);
  if (is_ringing_incoming(call)) {
    selected_tab_ = 0;
    initial_call_.reset();
    accepted_incoming_.reset();
    current_call_ = call;
    // Stored before the pages are popped: the closing call page polls again, and without this id
    // the poll would present the still ringing call on top of the pick.
    presented_call_id_ = call.callId;
    emit changed();
    detail_pages_.popToFirst();
    return;
  }
  // The call may so far be shown through the initial or accepted call. Those give way to
  // current_call_, which backToCall needs to find the way back.
  if (initial_call_ || accepted_incoming_) {
    initial_call_.reset();
    accepted_incoming_.reset();
    current_call_ = call;
    presented_call_id_ = call.callId;
    emit changed();
  }
}

// Forwards a ringing call or transfers one past ringing to the trimmed target. Without a pick,
// with a blank target or while an earlier completion runs, it answers Ok and sends nothing. Each
// path that ends the work while the shell lives has to clear completing_destination_, or later
// picks would be ignored.
void DialerShellState::completeCallDestination(const std::string& target, std::function<void(Status)> done) {
  const auto d = destination_call_.value();
  const std::string t = trimmed(target);
  if (!d || t.empty() || completing_destination_) return done(Ok{});
  completing_destination_ = true;
  const int generation = destination_call_.generation();
  // Settled from the call as it was picked. A call picked while ringing and answered since is not
  // turned into a transfer; the check below reports call_ended instead.
  const bool forward = is_ringing_incoming(*d);
  auto fail = [this, guard = QPointer(this), done](const AppError& error) {
    if (guard) completing_destination_ = false;
    done(error);
  };
  auto after = [this, guard = QPointer(this), d, generation, forward, done, fail](Result<Ok> r) {
    if (!guard) return;
    if (!r.ok()) return fail(r.error());
    // A changed generation means another pick has started, which must survive the end of this one.
    // After a transfer the call's page is opened again, and the completion ends when that page
    // closes; a forward has no page to return to.
    if (mounted() && destination_call_.generation() == generation) {
      destination_call_.set(std::nullopt);
      if (!forward) {
        return presentCall(*d, false, [this, guard, done](Status) {
          if (guard) completing_destination_ = false;
          done(Ok{});
        });
      }
    }
    completing_destination_ = false;
    done(Ok{});
  };
  deps_->calls().activeCalls([this, guard = QPointer(this), d, t, generation, forward, done, fail,
                              after](Result<std::vector<CallSession>> calls) {
    if (!guard) return;
    if (!calls.ok()) return fail(calls.error());
    // The pick was dropped or replaced during the query, so nothing is sent and the caller gets
    // Ok.
    if (!mounted() || destination_call_.generation() != generation) {
      completing_destination_ = false;
      return done(Ok{});
    }
    const auto it = std::find_if(calls.value().begin(), calls.value().end(),
                                 [&](const CallSession& c) { return c.callId == d->callId; });
    const CallSession* found = it == calls.value().end() ? nullptr : &*it;
    if (!forward) {
      // A call parked since the pick cannot be transferred. Its page is opened along with the
      // error, because the user has to retrieve it first.
      if (found && found->parked) {
        const CallSession parked = *found;
        destination_call_.set(std::nullopt);
        presentCall(parked, false);
        return fail(AppError::platform("call_parked", ui::tr("Retrieve this call before transferring.")));
      }
      return deps_->calls().transfer(d->callId, t, after);
    }
    if (!found || !is_ringing_incoming(*found)) {
      destination_call_.set(std::nullopt);
      return fail(AppError::platform("call_ended", ui::tr("This call is no longer ringing.")));
    }
    deps_->calls().forward(d->callId, t, after);
  });
}

void DialerShellState::backToCall() {
  if (!current_call_) return;
  // The call page is still open under a page of its own (statistics, roster):
  // the bar shows over those, so it goes back down to the call.
  if (presenting_call_ && detail_pages_.hasRoute(QString::fromLatin1(kCallRoute))) {
    return detail_pages_.popUntil(QString::fromLatin1(kCallRoute));
  }
  // Reached with a call page open outside the detail pages too; presentCall then returns without
  // pushing another.
  presentCall(*current_call_, true);
}

// Keeps at most one outcome prompt in step with the drafts, and is meant to be called again
// whenever its conditions may have changed. With a prompt open it just decides whether that one
// stays; the next draft waits for a later call.
void DialerShellState::syncOutcomePrompt() {
  if (!mounted() || !call_outcomes_) return;
  const auto& drafts = call_outcomes_->drafts();
  if (outcome_page_ != 0) {
    // The prompt goes when a call starts, the app leaves the foreground or its draft is no longer
    // listed. The page's close handler then resets outcome_page_ and the draft.
    const bool keep = !call_outcomes_->hasActiveCalls() && attention_->foreground() && outcome_draft_ &&
                      std::find(drafts.begin(), drafts.end(), outcome_draft_) != drafts.end();
    if (!keep && app_pages_.isOpen(outcome_page_)) app_pages_.remove(outcome_page_);
    return;
  }
  if (call_outcomes_->hasActiveCalls() || drafts.empty() || !attention_->foreground() || presenting_call_ ||
      initial_call_ || accepted_incoming_ || checking_invitations_ || hasPresentedCallScreen(&app_pages_) ||
      hasPresentedCallScreen(&detail_pages_)) {
    return;
  }
  // Set before the dialog state is made, since makeCallOutcomeState takes its draft from this
  // member.
  outcome_draft_ = drafts.front();
  const QVariantMap draft{{"cdrId", QString::fromStdString(outcome_draft_->cdrId())},
                          {"profileId", QVariant::fromValue<qint64>(outcome_draft_->profile.id)},
                          {"outcomeId", QString::fromStdString(outcome_draft_->outcomeId.value_or(""))},
                          {"note", QString::fromStdString(outcome_draft_->note)}};
  QVariantMap properties{{"qml", shell_page("CallOutcomeDialog")}, {"draft", draft}, {"overlay", true}};
  // The id is known only once push returns; the close may come later.
  auto page = std::make_shared<int>(0);
  std::function<void(QVariant)> closed = [this, guard = QPointer(this), page](QVariant) {
    // A close that belongs to another page than the recorded one leaves the recorded prompt alone.
    if (!guard || outcome_page_ != *page) return;
    outcome_page_ = 0;
    outcome_draft_.reset();
  };
  if (QObject* dialog = makeCallOutcomeState()) {
    with_page_state(properties, QStringLiteral("dialog"), dialog);
    // With the app's pages, which may outlive this shell, as the dialog may.
    closed = kept_until_closed(dialog, &app_pages_, std::move(closed));
  }
  *page = app_pages_.push(QStringLiteral("/call-outcome"), properties, true, std::move(closed));
  outcome_page_ = *page;
}

// Returns a state without a parent; the caller ties it to its page. It needs outcome_draft_ to be
// set.
CallOutcomeDialogState* DialerShellState::makeCallOutcomeState() {
  if (!mounted() || !outcome_draft_ || !call_outcomes_) return nullptr;
  CallOutcomeDialogInputs inputs;
  inputs.draft = outcome_draft_;
  inputs.client = &deps_->hostedApi();
  // Holds its own copy of the draft, so that it completes the one the dialog was opened for even
  // after outcome_draft_ was reset or replaced.
  inputs.on_done = [this, guard = QPointer(this), draft = outcome_draft_] {
    if (guard && call_outcomes_) call_outcomes_->complete(draft);
  };
  auto* history = &deps_->hostedCallHistory();
  // Guards the history and not the shell, because the dialog may still save after the shell is
  // gone.
  inputs.on_saved = [history, guard = QPointer(history)] {
    if (guard) history->reviewChanged();
  };
  auto* state = new CallOutcomeDialogState(std::move(inputs));
  state->load();
  return state;
}

// Also called from callbacks that hold just a guard to the shell, so it must not depend on shell
// members.
QVariantMap DialerShellState::activeCallPage(const CallSession& call) {
  return {{"qml", shell_page("ActiveCallScreen")}, {"call", callToMap(call)}, {"incoming", false}};
}

// This area's pages whose states are made as their routes are pushed.
void DialerShellState::addCallPageStates() {
  // The call pages, from the call they were pushed with.
  page_states_.add(QStringLiteral("ActiveCallScreen"), QStringLiteral("screen"), [this](const QVariantMap& p) {
    // Reads back the map that callToMap wrote into the page's properties; a page pushed without
    // one gives an empty map.
    return makeActiveCallState(p.value(QStringLiteral("call")).toMap());
  });
  page_states_.add(QStringLiteral("IncomingCallScreen"), QStringLiteral("screen"), [this](const QVariantMap& p) {
    return makeIncomingCallState(p.value(QStringLiteral("call")).toMap());
  });
}

}  // namespace quillon::ui
