#pragma once

// UDP datagrams on loopback with a source address and port of the test's
// choosing (a raw socket; needs CAP_NET_RAW): a peer's address forged, as an
// attacker off the path could.

#include <cstdint>
#include <string>

namespace quillon::testing {

class ForgedUdp {
 public:
  ForgedUdp();
  ~ForgedUdp();
  ForgedUdp(const ForgedUdp&) = delete;
  ForgedUdp& operator=(const ForgedUdp&) = delete;

  // False when raw sockets are not allowed here.
  bool usable() const { return fd_ >= 0; }
  // One datagram from 127.0.0.1:`from_port` to 127.0.0.1:`to_port`.
  bool send(uint16_t from_port, uint16_t to_port, const std::string& payload);

 private:
  int fd_ = -1;
};

}  // namespace quillon::testing
