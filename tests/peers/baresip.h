#pragma once

// baresip on 127.0.0.1 as a call peer: a sine source and a bridge player (no
// sound card), auto-answer, and ctrl_tcp for dialling and hanging up.

#include <chrono>
#include <string>

#include "tests/peers/peer_process.h"

namespace quillon::testing {

struct BaresipConfig {
  std::string user = "bob";
  std::string password = "bobpw";
  // The registrar and proxy (kamailio) on 127.0.0.1; 0 registers nowhere.
  int registrar_port = 0;
  bool auto_answer = true;
};

class Baresip {
 public:
  explicit Baresip(BaresipConfig config);
  ~Baresip() { stop(); }

  // Starts baresip and waits until it is ready (and registered, with a
  // registrar). False with `error` and the log.
  bool start(std::string& error, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  void stop();
  // One ctrl_tcp command ("dial", "hangup", ...); false when it could not
  // be delivered.
  bool command(const std::string& name, const std::string& params, std::string& error);
  std::string log_text() const { return read_text(dir_.path() / "baresip.log"); }
  int sip_port() const { return sip_port_; }

 private:
  BaresipConfig config_;
  TempDir dir_{"quillon-baresip"};
  PeerProcess process_;
  int sip_port_ = 0;
  int ctrl_port_ = 0;
  int rtp_base_ = 0;
};

}  // namespace quillon::testing
