#include "sip/core/random_hex.h"

#include <vector>

#include "platform/secure_random.h"

namespace quillon::sip {

std::string random_hex(size_t byte_count) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::vector<uint8_t> bytes(byte_count);
  if (byte_count > 0 && !platform::secure_random_bytes(bytes.data(), bytes.size())) return {};
  std::string out;
  out.reserve(byte_count * 2);
  for (uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
  return out;
}

bool random_hex_128(std::string& out, std::string& error) {
  out = random_hex(16);
  if (out.empty()) {
    error = "Secure random generation failed.";
    return false;
  }
  error.clear();
  return true;
}

}  // namespace quillon::sip
