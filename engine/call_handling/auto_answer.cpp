#include "engine/call_handling/auto_answer.h"

#include <algorithm>

namespace quillon::call_handling {
namespace {

bool present(const std::vector<CallView>& calls, const std::string& id) {
  return std::any_of(calls.begin(), calls.end(), [&](const CallView& c) { return c.call_id == id; });
}

// The policy's headset condition: a headset route or headset-only mode
// needs a headset.
bool headset_condition(const Policy& policy, const std::function<bool()>& headset) {
  if (!policy.headsetOnly && policy.route != "headset") return true;
  return headset();
}

}  // namespace

std::string AutoAnswerTracker::poll(const Store& store, const std::vector<CallView>& calls,
                                    std::optional<bool> eligible, bool headset, int64_t now) {
  std::erase_if(handled_, [&](const std::string& id) { return !present(calls, id); });
  if (!pending_.empty() && !present(calls, pending_)) pending_.clear();
  if (!ready_.empty() && !present(calls, ready_)) ready_.clear();
  if (calls.size() != 1) {
    for (const CallView& call : calls) handled_.insert(call.call_id);
    pending_.clear();
    ready_.clear();
    return "{}";
  }
  const CallView& call = calls.front();
  if (!call.incoming || call.state != 1 || call.observer || call.account_id <= 0) {
    cancel(call.call_id);
    return "{}";
  }
  if (!eligible.has_value()) return "{}";
  const AccountSettings settings = store.load_account_settings(call.account_id, false);
  const Policy policy = settings.effective_policy();
  if (!*eligible || !policy.autoAnswer || !headset_condition(policy, [headset] { return headset; }) ||
      store.rejects(call.account_id, call.caller)) {
    cancel(call.call_id);
    return "{}";
  }
  if ((call.call_id == pending_ || call.call_id == ready_) && revision_ != settings.revision) {
    cancel(call.call_id);
    return "{}";
  }
  if (handled_.insert(call.call_id).second) {
    pending_ = call.call_id;
    revision_ = settings.revision;
    deadline_ = now + static_cast<int64_t>(policy.delay) * 1000;
  }
  if (call.call_id == pending_ && now >= deadline_) {
    pending_.clear();
    ready_ = call.call_id;
    const SettingsJson quoting(store.db(), "{}");
    return "{\"callId\":" + quoting.quote(call.call_id) + ",\"route\":" + quoting.quote(policy.route) +
           ",\"tone\":" + (policy.tone ? "true" : "false") + "}";
  }
  return "{}";
}

void AutoAnswerTracker::cancel(const std::string& call_id) {
  handled_.insert(call_id);
  if (pending_ == call_id) pending_.clear();
  if (ready_ == call_id) ready_.clear();
}

int64_t AutoAnswerTracker::remaining(const std::string& call_id, int64_t now) const {
  if (pending_.empty() || call_id != pending_) return -1;
  return std::max<int64_t>(deadline_ - now, 0);
}

bool AutoAnswerTracker::confirm(const std::string& call_id, const std::vector<CallView>& calls,
                                const std::function<bool()>& eligible, const std::function<bool()>& headset,
                                const Store& store) {
  bool allowed = false;
  if (!ready_.empty() && call_id == ready_ && calls.size() == 1 && calls.front().call_id == call_id &&
      calls.front().state == 1 && calls.front().incoming && !calls.front().observer && eligible()) {
    const CallView& call = calls.front();
    const AccountSettings settings = store.load_account_settings(call.account_id, false);
    const Policy policy = settings.effective_policy();
    allowed = settings.revision == revision_ && policy.autoAnswer && headset_condition(policy, headset) &&
              !store.rejects(call.account_id, call.caller);
  }
  if (!allowed) cancel(call_id);
  return allowed;
}

void AutoAnswerTracker::clear() {
  handled_.clear();
  pending_.clear();
  ready_.clear();
  revision_.clear();
  deadline_ = 0;
}

}  // namespace quillon::call_handling
