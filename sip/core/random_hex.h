#pragma once

#include <cstddef>
#include <string>

namespace quillon::sip {

// `byte_count` secure random bytes as 2n lower-case hex digits, high nibble
// first. Empty when the generator fails; callers treat that as a failure.
std::string random_hex(size_t byte_count);

// 16 random bytes as 32 hex digits; false with "Secure random generation
// failed." when the generator fails.
bool random_hex_128(std::string& out, std::string& error);

}  // namespace quillon::sip
