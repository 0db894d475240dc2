#pragma once

#include <cstddef>
#include <cstdint>

namespace quillon::media {

// CRC-32C (Castagnoli) of a ZRTP packet, as RFC 6189 uses it.
uint32_t zrtp_crc32c(const uint8_t* data, size_t length);
// Writes the checksum into the 4 bytes at `out` in the packet's byte order
// (least significant byte first, as SCTP does).
void zrtp_store_crc(uint32_t crc, uint8_t* out);
// True when the last 4 bytes of the packet hold the checksum of the rest.
bool zrtp_check_crc(const uint8_t* packet, size_t length);

}  // namespace quillon::media
