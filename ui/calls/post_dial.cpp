/*
 * Splits dialled text into the number to call and the tones to play after it, then plays those
 * tones on the connected call. start() stores a shared Run in runs_, and step() walks its digits
 * by index, passing through when_ready() before acting on a character. Timers are not stopped when
 * a run is cancelled or replaced: their callbacks compare their own Run pointer with the one in
 * runs_ and give up when it differs.
 */
#include "ui/calls/post_dial.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace quillon::ui {
namespace {

std::string trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n\f\v") - first + 1);
}

}  // namespace

Result<PostDialNumber> PostDialNumber::parse(const std::string& text) {
  const std::string t = trim(text);
  const auto separator = t.find_first_of(",;");
  // Without a separator the head stays empty, so the text counts as no phone number and is
  // returned whole, trimmed.
  const std::string head = separator == std::string::npos ? std::string() : t.substr(0, separator);
  const bool phone = !head.empty() && std::all_of(head.begin(), head.end(), [](unsigned char c) {
    return std::isdigit(c) || std::isspace(c) || std::strchr("+*#().-", c);
  });
  if (!phone) return PostDialNumber{t, {}};
  std::string digits;
  for (const char c : t.substr(separator)) {
    // Blanks go and letters are raised before the check, so ",ab 1" becomes ",AB1" and passes.
    if (!std::isspace(static_cast<unsigned char>(c))) digits += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  const bool dialable = std::all_of(digits.begin(), digits.end(), [](unsigned char c) {
    // strchr also matches the terminating zero, so a zero byte has to be ruled out first.
    return std::isdigit(c) || (c && std::strchr(",;*#ABCD", c));
  });
  if (!dialable) {
    return AppError::of(AppError::Kind::kFormat, "Use digits, *, #, commas or semicolons after the phone number.");
  }
  return PostDialNumber{trim(t.substr(0, separator)), digits};
}

PostDialController::PostDialController(PhaseOf phase_of, SendDigits send, PostDialTimings timings, QObject* parent)
    : QObject(parent), phase_of_(std::move(phase_of)), send_(std::move(send)), timings_(timings) {}

void PostDialController::start(const std::string& call_id, const std::string& digits) {
  if (digits.empty()) return;
  auto run = std::make_shared<Run>();
  run->digits = digits;
  runs_[call_id] = run;
  step(call_id, run, 0);
}

void PostDialController::cancelPostDial(const std::string& call_id) {
  if (runs_.erase(call_id)) emit postDialChanged();
}

void PostDialController::continuePostDial(const std::string& call_id) {
  const auto it = runs_.find(call_id);
  if (it == runs_.end() || !it->second->waiting) return;
  it->second->waiting = false;
  emit postDialChanged();
}

bool PostDialController::isWaitingForPostDial(const std::string& call_id) const {
  const auto it = runs_.find(call_id);
  return it != runs_.end() && it->second->waiting;
}

bool PostDialController::postDialFailed(const std::string& call_id) const {
  const auto it = runs_.find(call_id);
  return it != runs_.end() && it->second->failed;
}

bool PostDialController::current(const std::string& call_id, const RunPtr& run) const {
  const auto it = runs_.find(call_id);
  return it != runs_.end() && it->second == run;
}

void PostDialController::later(std::chrono::milliseconds wait, std::function<void()> work) {
  // With this as context object, Qt drops the pending work when the controller is destroyed.
  QTimer::singleShot(wait, this, std::move(work));
}

void PostDialController::step(const std::string& call_id, RunPtr run, size_t index) {
  if (index >= run->digits.size()) {
    if (current(call_id, run)) cancelPostDial(call_id);
    return;
  }
  when_ready(call_id, run, [this, call_id, run, index] {
    const char c = run->digits[index];
    auto next = [this, call_id, run, index] { step(call_id, run, index + 1); };
    if (c == ',') return later(timings_.pause, next);
    if (c == ';') {
      // Set before next(), so the following character is held back in when_ready(). After a
      // trailing ";" next() reaches the end instead and removes the run at once.
      run->waiting = true;
      emit postDialChanged();
      return next();
    }
    send_(call_id, std::string(1, c), [this, guard = QPointer(this), call_id, run, next](Status sent) {
      if (!guard) return;
      if (!sent.ok()) return fail(call_id, run);
      later(timings_.check, next);
    });
  });
}

void PostDialController::when_ready(const std::string& call_id, RunPtr run, std::function<void()> go) {
  if (!current(call_id, run)) return;
  phase_of_(call_id, [this, guard = QPointer(this), call_id, run, go](Result<CallPhase> phase) {
    // The phase may arrive late, after the controller has gone or the run was replaced.
    if (!guard || !current(call_id, run)) return;
    if (!phase.ok()) return fail(call_id, run);
    if (phase.value() == CallPhase::kEnded) return cancelPostDial(call_id);
    if (phase.value() == CallPhase::kConnected && !run->waiting) return go();
    // Held, still ringing or waiting at a ";": ask again later, without a limit on tries.
    later(timings_.check, [this, call_id, run, go] { when_ready(call_id, run, go); });
  });
}

// The failed run stays in runs_, so postDialFailed() keeps answering true until the run is
// cancelled or replaced.
void PostDialController::fail(const std::string& call_id, const RunPtr& run) {
  if (!current(call_id, run)) return;
  run->waiting = false;
  run->failed = true;
  emit postDialChanged();
}

}  // namespace quillon::ui
