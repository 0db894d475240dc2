// The active call screen's conference work: merging calls into a local
// conference, its legs and split sheet, and the roster of a hosted one.

#include <QDebug>
#include <QQmlEngine>
#include <QTimer>
#include <QVariantMap>

#include <algorithm>

#include "ui/calls/screens/active_call_screen_state.h"
#include "ui/calls/screens/conference_merge.h"
#include "ui/l10n/app_localizations.h"
#include "ui/platform/user_facing_error.h"

namespace quillon::ui {
namespace {

std::string title_of(const CallSession& c) { return c.remote.displayName.empty() ? c.remote.number : c.remote.displayName; }

// The conference flag is also set on hosted conferences, which have a roster instead of legs that
// can be split.
bool local_conference(const CallSession& c) { return c.conference && !c.hostedConference; }

bool connected_or_held(const CallSession& c) { return c.phase == CallPhase::kConnected || c.phase == CallPhase::kHeld; }

}  // namespace

// Counts candidates whatever their phase; toggle_conference() narrows them to connected or held
// ones and shows a message when none is left.
bool ActiveCallScreenState::can_merge_with_another(const CallSession& call) const {
  return !merge_candidates(call, sessions_).empty();
}

void ActiveCallScreenState::after_poll(std::function<void()> done) {
  // Queued before poll() is called, so the waiter is already in place however soon that poll
  // finishes.
  poll_waiters_.push_back(std::move(done));
  // A poll under way read the calls before the change: one more follows it.
  if (polling_) repoll_ = true;
  else poll(std::nullopt);
}

// ---- merging ----

void ActiveCallScreenState::toggle_conference(const CallSession& anchor) {
  // conference_busy_ turns further taps away while the steps below are under way. Success, an
  // error and an empty choice all end in idle, which clears it; a new exit path has to do the same
  // or merging stays blocked on this screen.
  if (conference_busy_ || !alive()) return;
  qDebug().noquote() << "QV_CALL_UI merge_tapped call_id=" << QString::fromStdString(anchor.callId);
  conference_busy_ = true;
  auto guard = QPointer(this);
  auto idle = [this, guard] {
    if (guard) conference_busy_ = false;
  };
  // Here idle is passed as the closed callback, so the busy flag lasts until the roster is closed,
  // or is cleared at once if none can be shown.
  if (anchor.hostedConference) return show_conference(anchor, idle);
  std::vector<CallSession> candidates;
  for (const auto& c : merge_candidates(anchor, sessions_)) {
    if (connected_or_held(c)) candidates.push_back(c);
  }
  if (candidates.empty()) {
    message("Connect another call to merge. Local conferences support six calls plus you.", "");
    return idle();
  }
  // Forgets the awaited ids as well, so a later poll doesn't open a roster on behalf of a merge
  // that was reported as failed.
  auto failed = [this, guard, idle](const AppError& error) {
    if (!guard || !alive()) return;
    awaiting_conference_ids_.reset();
    message("Unable to change conference: {arg0}", ui::tr(userFacingError(error)));
    idle();
  };
  // On success the awaited ids are kept on purpose: follow_awaited_conference() needs them when
  // the merged call turns up in a poll.
  auto finished = [this, guard, idle, failed](Status s) {
    if (!guard || !alive()) return;
    if (!s.ok()) return failed(s.error());
    idle();
  };
  inputs_.gateway->canMergeAllCalls([this, guard, anchor, candidates, idle, failed, finished](Result<bool> all) {
    if (!guard || !alive()) return;
    if (!all.ok()) return failed(all.error());
    if (!all.value()) {
      // Used when the calls can't all be merged in one go. It runs at once for a single candidate,
      // otherwise from chooseMerge() with the picked id; an empty id means nothing was picked.
      auto merge_with = [this, guard, anchor, idle, finished](const std::string& other) {
        if (!guard || !alive()) return;
        if (other.empty()) return idle();
        // Set before the request goes out, so a poll that arrives before the reply can already
        // match the new conference.
        awaiting_conference_ids_ = std::set<std::string>{anchor.callId, other};
        start_conference_checked(anchor.callId, other, finished);
      };
      if (candidates.size() == 1) return merge_with(candidates.front().callId);
      QVariantList choices;
      for (const auto& c : candidates) {
        choices.push_back(QVariantMap{{"callId", QString::fromStdString(c.callId)},
                                      {"title", QString::fromStdString(title_of(c))}});
      }
      merge_choice_model_.setRows(choices);
      merge_choice_ = merge_with;
      emit mergeSheetRequested();
      return;
    }
    // The limit applies to legs, not cards: an anchor with four legs and a candidate conference
    // with three are two cards but seven ids. The set keeps an id that appears twice from being
    // counted twice.
    std::set<std::string> legs;
    std::vector<std::string> others;
    for (const auto& id : conference_leg_ids(anchor)) legs.insert(id);
    for (const auto& c : candidates) {
      for (const auto& id : conference_leg_ids(c)) legs.insert(id);
      // A candidate conference is merged through its one call id, even though all its legs counted
      // above.
      others.push_back(c.callId);
    }
    if (legs.size() > kLocalConferenceCalls) {
      return failed(AppError::of(AppError::Kind::kOther, "Local conferences support six calls plus you."));
    }
    awaiting_conference_ids_ = legs;
    merge_in_turn(anchor.callId, std::move(others), 0, finished);
  });
}

void ActiveCallScreenState::chooseMerge(const QString& call_id) {
  // Taken out of the member before it runs, so a second call for the same sheet finds nothing to
  // do and the callback is free to store a new choice.
  auto choice = std::move(merge_choice_);
  merge_choice_ = nullptr;
  merge_choice_model_.setRows({});
  if (choice) choice(call_id.toStdString());
}

void ActiveCallScreenState::merge_in_turn(std::string anchor, std::vector<std::string> others, size_t index,
                                          std::function<void(Status)> done) {
  // Merges one after the other, starting the next request when the previous one has succeeded.
  // With others {B, C} it joins B, then C, and reports Ok at index 2. The first error ends the
  // chain, and calls joined before it are not split off again.
  if (index >= others.size()) return done(Ok{});
  // A copy, because others is moved into the callback in the same call that passes this id.
  const std::string other = others[index];
  start_conference_checked(anchor, other,
                           [this, guard = QPointer(this), anchor, others = std::move(others), index, done](Status s) {
                             if (!guard || !alive()) return;
                             if (!s.ok()) return done(s);
                             merge_in_turn(anchor, others, index + 1, done);
                           });
}

void ActiveCallScreenState::start_conference_checked(const std::string& id, const std::string& other,
                                                     std::function<void(Status)> done) {
  auto* gateway = inputs_.gateway;
  // Reads the calls afresh rather than trusting the last poll, since either one may have been
  // parked in the meantime. If the listing itself fails, the merge is still attempted.
  gateway->activeCalls([this, guard = QPointer(this), gateway, id, other, done](Result<std::vector<CallSession>> calls) {
    if (!guard || !alive()) return;
    if (calls.ok()) {
      for (const auto& c : calls.value()) {
        if ((c.callId == id || c.callId == other) && c.parked) {
          return done(AppError::platform("call_parked", ui::tr("Retrieve parked calls before merging.")));
        }
      }
    }
    gateway->startConference(id, other, done);
  });
}

void ActiveCallScreenState::follow_awaited_conference(const std::vector<CallSession>& grouped) {
  // The cards as the user sees them, written when they change.
  QString cards = QStringLiteral("QV_CALL_UI cards=%1").arg(grouped.size());
  for (const auto& c : calls()) cards += " " + c.toMap().value("name").toString() + " (" + c.toMap().value("subtitle").toString() + ")";
  if (cards != traced_cards_) {
    traced_cards_ = cards;
    qDebug().noquote() << cards;
  }
  if (!awaiting_conference_ids_) return;
  const auto& awaited = *awaiting_conference_ids_;
  // A merged card may carry a different call id, so its legs are compared too.
  auto has_awaited = [&](const CallSession& c) {
    if (awaited.count(c.callId)) return true;
    return std::any_of(c.conferenceCallIds.begin(), c.conferenceCallIds.end(),
                       [&](const std::string& id) { return awaited.count(id) > 0; });
  };
  for (const auto& c : grouped) {
    if (has_awaited(c) && c.conference && c.hostedConference && c.mergeState == ConferenceMergeState::kSucceeded) {
      // Reset before the roster is scheduled, so the next poll doesn't open it again. awaited
      // refers to the value being reset and must not be read after this.
      awaiting_conference_ids_.reset();
      // Opens the roster from the event loop, once the current update has returned. The call is
      // captured by copy because grouped may be gone by then, and the screen's state is checked
      // again for the same reason.
      QTimer::singleShot(0, this, [this, c] {
        if (alive() && !finished_) show_conference(c);
      });
      return;
    }
  }
  // None of the awaited calls is listed any more, so there is nothing left to follow. While one of
  // them is still there unmerged, the ids are kept for the next poll.
  if (std::none_of(grouped.begin(), grouped.end(), has_awaited)) awaiting_conference_ids_.reset();
}

// ---- the legs of a local conference ----

QVariantList ActiveCallScreenState::local_conference_participants(const CallSession& call) const {
  QVariantList out;
  if (!local_conference(call)) return out;
  // Participant i belongs to leg id i. The loop stops at the shorter list, so three participants
  // with two ids give two rows.
  for (size_t i = 0; i < call.participants.size() && i < call.conferenceCallIds.size(); ++i) {
    const CallParty& p = call.participants[i];
    const std::string& leg = call.conferenceCallIds[i];
    out.push_back(QVariantMap{{"key", QString::fromStdString("conference-participant-" + leg)},
                              {"callId", QString::fromStdString(leg)},
                              {"name", QString::fromStdString(p.displayName.empty() ? p.number : p.displayName)},
                              {"displayName", QString::fromStdString(p.displayName)},
                              {"number", QString::fromStdString(p.number)},
                              {"busy", ending_participants_.count(leg) > 0}});
  }
  return out;
}

void ActiveCallScreenState::conferenceLeg(const QString& key, const QString& call_id) {
  if (key == "split") leg_request(call_id.toStdString(), true);
  else if (key == "end") leg_request(call_id.toStdString(), false);
}

void ActiveCallScreenState::leg_request(const std::string& leg, bool split) {
  if (!alive()) return;
  // Looks the leg up in the latest calls, since the row that was tapped may be out of date and the
  // leg may have left the conference.
  const bool listed = std::any_of(last_calls_.begin(), last_calls_.end(),
                                  [&](const CallSession& c) { return c.callId == leg && local_conference(c); });
  // ending_participants_ doubles as the busy mark of a row and as the lock against a second tap:
  // insert() reports false when a request for this leg is already under way. An unlisted leg is
  // never inserted, as the first test ends the line.
  if (!listed || !ending_participants_.insert(leg).second) return;
  qDebug().noquote() << "QV_CALL_UI conference_leg_" << (split ? "split" : "end") << " call_id=" << QString::fromStdString(leg);
  announce();
  auto guard = QPointer(this);
  // Undoes the mark and redraws the rows. Each outcome below has to reach it while the screen
  // lives, or the leg stays busy.
  auto release = [this, guard, leg] {
    if (!guard || !alive()) return;
    ending_participants_.erase(leg);
    announce();
  };
  auto done = [this, guard, leg, split, release](Status s) {
    if (!guard || !alive()) return;
    if (!s.ok()) {
      if (!inputs_.show_call_error) return release();
      // The leg stays busy until the error display calls release.
      return inputs_.show_call_error(s.error(), split ? "Unable to split call" : "Unable to end call", release);
    }
    if (split) switching_to_ = leg;
    // Released after a fresh poll, not on the reply, so the row doesn't become tappable again
    // while the old list is still showing.
    after_poll(release);
  };
  if (split) inputs_.gateway->splitConference(leg, done);
  else inputs_.gateway->endLocalConferenceParticipant(leg, done);
}

// ---- the split sheet ----

void ActiveCallScreenState::split_calls(const CallSession& call) {
  if (!alive() || finished_ || !local_conference(call)) return;
  // Keeps the leg ids rather than the call, so split_rows() can find the conference again after
  // later polls have replaced the sessions.
  split_anchor_ = call.conferenceCallIds;
  announce();
  emit splitSheetRequested();
}

QVariantList ActiveCallScreenState::split_rows() const {
  QVariantList out;
  if (!split_anchor_) return out;
  const auto& anchor = *split_anchor_;
  const CallSession* current = nullptr;
  for (const auto& c : sessions_) {
    // One shared leg is enough to recognise the conference: opened on {a, b, c}, the sheet still
    // matches a card with {a, c} after b has left.
    if (local_conference(c) && std::any_of(c.conferenceCallIds.begin(), c.conferenceCallIds.end(), [&](const auto& id) {
          return std::find(anchor.begin(), anchor.end(), id) != anchor.end();
        })) {
      current = &c;
      break;
    }
  }
  // The conference has dissolved or is no longer local, so the sheet has no rows.
  if (!current) return out;
  // Rows are built from the single calls, because a split needs the leg's own id and title; calls
  // outside the conference are skipped.
  for (const auto& c : last_calls_) {
    if (std::find(current->conferenceCallIds.begin(), current->conferenceCallIds.end(), c.callId) ==
        current->conferenceCallIds.end()) {
      continue;
    }
    out.push_back(QVariantMap{{"key", QString::fromStdString("split-call-" + c.callId)},
                              {"callId", QString::fromStdString(c.callId)},
                              {"title", QString::fromStdString(title_of(c))},
                              {"subtitle", QString::fromStdString(c.remote.number)},
                              {"busy", ending_participants_.count(c.callId) > 0}});
  }
  return out;
}

void ActiveCallScreenState::chooseSplit(const QString& call_id) {
  // Cleared first, so the rows empty whether or not a call was picked. An empty id stops here
  // without a request.
  split_anchor_.reset();
  announce();
  const std::string id = call_id.toStdString();
  if (id.empty() || !alive() || finished_) return;
  inputs_.gateway->splitConference(id, [this, guard = QPointer(this), id](Status s) {
    if (!guard || !alive()) return;
    if (!s.ok()) return message("Unable to split call: {arg0}", ui::tr(userFacingError(s.error())));
    switching_to_ = id;
    poll(std::nullopt);
  });
}

// ---- the roster of a hosted conference ----

void ActiveCallScreenState::showConference() {
  if (session_) show_conference(*session_);
}

// closed must run even when no roster opens, since toggle_conference() relies on it to clear its
// busy flag. An empty function is replaced first so that it can be called without a check.
void ActiveCallScreenState::show_conference(const CallSession& call, std::function<void()> closed) {
  if (!closed) closed = [] {};
  if (!call.hostedConference || conference_shown_ || !alive() || finished_ || !inputs_.show_conference) {
    return closed();
  }
  // Keeps a second roster from opening, from a tap or from a followed merge, until the close
  // callback clears it.
  conference_shown_ = true;
  ConferenceRosterGateway* gateway = call.conferenceParticipant ? nullptr : inputs_.gateway;
  auto* roster = new ConferenceRosterScreenState(gateway, call.callId, call.participants, inputs_.messenger);
  // The roster has no parent and is handed to QML, whose garbage collector could otherwise delete
  // it; the close callback below is what frees it.
  QQmlEngine::setObjectOwnership(roster, QQmlEngine::CppOwnership);
  roster->start();
  inputs_.show_conference(roster, [this, guard = QPointer(this), roster = QPointer(roster), closed] {
    // Done outside the guard, so the roster is freed even when this screen has gone first.
    // deleteLater() puts off the deletion, as the callback may have been triggered from the
    // roster's own code.
    if (roster) {
      roster->dispose();
      roster->deleteLater();
    }
    if (guard) conference_shown_ = false;
    closed();
  });
}

}  // namespace quillon::ui
