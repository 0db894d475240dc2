#include "tests/peers/forged_udp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace quillon::testing {

ForgedUdp::ForgedUdp() { fd_ = ::socket(AF_INET, SOCK_RAW, IPPROTO_RAW); }

ForgedUdp::~ForgedUdp() {
  if (fd_ >= 0) ::close(fd_);
}

bool ForgedUdp::send(uint16_t from_port, uint16_t to_port, const std::string& payload) {
  if (fd_ < 0 || payload.size() > 65000) return false;
  std::vector<uint8_t> packet(sizeof(iphdr) + sizeof(udphdr) + payload.size());
  iphdr ip{};
  ip.version = 4;
  ip.ihl = 5;
  ip.ttl = 64;
  ip.protocol = IPPROTO_UDP;
  ip.tot_len = htons(static_cast<uint16_t>(packet.size()));
  ip.saddr = htonl(INADDR_LOOPBACK);
  ip.daddr = htonl(INADDR_LOOPBACK);  // the kernel fills in the id and checksum
  udphdr udp{};
  udp.source = htons(from_port);
  udp.dest = htons(to_port);
  udp.len = htons(static_cast<uint16_t>(sizeof(udphdr) + payload.size()));
  udp.check = 0;  // none: optional over IPv4
  std::memcpy(packet.data(), &ip, sizeof ip);
  std::memcpy(packet.data() + sizeof ip, &udp, sizeof udp);
  std::memcpy(packet.data() + sizeof ip + sizeof udp, payload.data(), payload.size());
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return ::sendto(fd_, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
         static_cast<ssize_t>(packet.size());
}

}  // namespace quillon::testing
