// The `xmpp` command: fields read through SQLite's JSON functions, the
// three gates, and the op groups.

#include <cctype>
#include <climits>
#include <stdexcept>

#include "xmpp/runtime/ops.h"
#include "xmpp/schema/database.h"

namespace quillon::xmpp {
namespace {

// Parses without throwing from the library; the texts are the commands'.
int64_t parse_signed(const std::string& text, int64_t low, int64_t high, const char* kind) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  // The sign is consumed by the post-increment, so the check below sees the character after it; a
  // lone "-" is therefore rejected as invalid, as is empty text.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) {
    throw std::invalid_argument(std::string("invalid ") + kind + " argument");
  }
  // Accumulate as a negative number so the lowest value fits.
  int64_t value = 0;
  // Parsing stops at the first byte that isn't a digit and ignores the rest, so "12abc" gives 12.
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    const int digit = text[i] - '0';
    // The test runs before the multiplication, as signed overflow is undefined in C++. With value
    // at -922337203685477580, a digit of 8 still fits and gives exactly INT64_MIN, while a digit
    // of 9 throws.
    if (value < (INT64_MIN + digit) / 10) throw std::out_of_range(std::string(kind) + " argument out of range");
    value = value * 10 - digit;
  }
  if (!negative) {
    // INT64_MIN has no positive counterpart, so negating it would overflow; 9223372036854775808
    // without a minus ends here.
    if (value == INT64_MIN) throw std::out_of_range(std::string(kind) + " argument out of range");
    value = -value;
  }
  if (value < low || value > high) throw std::out_of_range(std::string(kind) + " argument out of range");
  return value;
}

}  // namespace

// The range check in parse_signed comes before the cast, so the cast can't truncate: "3000000000"
// fits 64 bits but throws here.
int parse_int(const std::string& text) { return static_cast<int>(parse_signed(text, INT_MIN, INT_MAX, "stoi")); }

int64_t parse_int64(const std::string& text) { return parse_signed(text, INT64_MIN, INT64_MAX, "stoll"); }

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string json_quote(const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  // Reading bytes as unsigned keeps UTF-8 bytes from 0x80 up out of the control range below; with
  // a signed char they would be negative and get escaped.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string presence_status_text(int state) {
  switch (state) {
    case 0: return "Offline";
    case 2: return "Away";
    case 3: return "Busy";
    case 4: return "On The Phone";
    case 5: return "Do Not Disturb";
    case 6: return "Idle";
    // State 1, the value on_connected assumes when none is stored, and unknown numbers end up
    // here.
    default: return "Available";
  }
}

int presence_show_code(int state) {
  switch (state) {
    case 0: return kShowOffline;
    case 2: return kShowAway;
    // Three states share one show code; only the text from presence_status_text still tells them
    // apart.
    case 3:
    case 4:
    case 5: return kShowDnd;
    case 6: return kShowXa;
    default: return kShowAvailable;
  }
}

// The name is appended to a JSON path, so it must be a plain key. An empty result takes the
// fallback, which means a field sent as an empty string can't be told from a missing one. SQLite
// returns JSON true as 1, which is what Command::flag compares with.
std::string Runtime::Impl::request_field(const std::string& request, const std::string& name,
                                         const std::string& fallback) {
  const std::string value = query_value(db, "SELECT json_extract(?,?)", {request, "$." + name});
  return value.empty() ? fallback : value;
}

// Tries the groups from the least to the most demanding, with a gate between them, so an op's
// group decides what must hold before it runs. A group may write to reply and still return false,
// so reply counts only after true.
std::string Runtime::Impl::dispatch(const std::string& request) {
  const Command command{*this, request};
  const std::string op = command.field("op");
  std::string reply;
  if (run_invitation_push_op(command, op, reply)) return reply;
  if (run_account_op(command, op, reply)) return reply;
  // A missing id becomes 0, while text that isn't a number throws from parse_int before any of the
  // groups below is asked.
  const std::string profile_text = command.field("profileId", "0");
  const int profile = parse_int(profile_text);
  if (run_stored_upload_op(command, op, profile, reply)) return reply;
  if (run_stored_op(command, op, profile, profile_text, reply)) return reply;
  if (run_stored_room_op(command, op, profile, profile_text, reply)) return reply;
  if (query_value(db, "SELECT coalesce(xmppEnabled,0) FROM Config LIMIT 1") != "1") {
    throw std::runtime_error("XMPP is not enabled for this app");
  }
  if (run_enabled_op(command, op, profile, profile_text, reply)) return reply;
  // This gate comes before the last three groups, so they may use client without a null check. It
  // also means an unknown op on a disconnected account reports the missing connection, not an
  // unknown action.
  if (!client || !client->IsConnected(profile)) throw std::runtime_error("XMPP account is not connected");
  if (run_connected_upload_op(command, op, profile, reply)) return reply;
  if (run_connected_op(command, op, profile, profile_text, reply)) return reply;
  if (run_connected_room_op(command, op, profile, profile_text, reply)) return reply;
  throw std::runtime_error("Unknown XMPP action");
}

}  // namespace quillon::xmpp
