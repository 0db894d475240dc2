#pragma once

// Paced connectivity checks (Ta) over one or more check lists: one check per
// step at most, with the adaptive first wait and regular nomination.

#include <cstdint>
#include <functional>
#include <vector>

#include "engines/media/ice/ice_check_list.h"
#include "engines/media/ice/ice_transport.h"

namespace quillon::media {

inline constexpr int kIceSchedulerInvalid = -400;

struct IceCheckSchedulerEntry {
  IceCheckList* list = nullptr;
  IceTransport* transport = nullptr;
  IceCredentials local;
  IceCredentials remote;
  uint64_t tie_breaker = 0;
  uint32_t stun_rto_ms = 500;
  uint32_t rc = 7;
};

class IceCheckScheduler {
 public:
  int configure(const std::vector<IceCheckSchedulerEntry>& entries, uint32_t ta_ms,
                bool regular_nomination = true, bool adaptive_wait = true);
  int step(uint64_t now_ms);
  void cancel() { cancelled_ = true; }
  int run_check(IceCheckList* list, IceTransport* transport, const IceCheckSchedulerEntry& entry,
                const IceCheck& check, uint32_t first_wait_ms, int* transport_result);

  // The adaptive first wait Ta * P * (W + I) over the running lists, 500 ms at least.
  uint32_t adaptive_wait_ms() const;

  // Called when a check failed, before its result is recorded: the peer's
  // checks that arrived while it blocked go into the list first, so a path
  // they open (a peer-reflexive pair) is not lost to a list that fails.
  void set_before_failure(std::function<void()> take_in_peer_checks) {
    before_failure_ = std::move(take_in_peer_checks);
  }

 private:
  std::vector<IceCheckSchedulerEntry> entries_;
  size_t next_entry_ = 0;
  uint32_t ta_ms_ = 50;
  uint64_t next_check_ms_ = 0;
  bool configured_ = false;
  bool paced_ = false;
  bool regular_nomination_ = true;
  bool adaptive_wait_ = true;
  bool cancelled_ = false;
  std::function<void()> before_failure_;
};

}  // namespace quillon::media
