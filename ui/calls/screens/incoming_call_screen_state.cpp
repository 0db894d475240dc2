#include "ui/calls/screens/incoming_call_screen_state.h"

#include <QPointer>
#include <QQmlEngine>
#include <QTimer>

#include "ui/calls/screens/active_call_screen_state.h"
#include "ui/calls/screens/call_statistics_screen_state.h"
#include "ui/l10n/app_localizations.h"
#include "ui/platform/user_facing_error.h"

namespace quillon::ui {
namespace {

bool ringing(const CallSession& c) { return c.direction == CallDirection::kIncoming && c.phase == CallPhase::kRinging; }

}  // namespace

IncomingCallScreenState::IncomingCallScreenState(IncomingCallInputs inputs, CallSession call, QObject* parent)
    : QObject(parent), inputs_(std::move(inputs)), ringing_(std::move(call)) {
  poll_timer_.setInterval(inputs_.poll);
  connect(&poll_timer_, &QTimer::timeout, this, &IncomingCallScreenState::poll);
}

IncomingCallScreenState::~IncomingCallScreenState() { dispose(); }

void IncomingCallScreenState::start() {
  if (inputs_.embedded) return;  // the active call screen feeds it
  poll_timer_.start();
  poll();
}

void IncomingCallScreenState::publish() {
  if (texts_.update({name(), number(), party_number(), party_name(), line_text()})) emit textsChanged();
  if (flags_.update({video_answer(), busy()})) emit flagsChanged();
  if (answered_told_.update({answered(), answered_call()})) emit answeredChanged();
}

void IncomingCallScreenState::setCall(const CallSession& call) {
  if (!alive()) return;
  ringing_ = call;
  publish();
  // Removed after the frame in which the call stopped ringing.
  if (!ringing(ringing_)) {
    QTimer::singleShot(0, this, [this] {
      if (alive()) dismiss_forward_dialog();
    });
  }
}

void IncomingCallScreenState::dispose() {
  disposed_ = true;
  poll_timer_.stop();
  if (answered_screen_) answered_screen_->dispose();
}

void IncomingCallScreenState::dismiss_forward_dialog() {
  if (!forward_dialog_open_) return;
  forward_dialog_open_ = false;
  emit forwardDialogDismissed();
}

QString IncomingCallScreenState::name() const {
  const auto& p = ringing_.remote;
  return QString::fromStdString(p.displayName.empty() ? p.number : p.displayName);
}

QString IncomingCallScreenState::number() const {
  const auto& n = ringing_.remote.number;
  return n.empty() || QString::fromStdString(n) == name() ? QString() : QString::fromStdString(n);
}

QString IncomingCallScreenState::line_text() const {
  if (ringing_.lineLabel.empty()) return {};
  return QString::fromStdString(ui::tr("Line") + ": " + ringing_.lineLabel);
}

void IncomingCallScreenState::openStatistics(QObject* navigator) {
  if (!alive() || closing_ || answered_ || !inputs_.gateway) return;
  push_call_statistics(navigator, inputs_.gateway->channel(), ringing_);
}

QVariantMap IncomingCallScreenState::answered_call() const {
  if (!answered_) return {};
  return {{"callId", QString::fromStdString(answered_->callId)},
          {"name", QString::fromStdString(answered_->remote.displayName)},
          {"number", QString::fromStdString(answered_->remote.number)},
          {"incoming", true},
          {"ringing", false}};
}

ActiveCallScreenState* IncomingCallScreenState::make_answered_screen() {
  ActiveCallScreenState* screen = nullptr;
  if (inputs_.make_answered_screen) {
    screen = inputs_.make_answered_screen(answered_call());
  } else {
    CallScreenInputs in;
    in.gateway = inputs_.gateway;
    in.messenger = inputs_.messenger;
    in.show_call_error = inputs_.show_call_error;
    in.on_select_destination = inputs_.on_select_destination;
    in.timings.poll = inputs_.poll;
    screen = new ActiveCallScreenState(std::move(in), *answered_);
    screen->start();
  }
  if (!screen) return nullptr;
  // It goes with this page, whose view shows it.
  QQmlEngine::setObjectOwnership(screen, QQmlEngine::CppOwnership);
  screen->setParent(this);
  return screen;
}

void IncomingCallScreenState::close() {
  closing_ = true;
  poll_timer_.stop();
  dismiss_forward_dialog();  // the dialog goes before the page
  emit closeRequested();
}

void IncomingCallScreenState::poll() {
  if (!alive() || inputs_.embedded || polling_ || closing_ || answered_ || !inputs_.gateway) return;
  polling_ = true;
  inputs_.gateway->activeCalls([this, guard = QPointer(this)](Result<std::vector<CallSession>> calls) {
    if (!guard || !alive()) return;
    polling_ = false;
    if (closing_ || !calls.ok()) return;  // a failed read: the next tick retries
    const CallSession* listed = nullptr;
    for (const auto& c : calls.value()) {
      if (c.callId == ringing_.callId) {
        listed = &c;
        break;
      }
    }
    if (!listed || listed->phase == CallPhase::kEnded) return close();
    if (listed->phase == CallPhase::kRinging) {
      ringing_ = *listed;
      return publish();
    }
    // Answered here or elsewhere: the active call screen takes over.
    poll_timer_.stop();
    dismiss_forward_dialog();
    answered_ = *listed;
    answered_screen_ = make_answered_screen();
    publish();
  });
}

void IncomingCallScreenState::answer(bool video) { respond(true, video); }

void IncomingCallScreenState::decline() { respond(false, false); }

void IncomingCallScreenState::respond(bool answer, bool video) {
  if (!alive() || busy_ || closing_ || !inputs_.gateway) return;
  busy_ = true;
  publish();
  if (!video) return send(answer, false);
  windowsCameraAvailable(inputs_.gateway->channel(), [this, guard = QPointer(this), answer](Result<std::optional<bool>> camera) {
    if (!guard || !alive()) return;
    const bool missing = camera.ok() && camera.value() == std::optional<bool>(false);
    if (!missing) return send(answer, true);
    if (closing_) {
      busy_ = false;
      return publish();
    }
    // Without a camera the call is still answered with video, so the other
    // side's video can come in.
    const AppError no_camera = AppError::platform(
        "camera_missing",
        "No camera was found. Connect a camera to send your video. You can still watch the other person\u2019s "
        "video without a camera.");
    auto go_on = [this, guard, answer] {
      if (!guard || !alive()) return;
      if (closing_ || answered_) {
        busy_ = false;
        return publish();
      }
      send(answer, true);
    };
    if (inputs_.show_call_error) return inputs_.show_call_error(no_camera, "Unable to call", go_on);
    go_on();
  });
}

void IncomingCallScreenState::send(bool answer, bool video) {
  auto done = [this, guard = QPointer(this), answer](Status s) {
    if (!guard || !alive()) return;
    auto idle = [this, guard] {
      if (!guard || !alive()) return;
      busy_ = false;
      publish();
    };
    if (s.ok()) {
      poll();
      return idle();
    }
    const std::string title = ui::tr("Unable to {arg0} call", {{"arg0", ui::tr(answer ? "answer" : "decline")}});
    if (inputs_.show_call_error) return inputs_.show_call_error(s.error(), title, idle);
    idle();
  };
  if (answer) inputs_.gateway->answer(ringing_.callId, video, done);
  else inputs_.gateway->end(ringing_.callId, done);
}

void IncomingCallScreenState::forward() {
  if (!alive() || closing_ || busy_ || !ringing(ringing_)) return;
  if (!inputs_.on_select_destination) {
    if (forward_dialog_open_) return;
    forward_dialog_open_ = true;
    return emit forwardDialogRequested();
  }
  // The shell closes its call pages, lets the user pick and forwards.
  closing_ = true;
  poll_timer_.stop();
  inputs_.on_select_destination(ringing_);
}

void IncomingCallScreenState::cancelForward() { forward_dialog_open_ = false; }

void IncomingCallScreenState::forwardTo(const QString& typed) {
  if (!alive() || !forward_dialog_open_) return;
  forward_dialog_open_ = false;
  const std::string target = typed.trimmed().toStdString();
  // The call may have stopped ringing while the dialog was open.
  if (closing_ || answered_ || busy_ || !ringing(ringing_) || target.empty() || !inputs_.gateway) return;
  busy_ = true;
  publish();
  inputs_.gateway->forward(ringing_.callId, target, [this, guard = QPointer(this)](Status s) {
    if (!guard || !alive()) return;
    if (!s.ok() && inputs_.messenger) {
      inputs_.messenger->removeCurrent();
      inputs_.messenger->show(QString::fromStdString(
          ui::tr("Unable to forward: {arg0}", {{"arg0", ui::tr(userFacingError(s.error()))}})));
    }
    busy_ = false;
    publish();
  });
}

}  // namespace quillon::ui
