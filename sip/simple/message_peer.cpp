#include "sip/simple/message_peer.h"

#include "sip/core/address.h"
#include "sip/core/text.h"

namespace quillon::sip {

std::string normalize_message_peer(const std::string& peer, const std::string& domain, int64_t default_port) {
  Uri uri;
  std::string error;
  if (peer.size() > 8192 || !parse_uri(peer, uri, error, AddressParseMode::strict)) return peer;
  Uri own;
  if (parse_uri("sip:local@" + domain, own, error, AddressParseMode::strict) &&
      equals_ignore_ascii_case(own.host, uri.host)) {
    const int64_t reference = own.has_port ? own.port : default_port;
    if (uri.has_port && (reference == 0 || reference == uri.port)) {
      uri.has_port = false;
      uri.port = 0;
    }
  }
  for (char& c : uri.host) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return uri.to_string();
}

bool normalize_message_target(const std::string& target, const storage::SipAccount& account, std::string& out,
                              std::string& error) {
  std::string candidate;
  if (starts_with_ignore_ascii_case(target, "sip:") || starts_with_ignore_ascii_case(target, "sips:")) {
    candidate = target;
  } else if (target.find('@') != std::string::npos) {
    candidate = "sip:" + target;
  } else {
    candidate = "sip:" + target + "@" + account.sip_domain();
  }
  Uri uri;
  std::string parse_error;
  if (parse_uri(candidate, uri, parse_error, AddressParseMode::lenient) && !uri.user.empty() &&
      uri.headers.empty()) {
    try {
      out = uri.to_string();
      return true;
    } catch (const std::invalid_argument&) {
    }
  }
  error = "Enter a SIP extension or address";
  return false;
}

std::string media_type_of(const std::string& content_type) {
  const size_t semicolon = content_type.find(';');
  return std::string(trim_blanks(std::string_view(content_type).substr(0, semicolon)));
}

}  // namespace quillon::sip
