#pragma once

// Audio capture and playout of one call over PulseAudio (PipeWire desktops
// serve the same protocol). Blocking, one 16-bit frame per call (mono unless
// the format says two channels): the caller's thread sets the pace. The server comes from PULSE_SERVER or
// the user's default.

#include <cstddef>
#include <cstdint>
#include <string>

struct pa_simple;

namespace quillon::platform {

struct AudioStreamFormat {
  uint32_t sample_rate = 8000;
  size_t frame_samples = 160;  // per channel
  uint32_t channels = 1;        // 1 or 2 (interleaved)
};

class AudioCapture {
 public:
  AudioCapture() = default;
  ~AudioCapture();
  AudioCapture(const AudioCapture&) = delete;
  AudioCapture& operator=(const AudioCapture&) = delete;

  // `device` is a source name; empty for the default source.
  bool open(const std::string& device, const AudioStreamFormat& format, std::string& error);
  // Blocks until one whole frame of frame_samples samples is captured.
  bool read_frame(int16_t* samples, std::string& error);
  void close();
  bool is_open() const { return stream_ != nullptr; }

 private:
  pa_simple* stream_ = nullptr;
  AudioStreamFormat format_;
};

class AudioPlayout {
 public:
  AudioPlayout() = default;
  ~AudioPlayout();
  AudioPlayout(const AudioPlayout&) = delete;
  AudioPlayout& operator=(const AudioPlayout&) = delete;

  // `device` is a sink name; empty for the default sink.
  bool open(const std::string& device, const AudioStreamFormat& format, std::string& error);
  // Queues one frame; blocks while the device's buffer is full.
  bool write_frame(const int16_t* samples, size_t count, std::string& error);
  // Waits until everything written has been played.
  bool drain(std::string& error);
  void close();
  bool is_open() const { return stream_ != nullptr; }

 private:
  pa_simple* stream_ = nullptr;
  AudioStreamFormat format_;
};

}  // namespace quillon::platform
