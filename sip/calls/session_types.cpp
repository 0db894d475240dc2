#include "sip/calls/session_types.h"

#include <algorithm>

#include "sip/calls/local_conference.h"

namespace quillon::sip {

void DialDispatch::complete_not_taken() {
  {
    std::lock_guard lock(mutex);
    if (state == kWaiting) state = kNotTaken;
  }
  condition.notify_all();
}

bool DialDispatch::try_take() {
  bool taken = false;
  {
    std::lock_guard lock(mutex);
    if (state == kWaiting) state = std::chrono::steady_clock::now() <= deadline ? kTaken : kNotTaken;
    taken = state == kTaken;
  }
  condition.notify_all();
  return taken;
}

int32_t DialDispatch::wait() {
  std::unique_lock lock(mutex);
  condition.wait_until(lock, deadline, [this] { return state != kWaiting; });
  if (state == kWaiting) state = kNotTaken;
  return state;
}

void CallRuntime::reset() {
  pending_action = nullptr;
  if (media) media->reset();
  auto keep = std::move(on_remote_hold);
  *this = CallRuntime();
  on_remote_hold = std::move(keep);
}

void CallRuntime::report_remote_hold() {
  if (!established || observer || hosted_join_dialog || !media) return;
  const std::optional<NegotiatedDirections> d = media->directions();
  if (!d) return;
  bool value = false;
  if (d->remote == 0 && (!d->offered_known || d->offered == 0)) {
    remote_hold_baseline = true;
  } else {
    if (!remote_hold_baseline) return;
    if (d->offered_known && (d->offered == 2 || d->offered == 3)) return;
    value = d->remote == 1 || d->remote == 3;
  }
  if (value == remote_held) return;
  remote_held = value;
  if (on_remote_hold) on_remote_hold(call_id, value);
}

CallRuntimes::~CallRuntimes() {
  if (conference) conference->detach_session(*this);
}

size_t CallRuntimes::live_count() const {
  size_t n = 0;
  for (const auto& e : entries) {
    if (e && !e->call_id.empty() && !e->hosted_join_dialog) ++n;
  }
  return n;
}

void CallRuntimes::compact() {
  std::erase_if(entries, [](const std::unique_ptr<CallRuntime>& e) { return !e || e->call_id.empty(); });
}

CallRuntime* CallRuntimes::find(const std::string& call_id) {
  for (auto& e : entries) {
    if (e && e->call_id == call_id) return e.get();
  }
  return nullptr;
}

void CallRuntimes::run_pending_actions() {
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!entries[i] || !entries[i]->pending_action) continue;
    auto action = std::move(entries[i]->pending_action);
    entries[i]->pending_action = nullptr;
    action();
  }
}

void CallRuntimes::fail_all(const CallStateCallback& call_state, const std::string& text) {
  for (auto& e : entries) {
    if (!e) continue;
    if (!e->call_id.empty() && !e->hosted_join_dialog && call_state) {
      call_state(6, 0, e->call_id, text);
    }
    e->reset();
  }
  entries.clear();
}

ConnectionLossGuard::~ConnectionLossGuard() {
  try {
    if (!calls_.empty()) calls_.fail_all(call_state_, "SIP connection lost");
  } catch (...) {
  }
}

}  // namespace quillon::sip
