#pragma once

// The voicemail summary of one account, read from message-summary bodies.

#include <cstdint>
#include <string>
#include <string_view>

namespace quillon::sip {

struct MessageWaiting {
  bool has_status = false;  // a Messages-Waiting line said yes or no
  bool waiting = false;     // and it said yes
  int32_t messages_new = 0;
  int32_t messages_old = 0;
  std::string message_account;
};

namespace message_summary_detail {

inline bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

inline std::string_view trim(std::string_view v) {
  while (!v.empty() && is_blank(v.front())) v.remove_prefix(1);
  while (!v.empty() && is_blank(v.back())) v.remove_suffix(1);
  return v;
}

inline std::string lower(std::string_view v) {
  std::string out(v);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// An optional "-" and the digits after it; 0 for none, a negative value or
// one above 2147483647.
inline int32_t count(std::string_view v) {
  v = trim(v);
  bool negative = false;
  if (!v.empty() && v.front() == '-') {
    negative = true;
    v.remove_prefix(1);
  }
  int64_t n = 0;
  size_t digits = 0;
  while (digits < v.size() && v[digits] >= '0' && v[digits] <= '9') {
    n = n * 10 + (v[digits] - '0');
    if (n > 2147483647) return 0;
    ++digits;
  }
  if (digits == 0 || negative) return 0;
  return static_cast<int32_t>(n);
}

}  // namespace message_summary_detail

// Reads a message-summary body (RFC 3842); unknown or malformed lines
// change nothing, a later line of a name overrides an earlier one.
inline MessageWaiting parse_message_summary(std::string_view body) {
  namespace d = message_summary_detail;
  MessageWaiting out;
  while (!body.empty()) {
    const size_t end = body.find('\n');
    const std::string_view line = body.substr(0, end);
    body = end == std::string_view::npos ? std::string_view() : body.substr(end + 1);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string name = d::lower(d::trim(line.substr(0, colon)));
    const std::string_view value = d::trim(line.substr(colon + 1));
    if (name == "messages-waiting") {
      const std::string word = d::lower(value);
      if (word == "yes" || word == "no") {
        out.has_status = true;
        out.waiting = word == "yes";
      }
    } else if (name == "voice-message") {
      const size_t slash = value.find('/');
      if (slash != std::string_view::npos) {
        out.messages_new = d::count(value.substr(0, slash));
        out.messages_old = d::count(value.substr(slash + 1));
      }
    } else if (name == "message-account") {
      const bool scheme = value.substr(0, 4) == "sip:" || value.substr(0, 5) == "sips:" || value.substr(0, 4) == "tel:";
      if (scheme && value.find_first_of("<> \t\r\n") == std::string_view::npos) out.message_account = value;
    }
  }
  return out;
}

}  // namespace quillon::sip
