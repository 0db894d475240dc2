#pragma once

// What the media session tests share: a private PulseAudio daemon for the
// whole test program, the media log captured in memory, and records filled
// the way the call code fills them.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engines/media/audio_device/media_log_lines.h"
#include "engines/media/session/qv_owned_media.h"
#include "platform/audio/audio_device.h"
#include "tests/peers/pulseaudio.h"

namespace quillon::media::testing {

// The media log, kept for assertions.
using LogCapture = LogLines;

// One daemon for every test of the program.
class PulseEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(daemon().start(error)) << error;
  }
  void TearDown() override { daemon().stop(); }
  static quillon::testing::PulseDaemon& daemon() {
    static quillon::testing::PulseDaemon d;
    return d;
  }
};

inline qv_owned_media_reserve_config reserve_record(int32_t call_id, uint32_t kind = 0, uint32_t mux = 0) {
  qv_owned_media_reserve_config c{};
  c.size = 20;
  c.call_id = call_id;
  c.kind = kind;
  c.address_family = 4;
  c.rtcp_mux = mux;
  return c;
}

inline qv_owned_media_activate_config activate_record(const char* address, uint16_t rtp, uint16_t rtcp,
                                                      uint32_t codec = 0, uint8_t payload_type = 0) {
  qv_owned_media_activate_config c{};
  c.size = sizeof(c);
  c.remote_address = address;
  c.remote_rtp_port = rtp;
  c.remote_rtcp_port = rtcp;
  c.send_payload_type = payload_type;
  c.receive_payload_type = payload_type;
  c.clock_rate = 8000;
  c.direction = 0;
  c.audio_codec = codec;
  c.telephone_event_payload_type = 101;
  c.srtp_suite = -1;
  c.amr_mode = -1;
  c.frame_duration_ms = 0;
  c.amr_octet_aligned = 1;
  return c;
}

// Records `frames` frames from a source (a sink's monitor) on a thread.
class MonitorRecorder {
 public:
  MonitorRecorder(const std::string& source, uint32_t rate, size_t frames) {
    std::string error;
    open_ = capture_.open(source, {rate, rate / 50}, error);
    if (!open_) return;
    thread_ = std::thread([this, rate, frames] {
      std::vector<int16_t> frame(rate / 50);
      std::string read_error;
      for (size_t i = 0; i < frames && capture_.read_frame(frame.data(), read_error); ++i) {
        std::lock_guard<std::mutex> lock(mutex_);
        heard_.insert(heard_.end(), frame.begin(), frame.end());
      }
    });
  }
  ~MonitorRecorder() { join(); }
  bool open() const { return open_; }
  void join() {
    if (thread_.joinable()) thread_.join();
  }
  std::vector<int16_t> heard() {
    std::lock_guard<std::mutex> lock(mutex_);
    return heard_;
  }

 private:
  platform::AudioCapture capture_;
  bool open_ = false;
  std::mutex mutex_;
  std::vector<int16_t> heard_;
  std::thread thread_;
};

// The best share of `hz` over windows of `window` samples.
double best_tone_share(const std::vector<int16_t>& x, double rate, double hz, size_t window);

template <typename Predicate>
bool wait_until(Predicate done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace quillon::media::testing
