#include "engines/media/ice/ice_candidate.h"

#include <algorithm>

#include "engines/media/stun/ice_stun.h"

namespace quillon::media {

bool valid_ice_candidate(const IceAgentCandidate& c) {
  if (c.foundation.empty() || c.foundation.size() > 32) return false;
  for (char ch : c.foundation) {
    const bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                    (ch >= '0' && ch <= '9') || ch == '+' || ch == '/';
    if (!ok) return false;
  }
  if (c.component < 1 || c.component > 256 || c.type > kIceCandidateRelayed) return false;
  if ((c.address.family != 1 && c.address.family != 2) || c.address.port == 0) return false;
  if (c.related_address.port != 0 && c.related_address.family != c.address.family) return false;
  return c.priority >= 1 && c.priority <= 2147483647u;
}

uint32_t ice_candidate_priority(uint32_t type, uint32_t local_preference, uint32_t component) {
  if (component < 1 || component > 256) return 0;
  uint32_t type_preference = 0;
  switch (type) {
    case kIceCandidateHost: type_preference = 126; break;
    case kIceCandidatePeerReflexive: type_preference = 110; break;
    case kIceCandidateServerReflexive: type_preference = 100; break;
    default: type_preference = 0; break;
  }
  return (type_preference << 24) + ((local_preference & 0xFFFFu) << 8) + (256 - component);
}

uint64_t ice_pair_priority(uint32_t local_priority, uint32_t remote_priority, uint32_t role) {
  const uint64_t g = role == kIceRoleControlling ? local_priority : remote_priority;
  const uint64_t d = role == kIceRoleControlling ? remote_priority : local_priority;
  return (std::min(g, d) << 32) + 2 * std::max(g, d) + (g > d ? 1 : 0);
}

uint32_t ice_check_priority(const IceAgentCandidate& local) {
  return ice_candidate_priority(kIceCandidatePeerReflexive, (local.priority >> 8) & 0xFFFFu,
                                local.component);
}

}  // namespace quillon::media
