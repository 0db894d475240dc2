#pragma once

#include <cstdint>

namespace quillon::storage {

// Traffic-class (TOS) bytes for media and signalling; each in 0-255.
// 184, 136 and 104 carry the DSCP code points EF, AF41 and AF31.
struct QosSettings {
  uint32_t AudioRtp = 184;
  uint32_t VideoRtp = 136;
  uint32_t Rtcp = 104;
  uint32_t SipIpv6 = 0;  // 0 leaves SIP over IPv6 unmarked
};

}  // namespace quillon::storage
