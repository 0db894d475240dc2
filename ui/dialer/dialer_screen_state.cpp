/*
 * Keeps the number being typed and turns a press of the call button into one of three actions:
 * dial it, hand it to the pending pick, or fetch the last outbound number. Typing, the keypad,
 * dial links and recalls all go through setNumber, which emits the signals a view binds to. The
 * gateway and the callbacks in the inputs do the outside work and may answer late, so their
 * replies test that this object still exists and is not disposed before they touch it. Disposal
 * drops the slot and pick subscriptions and happens at the latest in the destructor.
 */
#include "ui/dialer/dialer_screen_state.h"

#include <QFont>
#include <QFontMetricsF>

#include <cstdio>

#include "ui/calls/dial_link.h"
#include "ui/l10n/app_localizations.h"
#include "ui/platform/user_facing_error.h"

namespace quillon::ui {

namespace {

bool ringing_incoming(const CallSession& c) {
  return c.direction == CallDirection::kIncoming && c.phase == CallPhase::kRinging;
}

// Whole-program tests read each change of the number from standard output.
bool trace_number() {
  // Read once, on the first change of a number; setting the variable later in the process has no
  // effect.
  static const bool on = qEnvironmentVariableIsSet("QV_DIALER_TRACE");
  return on;
}

std::string trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n\f\v") - first + 1);
}

}  // namespace

void ObservableCall::set(std::optional<CallSession> call) {
  // Clearing an already empty value is silent, but setting an equal call twice raises the
  // generation by two and emits twice, as calls are not compared.
  if (!call && !value_) return;
  value_ = std::move(call);
  ++generation_;
  emit changed();
}

DialerScreenState::DialerScreenState(DialerInputs inputs, QObject* parent)
    : QObject(parent), inputs_(std::move(inputs)), pending_(inputs_.pending_destination) {
  // inputs_ is declared before pending_, so it is already filled from the moved argument when
  // pending_ reads it.
  if (pending_) connect(pending_.data(), &ObservableCall::changed, this, &DialerScreenState::changed);
  set_dial_link_input(inputs_.dial_link_input);
}

DialerScreenState::~DialerScreenState() { dispose(); }

void DialerScreenState::dispose() {
  if (disposed_) return;
  disposed_ = true;
  if (slot_) disconnect(slot_.data(), nullptr, this, nullptr);
  if (pending_) disconnect(pending_.data(), nullptr, this, nullptr);
}

void DialerScreenState::set_dial_link_input(DialLinkSlot* slot) {
  if (slot_ == slot) return;
  if (slot_) disconnect(slot_.data(), nullptr, this, nullptr);
  slot_ = slot;
  if (!slot_) return;
  connect(slot_.data(), &DialLinkSlot::changed, this, &DialerScreenState::receiveDialLinkInput);
  // The slot may have been filled before the connection existed, and that value would otherwise
  // wait for the next change.
  receiveDialLinkInput();
}

void DialerScreenState::receiveDialLinkInput() {
  // The slot also emits when it is set to empty, so the value is tested before it is taken. Taking
  // emits nothing, so this does not call itself again.
  if (!slot_ || disposed_ || !slot_->value()) return;
  // Whatever was typed is replaced.
  const auto value = slot_->take();
  setNumber(QString::fromStdString(*value));
}

void DialerScreenState::setNumber(const QString& number) {
  if (number == number_) return;
  number_ = number;
  if (trace_number()) {
    std::printf("QV_DIALER number=%s\n", qPrintable(number_));
    std::fflush(stdout);
  }
  // Both signals are needed: the backspace property listens to numberChanged, while
  // callButtonEnabled depends on the number but is announced by changed.
  emit numberChanged();
  emit changed();
}

bool DialerScreenState::video_button_visible() const {
  return inputs_.video_enabled && inputs_.video_enabled() && !(pending_ && pending_->value());
}

QString DialerScreenState::call_button_label() const {
  if (!pending_ || !pending_->value()) return QStringLiteral("Make call");
  return QString::fromStdString(callDestinationAction(pending_->value()));
}

QString DialerScreenState::call_button_icon() const {
  if (!pending_ || !pending_->value()) return QStringLiteral("call");
  return QString::fromStdString(callDestinationIcon(pending_->value()));
}

