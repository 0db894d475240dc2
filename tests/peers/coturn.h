#pragma once

// coturn as a plain STUN server on 127.0.0.1 (no TURN, no TLS), on a free
// port, stopped by its process id.

#include <chrono>
#include <cstdint>
#include <string>

#include "tests/peers/peer_process.h"

namespace quillon::testing {

class Coturn {
 public:
  bool start(std::string& error, std::chrono::milliseconds timeout = std::chrono::seconds(60));
  void stop() { process_.stop(); }
  uint16_t port() const { return static_cast<uint16_t>(port_); }
  std::string log_text() const { return read_text(dir_.path() / "stdout.log"); }

 private:
  TempDir dir_{"quillon-coturn"};
  PeerProcess process_;
  int port_ = 0;
};

}  // namespace quillon::testing
