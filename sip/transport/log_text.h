#pragma once

// Texts for the transport's diagnostic log lines and socket error sentences.

#include <string>
#include <string_view>

namespace quillon::sip {

// Double-quoted, at most 384 bytes (then "..."), control bytes as \xNN,
// quote and backslash escaped.
std::string quote_for_log(std::string_view text);
// The host[:port] part of a host or URI text, quoted.
std::string quote_uri_host_for_log(std::string_view text);
// "code=<n> message=<quoted system text>".
std::string system_error_text(int code);
// The same for a getaddrinfo/getnameinfo code.
std::string resolver_error_text(int code);
// "SIP UDP <operation> failed[ for <target>]: <system text> (socket error <n>)."
std::string udp_error_text(std::string_view operation, std::string_view target, int code);

}  // namespace quillon::sip
