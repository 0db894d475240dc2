#include "sip/calls/session_types.h"

#include <algorithm>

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
    if (!e || e->call_id.empty() || e->ended_reported) continue;
    if (call_state) call_state(6, 0, e->call_id, text);
    e->ended_reported = true;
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

bool messaging_allowed(const storage::SipAccount& account) {
  return !account.hosted_profile && account.push_token.empty();
}

}  // namespace quillon::sip
