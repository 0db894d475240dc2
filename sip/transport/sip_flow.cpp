/*
 * Opens, reopens and describes the signalling transport of one SIP account. connect_service checks
 * the settings, turns the server into a candidate list and hands the candidates in order to
 * connect, which applies the IP version policy and tries addresses until one opens. connect stores
 * the endpoint in the flow's fields; reconnect and probe_local_address work from those fields, so
 * they need an earlier connect. The identity methods read whichever socket is_udp selects, with
 * public_host and public_port taking precedence when set. The free functions hold the address
 * policy and the NAT rewrite of a Contact without touching a flow.
 */
#include "sip/transport/sip_flow.h"

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>

#include "sip/core/address.h"
#include "sip/core/headers.h"
#include "sip/core/ip_literal.h"
#include "sip/core/text.h"
#include "sip/transport/log_text.h"
#include "storage/account/account_texts.h"

namespace quillon::sip {

// The limits nest: a full start line, header block and body take 2048 + 65536 + 131072 = 198656
// bytes, which fits max_message, and the buffer holds two messages of the largest size. Raising
// one limit means checking the ones around it.
ParserLimits transport_parser_limits() {
  ParserLimits limits;
  limits.max_start_line = 2048;
  limits.max_header_line = 8192;
  limits.max_headers = 128;
  limits.max_header_block = 65536;
  limits.max_body = 131072;
  limits.max_message = 262144;
  limits.max_buffer = 524288;
  return limits;
}

SipFlow::SipFlow() : trace_parser(transport_parser_limits()) {}

SipFlow::~SipFlow() { close_transport(); }

// The owner's callback is asked only while the caller's flag is still false; an unset callback
// counts as not cancelled.
bool SipFlow::cancelled(const std::atomic<bool>& cancel) const {
  return cancel.load() || (cancel_requested && cancel_requested());
}

namespace {

std::string bracket_if_ipv6(const std::string& text) {
  return text.find(':') != std::string::npos ? "[" + text + "]" : text;
}

// Accepts a host, an address or a full URI. A bare IPv6 literal must be bracketed before the
// scheme goes in front, as it is no longer recognised as a literal afterwards: "2001:db8::5"
// becomes "sip:[2001:db8::5]". The scheme test is case-sensitive.
bool parse_server_uri(std::string text, Uri& uri, std::string& error) {
  if (ip_literal_family(text) == 6) text = "[" + text + "]";
  if (text.rfind("sip:", 0) != 0 && text.rfind("sips:", 0) != 0) text = "sip:" + text;
  return parse_uri(text, uri, error);
}

}  // namespace

bool SipFlow::connect_service(std::string server, int port_in, const std::string& transport,
                              const std::string& tls_name_in, uint16_t local_port_in, bool verify,
                              const std::atomic<bool>& cancel, std::string& error, const SrvResolver& srv_resolver) {
  // The flag belongs to the caller and may be gone after the return, so Reset clears the pointer
  // on every way out.
  connect_cancel = &cancel;
  struct Reset {
    const std::atomic<bool>*& cell;
    ~Reset() { cell = nullptr; }
  } reset{connect_cancel};
  // Checked before the cast to 16 bits, which would turn 70000 into 4464. Zero is valid and means
  // that no port was given.
  if (port_in < 0 || port_in > 65535) {
    error = "Invalid SIP port.";
    return false;
  }
  Uri uri;
  if (!parse_server_uri(server, uri, error)) return false;
  if (!uri.user.empty()) {
    error = "SIP server address must not contain a username.";
    return false;
  }
  // TLS follows the transport setting alone; a sips: server does not switch it on but is refused
  // without it.
  bool tls = equals_ignore_ascii_case(transport, "TLS");
  if (uri.secure && !tls) {
    error = "SIPS server requires TLS.";
    return false;
  }
  std::optional<uint16_t> explicit_port;
  // A port written in the server text wins over the port argument. With neither, explicit_port
  // stays empty and leaves the choice to the service lookup.
  if (uri.has_port) explicit_port = uri.port;
  else if (port_in != 0) explicit_port = static_cast<uint16_t>(port_in);
  std::string name = tls_name_in;
  // Keeps just the host, so "sip:pbx.example:5061" gives "pbx.example". Without TLS the name is
  // not parsed and cannot fail the connect.
  if (tls && !tls_name_in.empty()) {
    Uri name_uri;
    if (!parse_server_uri(tls_name_in, name_uri, error)) return false;
    name = name_uri.host;
  }
  if (cancelled(cancel)) {
    error = "SIP connection cancelled.";
    return false;
  }
  RandomSource random = make_random_source();
  if (log && (explicit_port || ip_literal_family(uri.host) != 0)) {
    log(std::string("DNS SRV bypassed reason=") + (explicit_port ? "explicit-port" : "IP-literal") +
        " host=" + quote_uri_host_for_log(uri.host));
  }
  const std::string configured_host = uri.host;
  // Once cancelled, a further SRV query gets an empty answer instead of going out to DNS.
  SrvResolver resolver = [this, &srv_resolver, &cancel, configured_host](const std::string& query) {
    if (cancelled(cancel)) return std::vector<SrvRecord>{};
    return default_srv_resolver(query, log, srv_resolver, configured_host);
  };
  std::vector<SipEndpoint> candidates = srv_service_name(uri.host, explicit_port, transport, resolver, random);
  if (candidates.empty()) {
    error = "DNS reports no SIP service for the configured server.";
    return false;
  }
  for (const SipEndpoint& candidate : candidates) {
    if (cancelled(cancel)) {
      error = "SIP connection cancelled.";
      return false;
    }
    if (log) {
      log("SIP endpoint attempt host=" + quote_uri_host_for_log(candidate.host) + " port=" +
          std::to_string(candidate.port) + " transport=" + quote_for_log(candidate.transport));
    }
    // TLS and UDP are chosen from the candidate's transport, not from the configured one.
    bool ok = connect(candidate.host, candidate.port, equals_ignore_ascii_case(candidate.transport, "TLS"), name,
                      local_port_in, verify, error, equals_ignore_ascii_case(candidate.transport, "UDP"));
    // Tested before ok: a cancel that arrives during a successful connect must still leave no open
    // transport behind.
    if (cancelled(cancel)) {
      udp.close();
      if (keep_local_port) abort_transport();
      else close_transport();
      error = "SIP connection cancelled.";
      return false;
    }
    if (ok) return true;
    if (log) {
      log("SIP endpoint failed host=" + quote_uri_host_for_log(candidate.host) + " port=" +
          std::to_string(candidate.port) + " error=" + quote_for_log(error));
    }
  }
  // error still holds the text of the last candidate's failure.
  return false;
}

bool SipFlow::connect(const std::string& target, uint16_t target_port, bool use_tls, const std::string& name,
                      uint16_t local_port_in, bool verify, std::string& error, bool use_udp) {
  // Read anew for each connect, before a socket exists, so the new socket opens with the current
  // value.
  if (traffic_class_source) traffic_class = static_cast<uint32_t>(traffic_class_source());
  is_udp = use_udp;
  // UDP wins when both flags are set.
  is_tls = use_tls && !use_udp;
  host = target;
  port = target_port;
  tls_name = name;
  verify_tls = verify;
  udp.log = log;
  udp.traffic_class = traffic_class;
  // An explicit ip_version beats the relay preference; the relay supplies PreferIPV4 only where
  // none is set.
  std::string policy = (relay_prefers_ipv4 && ip_version.empty()) ? std::string("PreferIPV4")
                                                                   : storage::normalize_ip_version(ip_version);
  auto attempt = [&](const std::string& address) {
    if (use_udp) return udp.open(address, target_port, local_port_in, error);
    return connect_stream(*this, address, target_port, use_tls, name, local_port_in, verify, error);
  };
  // Without a policy the target goes to the socket layer as it stands: no lookup here, no ordering
  // and no NAT64 retry, and host keeps the configured name.
  if (policy.empty()) return attempt(target);
  addrinfo hints{};
  int family = ip_version_family(policy);
  // The two "Only" policies narrow the lookup itself; the "Prefer" ones fetch both families and
  // leave the order to order_addresses_by_policy.
  hints.ai_family = family == 1 ? AF_INET : family == 2 ? AF_INET6 : AF_UNSPEC;
  // A fixed socket type keeps getaddrinfo from listing an address once per type.
  hints.ai_socktype = use_udp ? SOCK_DGRAM : SOCK_STREAM;
  if (log) log("DNS address lookup host=" + quote_uri_host_for_log(target) + " ip_version=" + quote_for_log(policy));
  addrinfo* results = nullptr;
  int rc = ::getaddrinfo(target.c_str(), nullptr, &hints, &results);
  if (rc != 0) {
    if (log) {
      log("DNS address lookup failed host=" + quote_uri_host_for_log(target) + " port=" + std::to_string(target_port) +
          " getaddrinfo " + resolver_error_text(rc));
    }
    error = "No SIP address matches the selected IP version.";
    return false;
  }
  std::vector<ResolvedAddress> addresses;
  for (addrinfo* ai = results; ai != nullptr; ai = ai->ai_next) {
    std::string text;
    if (platform::numeric_host(ai->ai_addr, ai->ai_addrlen, text) != 0) continue;
    bool v6 = ai->ai_family == AF_INET6;
    if (log) {
      log("DNS address host=" + quote_uri_host_for_log(target) + " ip=" + quote_uri_host_for_log(text) +
          " family=" + (v6 ? "IPv6" : "IPv4"));
    }
    addresses.push_back(ResolvedAddress{v6, text});
  }
  ::freeaddrinfo(results);
  // The ordering step drops addresses only in its relay case, so a shorter list is the sign to log
  // it.
  size_t before = addresses.size();
  addresses = order_addresses_by_policy(policy, relay_prefers_ipv4, target_port, std::move(addresses), has_ipv4_route);
  if (addresses.size() < before && log) {
    log("SIP relay Prefer IPv4: IPv4 route available; IPv6 fallback disabled so call media stays IPv4");
  }
  for (const ResolvedAddress& a : addresses) {
    if (attempt(a.address)) {
      // From here on host is the numeric address that worked, so reconnect returns to it without a
      // new lookup.
      host = a.address;
      return true;
    }
    // The NAT64 form is tried right after its IPv4 address failed, before the next address in the
    // list.
    if (!a.ipv6 && nat64) {
      std::string synthesized = nat64_synthesize(a.address);
      if (!synthesized.empty() && attempt(synthesized)) {
        host = synthesized;
        return true;
      }
    }
  }
  return false;
}

// Judges by the local address the system picks for the socket: an IPv4 one means a route exists, a
// failed open means none. No answer from the far end is needed.
bool has_ipv4_route(const std::string& address, uint16_t port) {
  UdpSocket probe;
  std::string error;
  if (!probe.open(address, port, 0, error)) return false;
  return ip_literal_family(probe.local_address) == 4;
}

// 0 means no restriction and also covers both "Prefer" policies.
int ip_version_family(const std::string& policy) {
  std::string p = storage::normalize_ip_version(policy);
  if (p == "IPV4Only") return 1;
  if (p == "IPV6Only") return 2;
  return 0;
}

// Compares the policy text exactly, so it has to be normalized already. The stable sort keeps the
// resolver's order within a family.
std::vector<ResolvedAddress> order_addresses_by_policy(const std::string& policy, bool relay, uint16_t port,
                                                       std::vector<ResolvedAddress> addresses,
                                                       const RouteProbe& probe) {
  bool v6_first = policy == "PreferIPV6";
  std::stable_sort(addresses.begin(), addresses.end(), [v6_first](const ResolvedAddress& a, const ResolvedAddress& b) {
    return v6_first ? (a.ipv6 && !b.ipv6) : (!a.ipv6 && b.ipv6);
  });
  if (relay && policy == "PreferIPV4" && probe) {
    auto first_v4 = std::find_if(addresses.begin(), addresses.end(), [](const ResolvedAddress& a) { return !a.ipv6; });
    // Only the first IPv4 address is probed. If it has no route, the IPv6 addresses stay as a
    // fallback.
    if (first_v4 != addresses.end() && probe(first_v4->address, port)) {
      addresses.erase(std::remove_if(addresses.begin(), addresses.end(), [](const ResolvedAddress& a) { return a.ipv6; }),
                      addresses.end());
    }
  }
  return addresses;
}

std::string SipFlow::local_address() const { return is_udp ? udp.local_address : stream.local_address; }

std::string SipFlow::local_host() const {
  if (!public_host.empty()) return bracket_if_ipv6(public_host);
  return bracket_if_ipv6(local_address());
}

uint16_t SipFlow::local_port() const { return is_udp ? udp.local_port : stream.local_port; }

// The transport parameter comes from the account, not from the open socket; anything but TLS or
// UDP gives "tcp". A public_port of 0 means the local port is used.
std::string SipFlow::make_contact_uri(const storage::SipAccount& account) const {
  uint16_t p = public_port != 0 ? public_port : local_port();
  const char* name = equals_ignore_ascii_case(account.transport, "TLS")   ? "tls"
                     : equals_ignore_ascii_case(account.transport, "UDP") ? "udp"
                                                                          : "tcp";
  return "sip:" + account.username + "@" + local_host() + ":" + std::to_string(p) + ";transport=" + name;
}

void SipFlow::forget_transactions() {
  client_transactions.clear();
  cancelled_call_ids.clear();
}

// The method is compared exactly, so "register" stays. The remaining entries keep their order.
size_t SipFlow::drop_register_transactions() {
  size_t before = client_transactions.size();
  client_transactions.erase(std::remove_if(client_transactions.begin(), client_transactions.end(),
                                           [](const ClientTransaction& t) { return t.request.method == "REGISTER"; }),
                            client_transactions.end());
  return before - client_transactions.size();
}

bool SipFlow::probe_local_address(std::string& address, std::string& error) const {
  UdpSocket probe;
  if (!probe.open(host, port, 0, error)) return false;
  address = probe.local_address;
  return true;
}

bool SipFlow::reconnect(std::string& error) {
  if (traffic_class_source) traffic_class = static_cast<uint32_t>(traffic_class_source());
  udp.traffic_class = traffic_class;
  udp.log = log;
  // Drops a half-read message of the old connection; the new one starts at a message boundary.
  trace_parser.reset();
  // Read before the open, which replaces the local port.
  uint16_t local = local_port();
  bool keep = keep_local_port;
  // Off while the transport reopens and put back afterwards, whether or not the open succeeded.
  keep_local_port = false;
  bool ok = is_udp ? udp.open(host, port, local, error)
                   : connect_stream(*this, host, port, is_tls, tls_name, local, verify_tls, error);
  keep_local_port = keep;
  return ok;
}

std::string nat_contact_from_via(const Message& response, const std::string& contact) {
  const Header* server = response.find_header("Server");
  // "Asterisk PBX " with its space is 13 bytes, so the bare 12-byte name without a version is
  // turned away.
  if (server == nullptr || server->value.size() <= 12 || server->value.rfind("Asterisk PBX ", 0) != 0) return {};
  const Header* via = response.find_header("Via");
  if (via == nullptr) return {};
  size_t semi = via->value.find(';');
  if (semi == std::string::npos) return {};
  std::vector<Parameter> params;
  std::string error;
  if (!parse_params(std::string_view(via->value).substr(semi), params, error)) return {};
  const Parameter* received = find_param(params, "received");
  const Parameter* rport = find_param(params, "rport");
  // A host name in received is not accepted, only an address literal.
  if (received == nullptr || !received->value || ip_literal_family(*received->value) == 0) return {};
  uint32_t rport_value = 0;
  // An rport without a value, or with 0, names no port to use.
  if (rport == nullptr || !rport->value || !parse_bounded_uint(*rport->value, 65535, rport_value) ||
      rport_value == 0) {
    return {};
  }
  Address address;
  if (!parse_address(contact, address, error)) return {};
  // Only host and port change; the user and URI parameters such as transport stay. Anything
  // outside the angle brackets is left out, as the result is built from the URI alone.
  address.uri.host = *received->value;
  address.uri.port = static_cast<uint16_t>(rport_value);
  address.uri.has_port = true;
  try {
    return "<" + address.uri.to_string() + ">";
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace quillon::sip
