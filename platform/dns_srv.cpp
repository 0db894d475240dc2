#include "platform/dns_srv.h"

#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <netdb.h>
#include <netinet/in.h>
#include <resolv.h>

#include <cstring>
#include <mutex>

namespace quillon::platform {
namespace {

std::mutex g_mutex;
std::shared_ptr<SrvQuerier> g_querier;

const char* herror_text(int code) {
  switch (code) {
    case HOST_NOT_FOUND: return "Unknown host (the name does not exist).";
    case TRY_AGAIN: return "The name server did not answer in time.";
    case NO_RECOVERY: return "The name server refused or failed the query.";
    case NO_DATA: return "The name has no record of the requested type.";
    default: return "The DNS query failed.";
  }
}

}  // namespace

bool parse_srv_answer(const unsigned char* message, int length, std::vector<DnsSrvAnswer>& answers) {
  // Read by hand with dn_expand/dn_skipname (in libc) so that nothing needs
  // libresolv.
  answers.clear();
  if (length < HFIXEDSZ) return false;
  const unsigned char* end = message + length;
  auto get16 = [](const unsigned char* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); };
  int questions = get16(message + 4);
  int count = get16(message + 6);
  const unsigned char* p = message + HFIXEDSZ;
  for (int i = 0; i < questions; ++i) {
    int n = dn_skipname(p, end);
    if (n < 0 || p + n + QFIXEDSZ > end) return false;
    p += n + QFIXEDSZ;
  }
  for (int i = 0; i < count; ++i) {
    int n = dn_skipname(p, end);
    if (n < 0 || p + n + RRFIXEDSZ > end) return false;
    p += n;
    uint16_t type = get16(p);
    uint32_t ttl = (static_cast<uint32_t>(get16(p + 4)) << 16) | get16(p + 6);
    uint16_t rdlength = get16(p + 8);
    p += RRFIXEDSZ;
    if (p + rdlength > end) return false;
    const unsigned char* data = p;
    p += rdlength;
    if (type != ns_t_srv || rdlength < 7) continue;
    DnsSrvAnswer a;
    a.priority = get16(data);
    a.weight = get16(data + 2);
    a.port = get16(data + 4);
    a.ttl = ttl;
    char target[NS_MAXDNAME];
    if (dn_expand(message, end, data + 6, target, sizeof target) < 0) continue;
    // dn_expand writes the root as "" and other names without the final
    // dot; keep them absolute, as DNS tools show them.
    a.target = target;
    a.target += ".";
    answers.push_back(std::move(a));
  }
  return true;
}

DnsSrvResult ResolverSrvQuerier::query(const std::string& name) {
  DnsSrvResult result;
  struct __res_state state;
  std::memset(&state, 0, sizeof state);
  if (res_ninit(&state) != 0) {
    result.status = NO_RECOVERY;
    result.message = "The resolver could not be initialised.";
    return result;
  }
  if (!server_.empty()) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_);
    if (inet_pton(AF_INET, server_.c_str(), &address.sin_addr) != 1) {
      res_nclose(&state);
      result.status = NO_RECOVERY;
      result.message = "The DNS server address is not an IPv4 address.";
      return result;
    }
    state.nsaddr_list[0] = address;
    state.nscount = 1;
    state.retry = 1;
    state.retrans = 2;
  }
  unsigned char answer[65536];
  int length = res_nquery(&state, name.c_str(), ns_c_in, ns_t_srv, answer, sizeof answer);
  if (length < 0) {
    result.status = state.res_h_errno != 0 ? state.res_h_errno : NO_RECOVERY;
    result.message = herror_text(result.status);
    res_nclose(&state);
    return result;
  }
  res_nclose(&state);
  if (!parse_srv_answer(answer, length, result.answers)) {
    result.status = NO_RECOVERY;
    result.message = "The DNS answer could not be read.";
    result.answers.clear();
    return result;
  }
  result.message = "The query succeeded.";
  return result;
}

std::shared_ptr<SrvQuerier> srv_querier() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_querier) g_querier = std::make_shared<ResolverSrvQuerier>();
  return g_querier;
}

void set_srv_querier(std::shared_ptr<SrvQuerier> querier) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_querier = std::move(querier);
}

}  // namespace quillon::platform
