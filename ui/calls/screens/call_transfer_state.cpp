/*
 * Decides which calls may be transferred and sends blind and attended transfers through the
 * gateway. When the user has to answer first, the call is kept in an optional and a signal is
 * emitted; the answer takes the call out again, so an answer with nothing open does nothing. Calls
 * can change in between, so the current list is consulted again before sending. A successful
 * transfer is silent, while refusals and failures go to the messenger.
 */
#include "ui/calls/screens/call_transfer_state.h"

#include <QDebug>
#include <QPointer>
#include <QVariantMap>

#include "ui/calls/screens/active_call_screen_state.h"
#include "ui/l10n/app_localizations.h"
#include "ui/platform/user_facing_error.h"

namespace quillon::ui {

bool transferable(const CallSession& call) { return !call.parked && !call.conference && !call.hostedConference; }

bool attended_transfer_eligible(const CallSession& call) {
  return transferable(call) && (call.phase == CallPhase::kConnected || call.phase == CallPhase::kHeld);
}

CallTransferState::CallTransferState(CallTransferInputs inputs, QObject* parent)
    : QObject(parent), inputs_(std::move(inputs)) {}

// Takes down the notice on show before putting up the new one. The English text is translated and
// its {arg0} filled from arg; without a messenger the text is dropped.
void CallTransferState::say(const std::string& english, const std::string& arg) {
  if (!inputs_.messenger) return;
  inputs_.messenger->removeCurrent();
  inputs_.messenger->show(QString::fromStdString(ui::tr(english, {{"arg0", arg}})));
}

// Looks the call up as it is now. Callers differ on a missing one: blindTransferTo still sends,
// send_attended refuses.
std::optional<CallSession> CallTransferState::listed(const std::string& id) const {
  if (!inputs_.last_calls) return std::nullopt;
  for (const auto& c : inputs_.last_calls()) {
    if (c.callId == id) return c;
  }
  return std::nullopt;
}

void CallTransferState::promptBlind(std::optional<CallSession> call) {
  if (!call && inputs_.session) call = inputs_.session();
  if (!call || !transferable(*call) || !mounted()) return;
  if (inputs_.on_select_destination) {
    inputs_.on_select_destination(*call);
    // Asked again because the destination callback may itself have left the screen.
    if (mounted() && !inputs_.has_on_finished && inputs_.close_page) inputs_.close_page(true);
    return;
  }
  // A second request while the dialog is open is ignored, and the first call stays the one to be
  // transferred.
  if (blind_) return;
  blind_ = *call;
  emit blindTransferRequested();
}

void CallTransferState::blindTransferTo(const QString& typed) {
  if (!blind_) return;
  const CallSession call = *blind_;
  // Cleared before any check, so a blank or refused answer also closes the prompt and the next
  // promptBlind can open one.
  blind_.reset();
  const std::string target = typed.trimmed().toStdString();
  if (target.empty() || !mounted() || !inputs_.gateway) return;
  const auto now = listed(call.callId);
  if (now && now->parked) return say("Retrieve this call before transferring.");
  // The reply may come after this object is gone. The guard has to be tested first, since
  // mounted() reads a member.
  inputs_.gateway->transfer(call.callId, target, [this, guard = QPointer(this)](Status s) {
    if (!guard || s.ok() || !mounted()) return;
    say("Unable to transfer: {arg0}", ui::tr(userFacingError(s.error())));
  });
}

void CallTransferState::attended(const CallSession& call) {
  if (!attended_transfer_eligible(call) || choosing_for_) return;
  std::vector<CallSession> candidates;
  if (inputs_.last_calls) {
    for (const auto& c : inputs_.last_calls()) {
      if (c.callId != call.callId && attended_transfer_eligible(c)) candidates.push_back(c);
    }
  }
  if (candidates.empty()) {
    if (!mounted()) return;
    say("Add and connect the second call, then transfer.");
    if (inputs_.add_call) inputs_.add_call(call);
    return;
  }
  if (candidates.size() == 1) {
    if (mounted()) send_attended(call.callId, candidates.front().callId);
    return;
  }
  // The source and the rows are in place before the signal, because a directly connected slot may
  // answer from inside the emit.
  choosing_for_ = call;
  QVariantList rows;
  for (const auto& c : candidates) {
    const std::string title = c.remote.displayName.empty() ? c.remote.number : c.remote.displayName;
    rows.push_back(QVariantMap{
        {"key", QString::fromStdString("attended-transfer-target-" + c.callId)},
        {"callId", QString::fromStdString(c.callId)},
        {"name", QString::fromStdString(c.remote.displayName)},
        {"number", QString::fromStdString(c.remote.number)},
        {"title", QString::fromStdString(title)},
        {"subtitle", QString::fromStdString(c.remote.number + " \u00b7 " + ui::tr(call_status_text(c)))},
    });
  }
  candidate_model_.setRows(rows);
  emit targetChoiceRequested();
}

void CallTransferState::chooseTarget(const QString& call_id) {
  if (!choosing_for_) return;
  const CallSession source = *choosing_for_;
  // Reset before the empty check, so that a cancelled choice also allows the next attended() to
  // open the chooser.
  choosing_for_.reset();
  candidate_model_.setRows({});
  if (call_id.isEmpty() || !mounted()) return;
  send_attended(source.callId, call_id.toStdString());
}

// Both calls are looked up by id and tested afresh: a target that was held when listed but has
// been parked since is refused.
void CallTransferState::send_attended(const std::string& source_id, const std::string& target_id) {
  // The list may have changed while the chooser was open.
  const auto source = listed(source_id);
  const auto target = listed(target_id);
  if (!source || !target || !attended_transfer_eligible(*source) || !attended_transfer_eligible(*target)) {
    return say("The selected call is no longer available for transfer.");
  }
  qDebug().noquote() << QString::fromStdString("QV_TRANSFER attended_tapped source=" + source_id +
                                               " alternate=" + target_id);
  if (!inputs_.gateway) return;
  inputs_.gateway->attendedTransfer(source_id, target_id, [this, guard = QPointer(this)](Status s) {
    if (!guard || s.ok() || !mounted()) return;
    say("Unable to transfer calls: {arg0}", ui::tr(userFacingError(s.error())));
  });
}

}  // namespace quillon::ui
