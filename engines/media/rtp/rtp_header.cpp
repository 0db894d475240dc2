#include "engines/media/rtp/rtp_header.h"

namespace quillon::media {

int parse_rtp_header(const uint8_t* data, size_t length, RtpHeader* out) {
  if (data == nullptr || out == nullptr) return kRtpMissingArgument;
  *out = RtpHeader{};
  if (length < 12 || (data[0] >> 6) != 2) return kRtpMalformed;
  size_t header = 12 + 4 * static_cast<size_t>(data[0] & 0x0F);
  if (header > length) return kRtpMalformed;
  if (data[0] & 0x10) {
    if (length - header < 4) return kRtpMalformed;
    size_t words = (static_cast<size_t>(data[header + 2]) << 8) | data[header + 3];
    // words is at most 65535, so the byte size cannot overflow size_t here.
    header += 4 + 4 * words;
    if (header > length) return kRtpMalformed;
  }
  size_t payload = length - header;
  if (data[0] & 0x20) {
    if (payload == 0) return kRtpMalformed;
    size_t padding = data[length - 1];
    if (padding == 0 || padding > payload) return kRtpMalformed;
    payload -= padding;
  }
  out->marker = data[1] >> 7;
  out->payload_type = data[1] & 0x7F;
  out->sequence = static_cast<uint16_t>((data[2] << 8) | data[3]);
  out->timestamp = (static_cast<uint32_t>(data[4]) << 24) | (static_cast<uint32_t>(data[5]) << 16) |
                   (static_cast<uint32_t>(data[6]) << 8) | data[7];
  out->ssrc = (static_cast<uint32_t>(data[8]) << 24) | (static_cast<uint32_t>(data[9]) << 16) |
              (static_cast<uint32_t>(data[10]) << 8) | data[11];
  out->header_length = header;
  out->payload = data + header;
  out->payload_length = payload;
  return 0;
}

}  // namespace quillon::media
