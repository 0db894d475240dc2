/*
 * Reads numbers, flags and trimmed strings out of command text, without reporting errors.
 */
#include "sip/simple/simple_text.h"

#include "sip/core/text.h"

namespace quillon::sip {

int64_t whole_number(const std::string& text, int64_t fallback) {
  const std::string_view digits = trim_blanks(text);
  if (digits.empty()) return fallback;
  int64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return fallback;
    value = value * 10 + (c - '0');
    // Checking after each digit keeps the int64_t from overflowing, however long the digit string
    // is.
    if (value > 2147483647) return fallback;
  }
  return value;
}

bool flag_value(const std::string& text) { return text == "1" || text == "true"; }

std::string trim_text(const std::string& text) { return std::string(trim_blanks(text)); }

}  // namespace quillon::sip
