#pragma once

// The impaired network between the two ends of a call: a UDP relay on two
// loopback addresses of its own, put in the media path by the registrar
// rewriting each SDP (the caller's to kCallerFace, the callee's to
// kCalleeFace, the ports to port() and port() + 1). Each end sends to the
// other's face and receives from it, so both see the addresses they were
// told. RTP is dropped and delayed by a plan drawn from a seed, one stream
// of draws per direction, decided per packet in arrival order, so that two
// pairings run with the same seed meet the same network; RTCP passes as it
// came.

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace quillon::bench {

constexpr const char* kCallerFace = "127.0.0.3";
constexpr const char* kCalleeFace = "127.0.0.4";

struct Impairment {
  std::string name;
  double loss = 0;        // each packet alone
  double burst_loss = 0;  // share lost in runs of 3 to 5
  int jitter_ms = 0;      // delay of jitter ± jitter, so packets overtake each other
};

struct RelayCounts {
  uint64_t rtp = 0, dropped = 0, reordered = 0, rtcp = 0;
};

class ImpairingRelay {
 public:
  ImpairingRelay() = default;
  ~ImpairingRelay() { stop(); }
  ImpairingRelay(const ImpairingRelay&) = delete;
  ImpairingRelay& operator=(const ImpairingRelay&) = delete;

  bool start(const Impairment& impairment, uint32_t seed, std::string& error);
  void stop();
  int port() const { return port_; }
  // [0] caller to callee, [1] callee to caller; read after stop().
  const RelayCounts& counts(int direction) const { return counts_[direction]; }

 private:
  void run();

  Impairment impairment_;
  uint32_t seed_ = 0;
  int port_ = 0;
  // [face][0 RTP, 1 RTCP]; face 0 stands for the caller, 1 for the callee.
  int fd_[2][2] = {{-1, -1}, {-1, -1}};
  std::atomic<bool> running_{false};
  std::thread thread_;
  RelayCounts counts_[2];
};

}  // namespace quillon::bench
