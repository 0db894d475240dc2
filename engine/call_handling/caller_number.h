#pragma once

#include <string>

namespace quillon::call_handling {

// The comparable form of a caller: trimmed, without a sip:/sips: scheme or
// host, and for a phone number only its digits and "*", "+", "#".
std::string normalize_caller_number(const std::string& text);

}  // namespace quillon::call_handling
