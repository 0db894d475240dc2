#include "sip/core/ip_literal.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cstdint>

namespace quillon::sip {
namespace {

// inet_pton needs a NUL-terminated text; anything longer than an IPv6
// literal (with an embedded IPv4 tail) cannot be one.
bool to_c_text(std::string_view text, char (&buffer)[64]) {
  if (text.size() >= sizeof(buffer)) return false;
  for (char c : text) {
    if (c == '\0') return false;
  }
  text.copy(buffer, text.size());
  buffer[text.size()] = '\0';
  return true;
}

}  // namespace

bool is_ip_literal(std::string_view text, int family) {
  if (family != AF_INET && family != AF_INET6) return false;
  char buffer[64];
  if (!to_c_text(text, buffer)) return false;
  unsigned char out[sizeof(in6_addr)];
  return inet_pton(family, buffer, out) == 1;
}

int ip_literal_family(std::string_view text) {
  if (is_ip_literal(text, AF_INET)) return 4;
  if (is_ip_literal(text, AF_INET6)) return 6;
  return 0;
}

namespace {

constexpr uint8_t kHostDigit = 1;
constexpr uint8_t kHostDot = 2;
constexpr uint8_t kHostNameByte = 4;  // letter or "-"
constexpr uint8_t kHostColon = 8;
constexpr uint8_t kHostOther = 16;

constexpr std::array<uint8_t, 256> make_host_classes() {
  std::array<uint8_t, 256> table{};
  for (int c = 0; c < 256; ++c) {
    table[c] = c >= '0' && c <= '9'                             ? kHostDigit
               : c == '.'                                       ? kHostDot
               : (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ? kHostNameByte
               : c == ':'                                       ? kHostColon
                                                                : kHostOther;
  }
  return table;
}

constexpr std::array<uint8_t, 256> kHostClass = make_host_classes();

}  // namespace

bool is_valid_host(std::string_view text) {
  const size_t n = text.size();
  if (n == 0 || n > 253) return false;
  // One pass gathers the byte classes and checks the labels as a host name
  // (every dot-separated label 1 to 63 bytes, not starting or ending with
  // "-"); the label check only counts when the text is a name. Only the
  // dots stop the byte loop.
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t name_end = p[n - 1] == '.' ? n - 1 : n;
  uint8_t seen = 0;
  bool labels_ok = true;
  size_t label_start = 0;
  for (size_t i = 0; i < name_end; ++i) {
    const uint8_t k = kHostClass[p[i]];
    seen |= k;
    if (k == kHostDot) {
      const size_t length = i - label_start;
      if (length == 0 || length > 63 || p[label_start] == '-' || p[i - 1] == '-') labels_ok = false;
      label_start = i + 1;
    }
  }
  if (name_end != n) seen |= kHostDot;
  if (seen & kHostColon) return is_ip_literal(text, AF_INET6);
  if ((seen & ~(kHostDigit | kHostDot)) == 0) return is_ip_literal(text, AF_INET);
  if (seen & kHostOther) return false;
  const size_t length = name_end - label_start;
  return labels_ok && length != 0 && length <= 63 && p[label_start] != '-' && p[name_end - 1] != '-';
}

std::string canonical_ip_text(std::string_view text) {
  char buffer[64];
  if (!to_c_text(text, buffer)) return {};
  unsigned char binary[sizeof(in6_addr)];
  char out[65];
  for (int family : {AF_INET, AF_INET6}) {
    if (inet_pton(family, buffer, binary) == 1 &&
        inet_ntop(family, binary, out, sizeof(out)) != nullptr) {
      return out;
    }
  }
  return {};
}

}  // namespace quillon::sip
