#pragma once

// From a configured SIP server to the ordered endpoints to try: DNS SRV
// (RFC 2782) with the host itself as fall-back, and NAT64 synthesis
// (RFC 7050 discovery, RFC 6052 layout).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sip/transport/udp_socket.h"

namespace quillon::sip {

struct SrvRecord {
  uint16_t priority = 0;
  uint16_t weight = 0;
  uint16_t port = 0;
  std::string target;  // without the trailing dot
  uint32_t ttl = 0;
};

struct SipEndpoint {
  std::string host;
  uint16_t port = 0;
  std::string transport;  // as given by the caller
};

using SrvResolver = std::function<std::vector<SrvRecord>(const std::string&)>;
// A uniformly distributed value in [0, n).
using RandomSource = std::function<uint32_t(uint32_t)>;

// Throws std::invalid_argument("Invalid SIP endpoint.") for an invalid host,
// an explicit port of 0 or a transport other than UDP, TCP, TLS.
std::vector<SipEndpoint> srv_service_name(const std::string& host, std::optional<uint16_t> explicit_port,
                                          const std::string& transport, const SrvResolver& resolver,
                                          const RandomSource& random);

// RFC 2782 order. Throws std::invalid_argument("SRV random sample out of
// range.") when the random source returns more than the weight sum.
std::vector<SrvRecord> pick_srv_record(std::vector<SrvRecord> records, const RandomSource& random);

// One SRV query through the platform's resolver; never throws, failures give
// an empty list.
std::vector<SrvRecord> query_srv_records(const std::string& name, const LogSink& log);

// The flow's resolver: the caller's when given, else query_srv_records; logs
// the query and its answers. `configured_host` is named in the fall-back line.
std::vector<SrvRecord> default_srv_resolver(const std::string& name, const LogSink& log,
                                            const SrvResolver& caller_resolver, const std::string& configured_host);

// Draws from one mt19937 for the process, seeded once from the system's
// random device.
RandomSource make_random_source();

// The IPv6 address that the NAT64 gateway uses for an IPv4 literal, or empty.
std::string nat64_synthesize(const std::string& ipv4);
// The same with the gateway's addresses for "ipv4only.arpa" given (tests).
std::string nat64_synthesize_with(const std::string& ipv4, const std::vector<std::string>& ipv4only_addresses);
// Replaces the system resolver's IPv6 lookup of "ipv4only.arpa" that
// nat64_synthesize makes (a test network without a NAT64 gateway); an empty
// function restores the system resolver. Thread-safe.
using Nat64Discovery = std::function<std::vector<std::string>()>;
void set_nat64_discovery(Nat64Discovery discovery);

}  // namespace quillon::sip
