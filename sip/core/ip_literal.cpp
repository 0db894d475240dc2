#include "sip/core/ip_literal.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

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

bool is_letter_or_digit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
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

bool is_valid_host(std::string_view text) {
  if (text.empty() || text.size() > 253) return false;
  if (text.find(':') != std::string_view::npos) return is_ip_literal(text, AF_INET6);
  if (text.find_first_not_of("0123456789.") == std::string_view::npos) {
    return is_ip_literal(text, AF_INET);
  }
  std::string_view name = text;
  if (name.back() == '.') name.remove_suffix(1);
  size_t start = 0;
  for (;;) {
    const size_t dot = name.find('.', start);
    const std::string_view label =
        name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
      return false;
    }
    for (char c : label) {
      if (!is_letter_or_digit(c) && c != '-') return false;
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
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
