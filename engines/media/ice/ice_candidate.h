#pragma once

// Candidates as the ICE agent uses them, and the RFC 8445 priority formulas.

#include <cstdint>
#include <string>

#include "engines/media/stun/stun_message.h"

namespace quillon::media {

inline constexpr uint32_t kIceCandidateHost = 0;
inline constexpr uint32_t kIceCandidatePeerReflexive = 1;
inline constexpr uint32_t kIceCandidateServerReflexive = 2;
inline constexpr uint32_t kIceCandidateRelayed = 3;

struct IceAgentCandidate {
  std::string foundation;
  uint16_t component = 1;
  uint32_t type = kIceCandidateHost;
  IceAddress address;
  IceAddress related_address;  // port 0: none
  uint32_t priority = 0;
};

bool valid_ice_candidate(const IceAgentCandidate& candidate);

uint32_t ice_candidate_priority(uint32_t type, uint32_t local_preference, uint32_t component);
uint64_t ice_pair_priority(uint32_t local_priority, uint32_t remote_priority, uint32_t role);

// The priority a check announces: the local candidate taken as peer-reflexive.
uint32_t ice_check_priority(const IceAgentCandidate& local);

}  // namespace quillon::media
