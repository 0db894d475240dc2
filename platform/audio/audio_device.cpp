/*
 * Moves 16-bit frames through a blocking PulseAudio stream, recording in AudioCapture and playing
 * in AudioPlayout. Both open methods drop an earlier stream and go through open_stream, which
 * checks the format and words the error. stream_ is the whole open state: while it is null,
 * reading, writing and draining fail with a message. There is no lock here, so callers must keep
 * close and open from running during another call on the same object.
 */
#include "platform/audio/audio_device.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include "platform/audio/audio_endpoints.h"
#include "platform/audio/pulse_stream_format.h"

namespace quillon::platform {
namespace {

constexpr const char* kApplication = "Pellidor";

pa_simple* open_stream(pa_stream_direction_t direction, const std::string& device,
                       const AudioStreamFormat& format, std::string& error) {
  if (!valid_stream_format(format)) {
    error = "Unsupported audio format.";
    return nullptr;
  }
  const pa_sample_spec spec = stream_sample_spec(format);
  const pa_buffer_attr attr = stream_buffer_attr(format);
  int code = 0;
  // Counted before the attempt, so a connection the server refuses counts too, while an
  // unsupported format does not.
  count_sound_server_connection();
  pa_simple* stream =
      pa_simple_new(nullptr, kApplication, direction, device.empty() ? nullptr : device.c_str(),
                    direction == PA_STREAM_RECORD ? "call capture" : "call playout", &spec, nullptr, &attr, &code);
  if (stream == nullptr) {
    error = std::string(direction == PA_STREAM_RECORD ? "Unable to open the audio capture device: "
                                                      : "Unable to open the audio playout device: ") +
            pa_strerror(code);
  }
  return stream;
}

}  // namespace

AudioCapture::~AudioCapture() { close(); }

bool AudioCapture::open(const std::string& device, const AudioStreamFormat& format, std::string& error) {
  close();
  stream_ = open_stream(PA_STREAM_RECORD, device, format, error);
  // Kept even when opening failed; it is not used then, because read_frame checks stream_ first.
  format_ = format;
  return stream_ != nullptr;
}

bool AudioCapture::read_frame(int16_t* samples, std::string& error) {
  if (stream_ == nullptr || samples == nullptr) {
    error = "Audio capture is not open.";
    return false;
  }
  int code = 0;
  // The size is in bytes, two for each sample: 160 samples on one channel make 320 bytes, on two
  // channels 640. The caller's buffer must have room for frame_samples times channels samples. A
  // failed read leaves the stream open until close.
  if (pa_simple_read(stream_, samples, format_.frame_samples * 2 * format_.channels, &code) < 0) {
    error = std::string("Audio capture failed: ") + pa_strerror(code);
    return false;
  }
  return true;
}

void AudioCapture::close() {
  if (stream_ != nullptr) pa_simple_free(stream_);
  stream_ = nullptr;
}

AudioPlayout::~AudioPlayout() { close(); }

bool AudioPlayout::open(const std::string& device, const AudioStreamFormat& format, std::string& error) {
  close();
  stream_ = open_stream(PA_STREAM_PLAYBACK, device, format, error);
  format_ = format;
  return stream_ != nullptr;
}

bool AudioPlayout::write_frame(const int16_t* samples, size_t count, std::string& error) {
  if (stream_ == nullptr || samples == nullptr) {
    error = "Audio playout is not open.";
    return false;
  }
  // count covers all channels together: with 160 samples per channel and two channels it must be
  // 320.
  if (count != format_.frame_samples * format_.channels) {
    error = "Audio frame size does not match the playout format.";
    return false;
  }
  int code = 0;
  if (pa_simple_write(stream_, samples, count * 2, &code) < 0) {
    error = std::string("Audio playout failed: ") + pa_strerror(code);
    return false;
  }
  return true;
}

bool AudioPlayout::drain(std::string& error) {
  if (stream_ == nullptr) {
    error = "Audio playout is not open.";
    return false;
  }
  int code = 0;
  if (pa_simple_drain(stream_, &code) < 0) {
    error = std::string("Audio playout failed: ") + pa_strerror(code);
    return false;
  }
  return true;
}

void AudioPlayout::close() {
  // Freeing does not wait for queued sound; call drain first if the end must be heard.
  if (stream_ != nullptr) pa_simple_free(stream_);
  stream_ = nullptr;
}

}  // namespace quillon::platform
