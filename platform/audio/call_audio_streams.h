#pragma once

// Capture and playout of one call on one sound-server connection, for a
// caller that keeps its own pace and must never wait on the server. The
// connection has no thread of its own: each tick the caller takes what the
// server sent (captured samples into a ring of whole frames, room for
// playout), then sends what it wrote and queued, all in one go. Between ticks
// nothing of ours wakes for the call's sound. One thread at a time uses an
// object: the one that opens it until it hands it on (a thread start), then
// that one.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/audio/audio_device.h"

namespace quillon::platform {

// How many times a call's playout stream ran dry at the server, over every
// call of this process (the benchmarks count them).
uint64_t playout_underruns();

class CallAudioStreams {
 public:
  CallAudioStreams();
  ~CallAudioStreams();
  CallAudioStreams(const CallAudioStreams&) = delete;
  CallAudioStreams& operator=(const CallAudioStreams&) = delete;

  // Connects once and opens the playout stream on `sink` (empty: the
  // default) and then the capture stream on `source`. On failure `error`
  // names the stream that failed; the streams opened before stay open.
  bool open_playout(const std::string& sink, const AudioStreamFormat& format, std::string& error);
  bool open_capture(const std::string& source, const AudioStreamFormat& format, std::string& error);

  // Takes what the server sent (captured samples, room for playout) in one
  // round, without waiting; what that queues for the server goes with the
  // next send().
  void receive();
  // Sends what was written or queued and takes the answers, without waiting.
  void send();
  // receive() then send().
  void service();
  // Copies the oldest whole captured frame out; false when none is waiting.
  bool take_captured(int16_t* samples);
  // Whether the server has room for one more playout frame.
  bool playout_room();
  // Writes one frame, sent with the next send(); false when it is refused or
  // the stream failed.
  bool write_playout(const int16_t* samples, size_t count, std::string& error);
  // A stream the server ended or failed since it opened.
  bool capture_failed() const;
  bool playout_failed() const;

  bool capture_open() const;
  bool playout_open() const;
  void close();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace quillon::platform
