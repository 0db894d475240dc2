#pragma once

// The check list of one ICE data stream (full ICE, one or two components):
// pairs, their order and states, triggered checks, nomination, role switches
// and peer-reflexive candidates. No I/O and no clock.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engines/media/ice/ice_candidate.h"
#include "engines/media/stun/stun_io.h"

namespace quillon::media {

inline constexpr int kIceListRefused = -300;
inline constexpr int kIceListNoPeerReflexive = -304;

enum class IcePairState : uint8_t { frozen = 0, waiting = 1, in_progress = 2, succeeded = 3, failed = 4 };
enum class IceCheckListState : uint8_t { running = 0, completed = 1, failed = 2 };

struct IceCandidatePair {
  IceAgentCandidate local;
  IceAgentCandidate remote;
  uint64_t priority = 0;
  IcePairState state = IcePairState::frozen;
  bool valid = false;
  bool selected = false;
  bool nominate_on_success = false;
  bool pruned = false;

  std::string foundation() const { return local.foundation + ":" + remote.foundation; }
};

struct IceCheck {
  size_t pair = 0;
  bool use_candidate = false;
};

class IceCheckList {
 public:
  IceCheckList(uint32_t role, size_t pair_limit);

  int build(const std::vector<IceAgentCandidate>& local,
            const std::vector<IceAgentCandidate>& remote);
  std::optional<IceCheck> next_check();
  bool record_result(size_t pair, bool success, bool nominated);
  bool enqueue_triggered(size_t pair, bool use_candidate);
  bool nominate(size_t pair);
  bool on_role_conflict(size_t pair, uint32_t new_role);
  bool set_role(uint32_t new_role);
  int handle_incoming(const IncomingIceCheck& check);
  // Index of the component's selected pair, or pairs().size() when none.
  size_t selected_pair(uint16_t component) const;

  // When nothing is left to check but a component still has no selected
  // pair (its nominating check failed), the controlling agent nominates
  // again: another succeeded pair when there is one, else the same pair.
  bool renominate();
  // Ends a list that ran out of time.
  void fail();
  // Follows one pair index through insertions and removals (the pair of a
  // check in flight); pairs().size() once that pair is gone.
  void pin(size_t pair) { pinned_ = pair; }
  size_t pinned() const { return pinned_ < pairs_.size() ? pinned_ : pairs_.size(); }

  IceCheckListState state() const { return state_; }
  uint32_t role() const { return role_; }
  uint16_t component_count() const { return component_count_; }
  const std::vector<IceCandidatePair>& pairs() const { return pairs_; }
  const std::deque<IceCheck>& triggered() const { return queue_; }

 private:
  void compute_state();
  void unfreeze();
  void select(size_t pair);
  void insert_pair(size_t at, IceCandidatePair pair);
  void remove_pair(size_t at);
  int apply_peer_check(size_t pair, bool use_candidate);
  int add_peer_reflexive(const IncomingIceCheck& check);

  uint32_t role_;
  size_t pair_limit_;
  uint16_t component_count_ = 0;
  IceCheckListState state_ = IceCheckListState::running;
  std::vector<IceCandidatePair> pairs_;
  std::deque<IceCheck> queue_;
  std::set<std::string> foundations_;
  uint64_t peer_reflexive_counter_ = 1;
  size_t pinned_ = SIZE_MAX;
};

}  // namespace quillon::media
