/*
 * Follows one call by its identifier and turns each reading of the active calls into a phase, name
 * and number for a page. The constructor polls once and then by timer; an answer updates the
 * fields and emits changed, or ends the page when the call is gone. Answering and hanging up just
 * send a command and drop its reply, so their effect shows in a later poll.
 */
#include "ui/shell/call_page_state.h"

#include <QPointer>

#include "ui/calls/dial_link.h"
#include "ui/platform/channel_call.h"

namespace quillon::ui {

CallPageState::CallPageState(NativeCallGateway& calls, uikit::UiChannel& channel, std::string call_id, bool incoming,
                             std::chrono::milliseconds poll, QObject* parent)
    : QObject(parent),
      calls_(calls),
      channel_(channel),
      call_id_(std::move(call_id)),
      incoming_(incoming),
      phase_(incoming ? CallPhase::kRinging : CallPhase::kCalling) {
  connect(&timer_, &QTimer::timeout, this, &CallPageState::poll);
  timer_.start(poll);
  // The timer first fires after a full interval, so this reads at once; the parameter poll hides
  // the method, hence this->.
  this->poll();
}

void CallPageState::set_remote(const QString& name, const QString& number) {
  name_ = name;
  number_ = number;
  emit changed();
}

QString CallPageState::phase() const {
  switch (phase_) {
    case CallPhase::kCalling: return QStringLiteral("Calling");
    case CallPhase::kRinging: return incoming_ ? QStringLiteral("Incoming call") : QStringLiteral("Ringing");
    case CallPhase::kConnecting: return QStringLiteral("Connecting");
    case CallPhase::kConnected: return QStringLiteral("Connected");
    case CallPhase::kHeld: return QStringLiteral("On hold");
    case CallPhase::kEnded: return QStringLiteral("Call ended");
  }
  return {};
}

QString CallPageState::destination_label() const {
  CallSession call;
  call.direction = incoming_ ? CallDirection::kIncoming : CallDirection::kOutgoing;
  call.phase = phase_;
  return QString::fromStdString(callDestinationAction(call));
}

void CallPageState::poll() {
  // One read at a time: ticks that come while an answer is due are skipped.
  if (polling_) return;
  polling_ = true;
  calls_.activeCalls([this, guard = QPointer(this)](Result<std::vector<CallSession>> calls) {
    // The answer may come after this object is gone.
    if (!guard) return;
    polling_ = false;
    if (!calls.ok()) return;
    for (const auto& c : calls.value()) {
      if (c.callId != call_id_) continue;
      seen_ = true;
      if (c.phase != phase_ || QString::fromStdString(c.remote.number) != number_) {
        phase_ = c.phase;
        // An empty number or name keeps the one already held.
        if (!c.remote.number.empty()) number_ = QString::fromStdString(c.remote.number);
        if (!c.remote.displayName.empty()) name_ = QString::fromStdString(c.remote.displayName);
        emit changed();
      }
      return;
    }
    // A dialled call may not be listed yet; a call seen once and gone has ended.
    if (seen_ || phase_ != CallPhase::kCalling) {
      // An incoming call starts as ringing, so its absence from the first good answer already ends
      // it.
      timer_.stop();
      phase_ = CallPhase::kEnded;
      emit changed();
      emit closeRequested();
    }
  });
}

void CallPageState::answer() {
  call_method(channel_, "answerCall", uikit::Value(uikit::ValueMap{{"callId", call_id_}}), [](Result<uikit::Value>) {});
}

void CallPageState::hangUp() {
  call_method(channel_, "endCall", uikit::Value(uikit::ValueMap{{"callId", call_id_}}), [](Result<uikit::Value>) {});
}

}  // namespace quillon::ui
