#pragma once

// Records one call into a two-channel 16-bit PCM WAV file: left the local
// side (captured frames), right the far side (played frames). The audio
// threads only append to memory; a writer thread moves the samples to the
// file every 200 ms.
//
// Both channels are kept on one time line: a channel that falls more than two
// frames behind the other (the far end during prefetch, re-buffering or hold,
// or a capture that stopped) is filled with silence up to the other, so the
// channels never drift apart and neither queue grows while the other side is
// silent.

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quillon::media {

class OwnedWavRecorder {
 public:
  OwnedWavRecorder() = default;
  ~OwnedWavRecorder();
  OwnedWavRecorder(const OwnedWavRecorder&) = delete;
  OwnedWavRecorder& operator=(const OwnedWavRecorder&) = delete;

  // Finishes any recording in progress, then creates `path`. False with
  // "Unable to create the recording file." when it cannot be created.
  bool start(const std::string& path, int32_t sample_rate, std::string& error);
  // Flushes, finalises the header and closes the file. False when a write to
  // the file failed at any point (the file then holds what was written
  // before, and error() says so). Nothing to do: true.
  bool stop();
  void append_left_channel(const int16_t* samples, size_t count);
  void append_right_channel(const int16_t* samples, size_t count);
  // False once stopped, and as soon as a write failed.
  bool is_recording() const;
  // The write failure of the current or last recording, "" when none.
  std::string error() const;

  // A capture tap for the audio session: `user` is the recorder.
  static void capture_tap(void* user, const int16_t* samples, size_t count);

 private:
  void append(bool left, const int16_t* samples, size_t count);
  void pad_locked(bool left, uint64_t to_total);
  void run_writer();
  // False when the file refused data.
  bool write_pending(bool flush);
  void fail_locked();

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<int16_t> left_;
  std::vector<int16_t> right_;
  std::FILE* file_ = nullptr;
  int32_t sample_rate_ = 8000;
  uint64_t data_bytes_ = 0;
  bool recording_ = false;
  std::thread writer_;
  // Samples appended or padded per channel since start: the time line.
  uint64_t left_total_ = 0;
  uint64_t right_total_ = 0;
  // Set when a channel was filled with silence: its next frame lines up
  // exactly, whatever the slack.
  bool left_gap_ = false;
  bool right_gap_ = false;
  bool failed_ = false;
};

}  // namespace quillon::media
