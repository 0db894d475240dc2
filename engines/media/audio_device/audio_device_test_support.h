#pragma once

// What the audio device tests share: the program's PulseAudio daemon, a pump
// clock the test advances, and the media log kept in memory.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engines/media/audio_device/windows_audio_device.h"
#include "engines/media/audio_device/media_log_lines.h"
#include "tests/peers/pulseaudio.h"

namespace quillon::media::testing {

quillon::testing::PulseDaemon& pulse();

// Ticks happen when the test moves the time.
class ManualPumpClock final : public WindowsAudioPumpClock {
 public:
  uint64_t now_ns() override { return now_.load(); }
  void sleep_until_ns(uint64_t deadline_ns) override {
    std::unique_lock<std::mutex> lock(mutex_);
    parked_at_ = deadline_ns;
    parked_.notify_all();
    wake_.wait_for(lock, std::chrono::milliseconds(2), [&] { return now_.load() >= deadline_ns; });
  }
  // Moves the time in steps and waits each time until the pump has done the
  // ticks that fell due and is waiting for a later deadline.
  void advance(uint64_t total_ns, uint64_t step_ns) {
    for (uint64_t done = 0; done < total_ns; done += step_ns) {
      now_ += step_ns;
      wake_.notify_all();
      settle();
    }
  }
  // Before a new pump starts: forget where the last one parked.
  void forget_pump() {
    std::lock_guard<std::mutex> lock(mutex_);
    parked_at_ = 0;
  }
  void settle() {
    std::unique_lock<std::mutex> lock(mutex_);
    parked_.wait_for(lock, std::chrono::seconds(30), [&] { return parked_at_ > now_.load(); });
  }

 private:
  std::atomic<uint64_t> now_{1'000'000'000};
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable parked_;
  uint64_t parked_at_ = 0;
};

template <typename Predicate>
bool eventually(Predicate done, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace quillon::media::testing
