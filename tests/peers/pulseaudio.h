#pragma once

// A private PulseAudio daemon as the sound card of a test: two null sinks
// ("sink_a", the default, and "sink_b"; their tone sinks "tone_a" and
// "tone_b" also exist) and two sine sources ("sine_a" at 440 Hz, the
// default, and "sine_b" at 660 Hz), reached through PULSE_SERVER, which
// start() sets for this process and stop() clears.

#include <chrono>
#include <string>
#include <utility>

#include "tests/peers/peer_process.h"

namespace quillon::testing {

class PulseDaemon {
 public:
  PulseDaemon() = default;
  // A daemon with these modules in place of the sinks and sources above
  // (lines of its start-up script after the native protocol's).
  explicit PulseDaemon(std::string modules) : modules_(std::move(modules)) {}
  ~PulseDaemon();
  bool start(std::string& error, std::chrono::milliseconds timeout = std::chrono::seconds(60));
  void stop();
  std::string log_text() const { return read_text(dir_.path() / "pa.log"); }
  // Loads a module at run time with pactl (unload_sink and friends in tests).
  bool pactl(const std::string& arguments, std::string& error);

 private:
  TempDir dir_{"quillon-pulse"};
  PeerProcess daemon_;
  PeerProcess listeners_[2];
  std::string modules_;
  bool started_ = false;
};

}  // namespace quillon::testing
