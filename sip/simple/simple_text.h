#pragma once

// Reading conventions of the messaging commands.

#include <cstdint>
#include <string>

namespace quillon::sip {

// Blanks and tabs trimmed, then decimal digits only up to 2147483647;
// anything else gives `fallback`.
int64_t whole_number(const std::string& text, int64_t fallback);
// "1" (JSON true, the number 1) or the string "true".
bool flag_value(const std::string& text);
// The text without leading and trailing blanks and tabs.
std::string trim_text(const std::string& text);

}  // namespace quillon::sip