bool DialerScreenState::call_button_enabled() const {
  // False only for a pick with a blank number; with no pick, a press on an empty number is still
  // useful because it starts a recall.
  return !number_.trimmed().isEmpty() || !(pending_ && pending_->value());
}

void DialerScreenState::append(const QString& text) { setNumber(number_ + text); }

void DialerScreenState::backspace() {
  if (number_.isEmpty()) return;
  // One character as the user sees it: a surrogate pair goes as one.
  int cut = 1;
  if (number_.size() >= 2 && number_.at(number_.size() - 1).isLowSurrogate() &&
      number_.at(number_.size() - 2).isHighSurrogate()) {
    cut = 2;
  }
  setNumber(number_.left(number_.size() - cut));
}

void DialerScreenState::makeCall(bool video) {
  if (disposed_) return;
  const std::string dialled = trim(number_.toStdString());
  const std::optional<CallSession> pick = pending_ ? pending_->value() : std::nullopt;
  auto guard = QPointer(this);
  if (!dialled.empty() && !pick) {
    inputs_.gateway->dial(dialled, video, [this, guard, dialled](Result<std::string> id) {
      if (!guard || !alive()) return;
      if (!id.ok()) return inputs_.show_call_error(id.error());
      // Compared trimmed, so a space added while dialling still lets the number clear, while an
      // added digit keeps it.
      if (trim(number_.toStdString()) == dialled) setNumber({});
      inputs_.present_dialled_call(dialled_call_record(id.value(), dialled), [this, guard](Status s) {
        if (guard && alive() && !s.ok()) inputs_.show_call_error(s.error());
      });
    });
    return;
  }
  if (!dialled.empty() && pick) {
    // Decided now, because the pick may have changed by the time the completion fails and the
    // message is chosen.
    const bool forward = ringing_incoming(*pick);
    inputs_.complete_call_destination(dialled, [this, guard, forward](Status s) {
      if (!guard || !alive()) return;
      if (s.ok()) return setNumber({});
      const std::string text = ui::tr(forward ? "Unable to forward: {arg0}" : "Unable to transfer: {arg0}",
                                      {{"arg0", ui::tr(userFacingError(s.error()))}});
      if (inputs_.messenger) inputs_.messenger->show(QString::fromStdString(text));
    });
    return;
  }
  if (dialled.empty() && !recalling_ && !pick) {
    recalling_ = true;
    emit changed();
    inputs_.last_outbound_number([this, guard](Result<std::optional<std::string>> last) {
      if (!guard) return;
      // Reset before the disposed test, so the flag never stays stuck; changed is emitted only
      // while alive.
      recalling_ = false;
      if (!alive()) return;
      emit changed();
      if (!last.ok()) {
        if (inputs_.messenger) {
          inputs_.messenger->show(QString::fromStdString(ui::tr("Unable to load the last outgoing call")));
        }
        return;
      }
      // Tests the raw text, not the trimmed one: white space starts a recall but is not
      // overwritten by it.
      if (number_.isEmpty() && last.value() && !last.value()->empty()) {
        setNumber(QString::fromStdString(*last.value()));
      }
    });
  }
}

QString DialerScreenState::keyLabel(const QString& key) const {
  static const char* const kWords[] = {"zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"};
  const bool english = current_localizations().locale().language == "en";
  if (key == QLatin1String("*")) return english ? QStringLiteral("asterisk") : QString::fromStdString(ui::tr("Star"));
  if (key == QLatin1String("#")) return english ? QStringLiteral("hash") : QString::fromStdString(ui::tr("Hash"));
  if (key.size() == 1 && key.at(0).isDigit()) return english ? QString::fromLatin1(kWords[key.at(0).digitValue()]) : key;
  return key;
}

double DialerScreenState::numberFontSize(const QString& text, double width, const QString& family) const {
  // Sizes are logical pixels; the view sets them as points (0.75 of a pixel at 96 dpi).
  QFont font(family);
  font.setWeight(QFont::DemiBold);
  double size = 30;
  // 18 is returned without being measured, so the text may still be too wide at that size.
  for (; size > 18; size -= 0.5) {
    font.setPointSizeF(size * 0.75);
    if (QFontMetricsF(font).horizontalAdvance(text) <= width - 4) break;
  }
  return size;
}

}  // namespace quillon::ui
