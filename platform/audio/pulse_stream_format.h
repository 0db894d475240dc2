#pragma once

// The sample format and buffer sizes every call stream asks the sound
// server for. Private to this folder.

#include <pulse/def.h>
#include <pulse/sample.h>

#include "platform/audio/audio_device.h"

namespace quillon::platform {

inline bool valid_stream_format(const AudioStreamFormat& format) {
  return format.sample_rate >= 8000 && format.sample_rate <= 48000 && format.frame_samples > 0 &&
         format.frame_samples <= 4800 && (format.channels == 1 || format.channels == 2);
}

inline pa_sample_spec stream_sample_spec(const AudioStreamFormat& format) {
  pa_sample_spec spec;
  spec.format = PA_SAMPLE_S16LE;
  spec.rate = format.sample_rate;
  spec.channels = static_cast<uint8_t>(format.channels);
  return spec;
}

inline pa_buffer_attr stream_buffer_attr(const AudioStreamFormat& format) {
  const uint32_t frame_bytes = static_cast<uint32_t>(format.frame_samples * 2 * format.channels);
  pa_buffer_attr attr;
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.prebuf = static_cast<uint32_t>(-1);
  attr.minreq = static_cast<uint32_t>(-1);
  // A few frames of latency, as a call needs, instead of the server's seconds.
  attr.tlength = frame_bytes * 4;
  attr.fragsize = frame_bytes;
  return attr;
}

}  // namespace quillon::platform
