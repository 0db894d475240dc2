#include "tests/peers/coturn.h"

namespace quillon::testing {

bool Coturn::start(std::string& error, std::chrono::milliseconds timeout) {
  if (find_program("turnserver").empty()) {
    error = "coturn is not installed";
    return false;
  }
  port_ = free_port();
  const std::string dir = dir_.path().string();
  if (!process_.start({"turnserver", "-n", "--listening-ip", "127.0.0.1", "--listening-port", std::to_string(port_),
                       "--stun-only", "--no-cli", "--no-tls", "--no-dtls", "--relay-threads", "1", "--simple-log",
                       "--log-file", dir + "/turn.log", "--pidfile", dir + "/turn.pid", "--userdb", dir + "/turndb"},
                      dir_.path() / "stdout.log", error)) {
    return false;
  }
  if (!wait_for_udp_port(port_, timeout)) {
    error = "coturn did not listen: " + log_text();
    stop();
    return false;
  }
  return true;
}

}  // namespace quillon::testing
