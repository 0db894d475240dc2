#pragma once

// The auto-answer countdown for the one ringing incoming call. Not locked:
// the engine touches it only under its call-handling mutex.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/call_handling/settings_store.h"

namespace quillon::call_handling {

// One call as the call table shows it.
struct CallView {
  std::string call_id;
  std::string caller;  // the number shown for an incoming call
  int64_t account_id = 0;
  int32_t state = 0;  // qv_call_state
  bool incoming = false;
  bool observer = false;
};

class AutoAnswerTracker {
 public:
  // `now` is steady-clock milliseconds. Returns the instruction
  // {"callId","route","tone"} once the countdown has run out, else "{}".
  // Without `eligible` the caller did not look at the window (it saw no
  // call ringing, maybe just before one did): a ringing call waits for the
  // next poll. Raises the store's texts; what changed before a failure
  // stays changed.
  std::string poll(const Store& store, const std::vector<CallView>& calls, std::optional<bool> eligible, bool headset,
                   int64_t now);
  // The call never gets (or no longer has) a countdown.
  void cancel(const std::string& call_id);
  // Milliseconds left of the call's countdown, at least 0; -1 when it has none.
  int64_t remaining(const std::string& call_id, int64_t now) const;
  // Whether the call whose instruction was returned may still be answered
  // automatically; a false answer cancels it. `calls` are those in states
  // 1-5; `eligible` and `headset` are read only when needed.
  bool confirm(const std::string& call_id, const std::vector<CallView>& calls, const std::function<bool()>& eligible,
               const std::function<bool()>& headset, const Store& store);
  // Forgets everything (the app reset).
  void clear();

 private:
  std::set<std::string> handled_;
  std::string pending_;
  std::string ready_;
  std::string revision_;
  int64_t deadline_ = 0;
};

}  // namespace quillon::call_handling
