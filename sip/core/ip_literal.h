#pragma once

// IP literals and the SIP host rule.

#include <string>
#include <string_view>

namespace quillon::sip {

// 4 for an IPv4 literal (dotted decimal), 6 for an IPv6 literal (no
// brackets), 0 otherwise.
int ip_literal_family(std::string_view text);
// `family` is AF_INET or AF_INET6.
bool is_ip_literal(std::string_view text, int family);
// The host rule of SIP URIs: IPv6 literal, IPv4 literal or host name of
// 1..253 bytes (one trailing dot allowed).
bool is_valid_host(std::string_view text);
// inet_pton then inet_ntop; empty when the text is no IP literal.
std::string canonical_ip_text(std::string_view text);

}  // namespace quillon::sip
