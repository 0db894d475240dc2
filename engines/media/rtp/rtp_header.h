#pragma once

#include <cstddef>
#include <cstdint>

namespace quillon::media {

// One parsed RTP header. Every field is zero when parsing fails.
struct RtpHeader {
  uint8_t marker = 0;
  uint8_t payload_type = 0;
  uint16_t sequence = 0;
  uint32_t timestamp = 0;
  uint32_t ssrc = 0;
  size_t header_length = 0;
  // Points into the caller's buffer at header_length.
  const uint8_t* payload = nullptr;
  size_t payload_length = 0;
};

inline constexpr int kRtpMissingArgument = -200;
inline constexpr int kRtpMalformed = -201;

// 0 on success, -200 for a missing pointer, -201 for a malformed packet.
int parse_rtp_header(const uint8_t* data, size_t length, RtpHeader* out);

}  // namespace quillon::media
