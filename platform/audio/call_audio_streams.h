#pragma once

// Capture and playout of one call on one sound-server connection, for a
// caller that keeps its own pace and must never wait on the server. The
// server's own thread puts captured samples into a ring that the caller takes
// whole frames from without a lock; a frame for playout is handed over the
// same way and written by the server's thread when it next wakes for the
// call (at once when no capture is open). No thread of ours waits per frame.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/audio/audio_device.h"

namespace quillon::platform {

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

  // Copies the oldest whole captured frame out; false when none is waiting.
  bool take_captured(int16_t* samples);
  // Whether the server has room for one more playout frame. A frame handed
  // over and not yet written is not counted: the next write sends both.
  bool playout_room();
  // Writes one frame; false when it is refused or the stream failed.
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
