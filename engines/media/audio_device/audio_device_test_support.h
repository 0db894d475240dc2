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
#include "engines/media/transport/owned_media_log.h"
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

class LogLines {
 public:
  LogLines() { set_owned_media_log_callback(&LogLines::take, this); }
  ~LogLines() { set_owned_media_log_callback(nullptr, nullptr); }
  size_t count(const std::string& part) {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<size_t>(std::count_if(lines_.begin(), lines_.end(),
                                             [&](const std::string& l) { return l.find(part) != std::string::npos; }));
  }
  std::string text() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string all;
    for (const auto& l : lines_) all += l + "\n";
    return all;
  }

 private:
  static void take(int, const char* text, void* user) {
    auto* self = static_cast<LogLines*>(user);
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->lines_.emplace_back(text);
  }
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

template <typename Predicate>
bool eventually(Predicate done, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace quillon::media::testing
