#include "sip/transport/server_resolution.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>

#include "platform/dns_srv.h"
#include "sip/core/ip_literal.h"
#include "sip/core/text.h"
#include "sip/transport/log_text.h"

namespace quillon::sip {
namespace {

constexpr size_t kMaxSrvRecords = 64;

bool build_nat64(const uint8_t prefix_source[16], int prefix_bits, const uint8_t v4[4], uint8_t out[16]) {
  std::memset(out, 0, 16);
  int prefix_bytes = prefix_bits / 8;
  std::memcpy(out, prefix_source, static_cast<size_t>(prefix_bytes));
  int pos = prefix_bytes;
  for (int i = 0; i < 4; ++i) {
    if (pos == 8) ++pos;  // byte 8 (bits 64-71) stays zero
    if (pos >= 16) return false;
    out[pos++] = v4[i];
  }
  return true;
}

}  // namespace

std::vector<SipEndpoint> srv_service_name(const std::string& host, std::optional<uint16_t> explicit_port,
                                          const std::string& transport, const SrvResolver& resolver,
                                          const RandomSource& random) {
  bool udp = equals_ignore_ascii_case(transport, "UDP");
  bool tcp = equals_ignore_ascii_case(transport, "TCP");
  bool tls = equals_ignore_ascii_case(transport, "TLS");
  if (!is_valid_host(host) || (explicit_port && *explicit_port == 0) || !(udp || tcp || tls)) {
    throw std::invalid_argument("Invalid SIP endpoint.");
  }
  uint16_t default_port = tls ? 5061 : 5060;
  if (explicit_port || ip_literal_family(host) != 0) {
    return {SipEndpoint{host, explicit_port ? *explicit_port : default_port, transport}};
  }
  std::string name = (tls ? "_sips._tcp." : tcp ? "_sip._tcp." : "_sip._udp.") + host;
  std::vector<SrvRecord> records = resolver ? resolver(name) : std::vector<SrvRecord>{};
  for (const SrvRecord& r : records) {
    if (r.target == ".") return {};
  }
  if (records.empty()) return {SipEndpoint{host, default_port, transport}};
  std::vector<SipEndpoint> out;
  for (const SrvRecord& r : pick_srv_record(std::move(records), random)) {
    out.push_back(SipEndpoint{r.target, r.port, transport});
  }
  return out;
}

std::vector<SrvRecord> pick_srv_record(std::vector<SrvRecord> records, const RandomSource& random) {
  std::stable_sort(records.begin(), records.end(),
                   [](const SrvRecord& a, const SrvRecord& b) { return a.priority < b.priority; });
  std::vector<SrvRecord> out;
  out.reserve(records.size());
  while (!records.empty()) {
    size_t run = 1;
    while (run < records.size() && records[run].priority == records[0].priority) ++run;
    uint64_t sum = 0;
    for (size_t i = 0; i < run; ++i) sum += records[i].weight;
    // The sum of at most 64 16-bit weights fits 32 bits, and so does sum + 1.
    uint32_t r = random(static_cast<uint32_t>(sum + 1));
    if (r > sum) throw std::invalid_argument("SRV random sample out of range.");
    uint64_t running = 0;
    size_t pick = 0;
    for (size_t i = 0; i < run; ++i) {
      running += records[i].weight;
      if (running >= r) {
        pick = i;
        break;
      }
    }
    out.push_back(std::move(records[pick]));
    records.erase(records.begin() + static_cast<std::ptrdiff_t>(pick));
  }
  return out;
}

std::vector<SrvRecord> query_srv_records(const std::string& name, const LogSink& log) {
  std::vector<SrvRecord> out;
  if (name.empty() || name.size() > 253 || name.find('\0') != std::string::npos) return out;
  try {
    std::shared_ptr<platform::SrvQuerier> querier = platform::srv_querier();
    platform::DnsSrvResult result = querier->query(name);
    if (log) {
      log("DNS SRV DnsQuery_A query=" + quote_uri_host_for_log(name) + " code=" + std::to_string(result.status) +
          " message=" + quote_for_log(result.message));
    }
    if (result.status != 0) return out;
    for (platform::DnsSrvAnswer& a : result.answers) {
      if (out.size() >= kMaxSrvRecords) break;
      if (a.target.empty()) continue;
      SrvRecord r;
      r.priority = a.priority;
      r.weight = a.weight;
      r.port = a.port;
      r.ttl = a.ttl;
      r.target = std::move(a.target);
      if (r.target.size() > 1 && r.target.back() == '.') r.target.pop_back();
      out.push_back(std::move(r));
    }
  } catch (const std::exception&) {
    out.clear();
  }
  return out;
}

std::vector<SrvRecord> default_srv_resolver(const std::string& name, const LogSink& log,
                                            const SrvResolver& caller_resolver, const std::string& configured_host) {
  if (log) log("DNS SRV query=" + quote_uri_host_for_log(name));
  std::vector<SrvRecord> records = caller_resolver ? caller_resolver(name) : query_srv_records(name, log);
  if (log) {
    log("DNS SRV result query=" + quote_uri_host_for_log(name) + " records=" + std::to_string(records.size()));
    for (const SrvRecord& r : records) {
      log("DNS SRV target=" + quote_uri_host_for_log(r.target) + " port=" + std::to_string(r.port) +
          " priority=" + std::to_string(r.priority) + " weight=" + std::to_string(r.weight) +
          " ttl=" + std::to_string(r.ttl));
    }
    if (records.empty()) {
      log("DNS SRV has no usable answer; falling back to A/AAAA for " + quote_uri_host_for_log(configured_host));
    }
  }
  return records;
}

namespace {

// One generator for the process, seeded once; connects on any thread draw
// from it under its mutex.
struct SharedGenerator {
  std::mutex mutex;
  std::mt19937 engine{std::random_device{}()};
};

SharedGenerator& shared_generator() {
  static SharedGenerator g;
  return g;
}

}  // namespace

RandomSource make_random_source() {
  return [](uint32_t n) -> uint32_t {
    if (n == 0) return 0;
    SharedGenerator& g = shared_generator();
    std::lock_guard<std::mutex> lock(g.mutex);
    std::mt19937* engine = &g.engine;
    // Lemire's multiply-and-keep-high-bits, rejecting the biased low range.
    uint64_t m = static_cast<uint64_t>((*engine)()) * n;
    uint32_t low = static_cast<uint32_t>(m);
    if (low < n) {
      uint32_t threshold = static_cast<uint32_t>(-n) % n;
      while (low < threshold) {
        m = static_cast<uint64_t>((*engine)()) * n;
        low = static_cast<uint32_t>(m);
      }
    }
    return static_cast<uint32_t>(m >> 32);
  };
}

std::string nat64_synthesize_with(const std::string& ipv4, const std::vector<std::string>& addresses) {
  uint8_t v4[4];
  if (ip_literal_family(ipv4) != 4 || inet_pton(AF_INET, ipv4.c_str(), v4) != 1) return {};
  static constexpr uint8_t kWellKnown[2][4] = {{192, 0, 0, 170}, {192, 0, 0, 171}};
  static constexpr int kPrefixes[] = {96, 64, 56, 48, 40, 32};
  for (const std::string& text : addresses) {
    uint8_t returned[16];
    if (inet_pton(AF_INET6, text.c_str(), returned) != 1) continue;
    for (int bits : kPrefixes) {
      for (const auto& known : kWellKnown) {
        uint8_t candidate[16];
        if (!build_nat64(returned, bits, known, candidate)) continue;
        if (std::memcmp(candidate, returned, 16) != 0) continue;
        uint8_t result[16];
        build_nat64(returned, bits, v4, result);
        char buffer[INET6_ADDRSTRLEN];
        if (inet_ntop(AF_INET6, result, buffer, sizeof buffer) == nullptr) return {};
        return buffer;
      }
    }
  }
  return {};
}

namespace {

std::mutex g_nat64_mutex;
Nat64Discovery g_nat64_discovery;

}  // namespace

void set_nat64_discovery(Nat64Discovery discovery) {
  std::lock_guard<std::mutex> lock(g_nat64_mutex);
  g_nat64_discovery = std::move(discovery);
}

std::string nat64_synthesize(const std::string& ipv4) {
  if (ip_literal_family(ipv4) != 4) return {};
  Nat64Discovery discovery;
  {
    std::lock_guard<std::mutex> lock(g_nat64_mutex);
    discovery = g_nat64_discovery;
  }
  if (discovery) return nat64_synthesize_with(ipv4, discovery());
  addrinfo hints{};
  hints.ai_family = AF_INET6;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* results = nullptr;
  if (::getaddrinfo("ipv4only.arpa", nullptr, &hints, &results) != 0) return {};
  std::vector<std::string> addresses;
  for (addrinfo* ai = results; ai != nullptr; ai = ai->ai_next) {
    if (ai->ai_family != AF_INET6) continue;
    char buffer[INET6_ADDRSTRLEN];
    auto* a = reinterpret_cast<sockaddr_in6*>(ai->ai_addr);
    if (inet_ntop(AF_INET6, &a->sin6_addr, buffer, sizeof buffer) != nullptr) addresses.push_back(buffer);
  }
  ::freeaddrinfo(results);
  return nat64_synthesize_with(ipv4, addresses);
}

}  // namespace quillon::sip
