/*
 * Builds a short text that changes when the machine's way to the internet changes. A UDP socket
 * connected to a public address shows which local address the system would use, for IPv4 and then
 * IPv6. The adapters holding those addresses are looked up by name, and their default gateways,
 * read from the kernel's routing table over netlink, are added. Errors are not reported: a part
 * that cannot be read is simply left out of the text.
 */
#include "engine/core/network_path.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "sip/transport/udp_socket.h"

namespace quillon::engine {
namespace {

// Public resolvers; the probe only connects a UDP socket, nothing is sent.
constexpr const char* kProbeV4 = "8.8.8.8";
constexpr const char* kProbeV6 = "2001:4860:4860::8888";

std::string numeric(const sockaddr* address) {
  if (address == nullptr) return {};
  // Any family but IPv6 is sized as IPv4, so callers pass only these two.
  const socklen_t length = address->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  char host[NI_MAXHOST];
  if (::getnameinfo(address, length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0) return {};
  return host;
}

// NLMSG_OK compares the header's unsigned length with a signed count.
bool message_fits(const nlmsghdr* h, int remaining) {
  // The order matters: nlmsg_len may be read only once a whole header is known to remain. The
  // lower bound keeps a length of 0 from holding the walk in place.
  return remaining >= static_cast<int>(sizeof(nlmsghdr)) && h->nlmsg_len >= sizeof(nlmsghdr) &&
         h->nlmsg_len <= static_cast<unsigned>(remaining);
}

void dump_routes(int family, std::vector<AdapterGateway>& out) {
  const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) return;
  struct {
    nlmsghdr header;
    rtmsg message;
  } request{};
  request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
  request.header.nlmsg_type = RTM_GETROUTE;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.header.nlmsg_seq = 1;
  request.message.rtm_family = static_cast<unsigned char>(family);
  if (::send(fd, &request, request.header.nlmsg_len, 0) < 0) {
    ::close(fd);
    return;
  }
  std::vector<char> buffer(32768);
  bool done = false;
  // The kernel splits a dump over several reads, each with many messages, until NLMSG_DONE;
  // leaving after the first read would lose routes.
  while (!done) {
    const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (n <= 0) break;
    int remaining = static_cast<int>(n);
    for (nlmsghdr* h = reinterpret_cast<nlmsghdr*>(buffer.data()); message_fits(h, remaining);
         h = NLMSG_NEXT(h, remaining)) {
      if (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR) {
        done = true;
        break;
      }
      if (h->nlmsg_type != RTM_NEWROUTE) continue;
      const rtmsg* route = static_cast<const rtmsg*>(NLMSG_DATA(h));
      // A destination prefix of length 0 marks a default route; unreachable and blackhole routes
      // are not unicast and drop out here.
      if (route->rtm_dst_len != 0 || route->rtm_type != RTN_UNICAST) continue;
      int length = static_cast<int>(RTM_PAYLOAD(h));
      int oif = 0;
      std::string gateway;
      // The interface and the gateway are separate attributes, so both are collected before the
      // route is judged.
      for (const rtattr* a = RTM_RTA(route); RTA_OK(a, length); a = RTA_NEXT(a, length)) {
        if (a->rta_type == RTA_OIF) {
          std::memcpy(&oif, RTA_DATA(a), sizeof oif);
        } else if (a->rta_type == RTA_GATEWAY) {
          char text[INET6_ADDRSTRLEN] = {};
          if (::inet_ntop(family, RTA_DATA(a), text, sizeof text) != nullptr) gateway = text;
        }
      }
      char name[IF_NAMESIZE] = {};
      // A default route without a gateway, such as one straight into a tunnel, adds nothing.
      if (oif > 0 && !gateway.empty() && ::if_indextoname(static_cast<unsigned>(oif), name) != nullptr) {
        out.push_back({name, gateway});
      }
    }
  }
  ::close(fd);
}

}  // namespace

std::vector<Adapter> list_up_adapters() {
  std::vector<Adapter> adapters;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return adapters;
  for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    // An interface may be listed without an address, so the pointer is tested before its family is
    // read.
    if ((i->ifa_flags & IFF_UP) == 0 || (i->ifa_flags & IFF_RUNNING) == 0 || i->ifa_addr == nullptr) continue;
    if (i->ifa_addr->sa_family != AF_INET && i->ifa_addr->sa_family != AF_INET6) continue;
    const std::string address = numeric(i->ifa_addr);
    if (address.empty()) continue;
    // getifaddrs gives one entry per address: an adapter with an IPv4 and an IPv6 address comes
    // twice and is merged under its name.
    auto it = std::find_if(adapters.begin(), adapters.end(), [&](const Adapter& a) { return a.name == i->ifa_name; });
    if (it == adapters.end()) {
      adapters.push_back({i->ifa_name, {}});
      it = std::prev(adapters.end());
    }
    it->addresses.push_back(address);
  }
  ::freeifaddrs(list);
  return adapters;
}

std::vector<AdapterGateway> list_default_gateways() {
  std::vector<AdapterGateway> out;
  dump_routes(AF_INET, out);
  dump_routes(AF_INET6, out);
  return out;
}

std::string network_path_signature() {
  std::string text;
  std::vector<std::string> locals;
  for (const char* probe : {kProbeV4, kProbeV6}) {
    sip::UdpSocket socket;
    std::string error;
    // With no route for a family the connect fails, and that family adds nothing.
    if (socket.open(probe, 53, 0, error) && !socket.local_address.empty()) {
      text += socket.local_address + "|";
      locals.push_back(socket.local_address);
    }
  }
  // Without a local address no adapter can match, so the route dump is spared and the text is
  // empty.
  if (locals.empty()) return text;
  const std::vector<AdapterGateway> gateways = list_default_gateways();
  std::vector<std::string> entries;
  for (const Adapter& adapter : list_up_adapters()) {
    // Addresses are compared as text, so both sides need the same numeric spelling.
    const bool carries = std::any_of(adapter.addresses.begin(), adapter.addresses.end(), [&](const std::string& a) {
      return std::find(locals.begin(), locals.end(), a) != locals.end();
    });
    if (!carries) continue;
    for (const AdapterGateway& g : gateways) {
      if (g.adapter == adapter.name) entries.push_back(adapter.name + ":" + g.gateway);
    }
  }
  std::sort(entries.begin(), entries.end());
  for (const std::string& e : entries) text += e + "|";
  return text;
}

}  // namespace quillon::engine
