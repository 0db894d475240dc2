#include "engines/media/zrtp/zrtp_crc32c.h"

#include <array>

namespace quillon::media {

namespace {

std::array<uint32_t, 256> make_table() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0x82F63B78u : c >> 1;
    table[i] = c;
  }
  return table;
}

}  // namespace

uint32_t zrtp_crc32c(const uint8_t* data, size_t length) {
  static const std::array<uint32_t, 256> table = make_table();
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < length; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

void zrtp_store_crc(uint32_t crc, uint8_t* out) {
  out[0] = static_cast<uint8_t>(crc);
  out[1] = static_cast<uint8_t>(crc >> 8);
  out[2] = static_cast<uint8_t>(crc >> 16);
  out[3] = static_cast<uint8_t>(crc >> 24);
}

bool zrtp_check_crc(const uint8_t* packet, size_t length) {
  if (length < 4) return false;
  uint8_t expected[4];
  zrtp_store_crc(zrtp_crc32c(packet, length - 4), expected);
  const uint8_t* got = packet + length - 4;
  return expected[0] == got[0] && expected[1] == got[1] && expected[2] == got[2] && expected[3] == got[3];
}

}  // namespace quillon::media
