#include "sip/calls/flow_setup.h"

#include "sip/calls/register_request.h"
#include "sip/core/address.h"
#include "sip/core/ip_literal.h"

namespace quillon::sip {

uint16_t account_local_port(const storage::SipAccount& account) {
  if (account.local_sip_port <= 0) return 0;
  int64_t port = static_cast<int64_t>(account.local_sip_port) + (is_tls_transport(account.transport) ? 1 : 0);
  return port > 65535 ? 0 : static_cast<uint16_t>(port);
}

bool apply_static_address(const storage::SipAccount& account, SipFlow& flow, std::string& error) {
  if (!account.push_token.empty() || account.sip_traversal != "Static" || account.static_ip.empty()) return true;
  Uri uri;
  std::string ignored;
  if (!parse_uri("sip:" + account.static_ip, uri, ignored) || !uri.user.empty() ||
      ip_literal_family(uri.host) == 0) {
    error = "Invalid static SIP address.";
    return false;
  }
  flow.public_host = uri.host;
  flow.public_port = uri.has_port ? uri.port : 0;
  return true;
}

ParserLimits session_parser_limits() {
  ParserLimits l;
  l = ParserLimits{2048, 8192, 128, 65536, 131072, 262144, 524288};
  return l;
}

}  // namespace quillon::sip
