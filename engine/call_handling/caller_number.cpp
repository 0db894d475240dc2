#include "engine/call_handling/caller_number.h"

namespace quillon::call_handling {

std::string normalize_caller_number(const std::string& text) {
  const char* blanks = " \t\r\n";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return "";
  std::string out = text.substr(first, text.find_last_not_of(blanks) - first + 1);
  if (out.size() > 4 && out.compare(0, 5, "sips:") == 0) {
    out.erase(0, 5);
  } else if (out.size() > 3 && out.compare(0, 4, "sip:") == 0) {
    out.erase(0, 4);
  }
  out = out.substr(0, out.find('@'));
  for (unsigned char c : out) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80) return out;
  }
  std::string digits;
  for (char c : out) {
    if ((c >= '0' && c <= '9') || c == '*' || c == '+' || c == '#') digits += c;
  }
  return digits;
}

}  // namespace quillon::call_handling
