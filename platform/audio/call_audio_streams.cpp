#include "platform/audio/call_audio_streams.h"

#include <pulse/error.h>
#include <pulse/thread-mainloop.h>
#include <pulse/context.h>
#include <pulse/stream.h>

#include <algorithm>
#include <vector>

#include "platform/audio/audio_endpoints.h"
#include "platform/audio/pulse_stream_format.h"

namespace quillon::platform {
namespace {

constexpr const char* kApplication = "Pellidor";
// Captured frames that may wait for the caller; more are lost, as they would
// be with no buffer queued at a driver.
constexpr size_t kRingFrames = 6;
// Nothing reads the streams' timing, so none is asked of the server.
constexpr pa_stream_flags_t kStreamFlags = PA_STREAM_ADJUST_LATENCY;

}  // namespace

struct CallAudioStreams::Impl {
  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  pa_stream* capture = nullptr;
  pa_stream* playout = nullptr;
  size_t capture_values = 0;  // samples of all channels in one frame
  size_t playout_values = 0;

  // Written only by the server's thread, read only by the caller.
  std::vector<int16_t> ring;
  std::atomic<uint64_t> ring_written{0};
  std::atomic<uint64_t> ring_read{0};
  std::atomic<bool> capture_failed{false};
  std::atomic<bool> playout_failed{false};
  // The playout stream's writable bytes as the library counts them: set by
  // its write callback, less each frame written, both under the loop's lock.
  std::atomic<int64_t> playout_writable{0};
  // One playout frame handed over while capture is open. The server's
  // thread writes it when it wakes anyway (a captured frame, the server
  // asking for more), so a frame costs it no wake-up of its own; a frame
  // still there at the caller's next write goes out with that one. Filled
  // only by the caller; emptied only under the loop's lock.
  std::vector<int16_t> playout_slot;
  std::atomic<bool> playout_slot_full{false};

  static void on_context_state(pa_context*, void* user) {
    pa_threaded_mainloop_signal(static_cast<Impl*>(user)->loop, 0);
  }

  static void on_stream_state(pa_stream* stream, void* user) {
    auto* self = static_cast<Impl*>(user);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
      (stream == self->capture ? self->capture_failed : self->playout_failed).store(true);
    }
    pa_threaded_mainloop_signal(self->loop, 0);
  }

  static void on_write(pa_stream*, size_t writable, void* user) {
    auto* self = static_cast<Impl*>(user);
    self->playout_writable.store(static_cast<int64_t>(writable));
    self->send_playout(false);
  }

  // Writes the frame handed over when the server has room for it (or
  // regardless, when `always`). Under the loop's lock.
  void send_playout(bool always) {
    if (playout == nullptr || !playout_slot_full.load(std::memory_order_acquire)) return;
    const int64_t bytes = static_cast<int64_t>(playout_slot.size() * 2);
    if ((!always && playout_writable.load() < bytes) || playout_failed.load()) return;
    if (pa_stream_write(playout, playout_slot.data(), static_cast<size_t>(bytes), nullptr, 0, PA_SEEK_RELATIVE) < 0) {
      playout_failed = true;
    } else {
      playout_writable -= bytes;
    }
    playout_slot_full.store(false, std::memory_order_release);
  }

  static void on_read(pa_stream* stream, size_t readable, void* user) {
    auto* self = static_cast<Impl*>(user);
    const void* data = nullptr;
    size_t bytes = 0;
    // Peeked until what the library reported is taken: each call into it
    // costs a system call (a fork check), so no extra peek finds it empty.
    while (readable > 0) {
      if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
      if (data != nullptr) self->push(static_cast<const int16_t*>(data), bytes / 2);
      pa_stream_drop(stream);
      readable -= std::min(readable, bytes);
    }
    self->send_playout(false);
  }

  void push(const int16_t* samples, size_t count) {
    const uint64_t written = ring_written.load(std::memory_order_relaxed);
    const uint64_t read = ring_read.load(std::memory_order_acquire);
    // What does not fit is lost, the newest first, as frames are at a
    // driver with no buffer queued.
    const size_t kept = std::min<size_t>(count, ring.size() - (written - read));
    const size_t at = static_cast<size_t>(written % ring.size());
    const size_t first = std::min(kept, ring.size() - at);
    std::copy(samples, samples + first, ring.begin() + static_cast<std::ptrdiff_t>(at));
    std::copy(samples + first, samples + kept, ring.begin());
    ring_written.store(written + kept, std::memory_order_release);
  }

  bool connect(std::string& error) {
    if (context != nullptr) {
      pa_threaded_mainloop_lock(loop);
      const bool ready = pa_context_get_state(context) == PA_CONTEXT_READY;
      pa_threaded_mainloop_unlock(loop);
      if (ready) return true;
      error = "The sound server connection was lost.";
      return false;
    }
    count_sound_server_connection();
    loop = pa_threaded_mainloop_new();
    if (loop != nullptr) context = pa_context_new(pa_threaded_mainloop_get_api(loop), kApplication);
    if (context == nullptr) {
      error = "Unable to reach the sound server.";
      return false;
    }
    pa_context_set_state_callback(context, &on_context_state, this);
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0 ||
        pa_threaded_mainloop_start(loop) < 0) {
      error = std::string("Unable to reach the sound server: ") + pa_strerror(pa_context_errno(context));
      return false;
    }
    pa_threaded_mainloop_lock(loop);
    pa_context_state_t state;
    while ((state = pa_context_get_state(context)) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(state)) {
      pa_threaded_mainloop_wait(loop);
    }
    pa_threaded_mainloop_unlock(loop);
    if (state != PA_CONTEXT_READY) {
      error = std::string("Unable to reach the sound server: ") + pa_strerror(pa_context_errno(context));
      return false;
    }
    return true;
  }

  pa_stream* open(bool record, const std::string& device, const AudioStreamFormat& format, std::string& error) {
    const char* failure = record ? "Unable to open the audio capture device: " : "Unable to open the audio playout device: ";
    if (!valid_stream_format(format)) {
      error = "Unsupported audio format.";
      return nullptr;
    }
    std::string reason;
    if (!connect(reason)) {
      error = failure + reason;
      return nullptr;
    }
    const pa_sample_spec spec = stream_sample_spec(format);
    const pa_buffer_attr attr = stream_buffer_attr(format);
    pa_threaded_mainloop_lock(loop);
    pa_stream* stream = pa_stream_new(context, record ? "call capture" : "call playout", &spec, nullptr);
    if (stream == nullptr) {
      error = failure + std::string(pa_strerror(pa_context_errno(context)));
      pa_threaded_mainloop_unlock(loop);
      return nullptr;
    }
    (record ? capture : playout) = stream;
    pa_stream_set_state_callback(stream, &on_stream_state, this);
    if (record) pa_stream_set_read_callback(stream, &on_read, this);
    if (!record) pa_stream_set_write_callback(stream, &on_write, this);
    const char* name = device.empty() ? nullptr : device.c_str();
    const int connected = record ? pa_stream_connect_record(stream, name, &attr, kStreamFlags)
                                 : pa_stream_connect_playback(stream, name, &attr, kStreamFlags,
                                                              nullptr, nullptr);
    pa_stream_state_t state = PA_STREAM_FAILED;
    if (connected == 0) {
      while ((state = pa_stream_get_state(stream)) != PA_STREAM_READY && PA_STREAM_IS_GOOD(state)) {
        pa_threaded_mainloop_wait(loop);
      }
    }
    if (state != PA_STREAM_READY) {
      error = failure + std::string(pa_strerror(pa_context_errno(context)));
      pa_stream_set_state_callback(stream, nullptr, nullptr);
      pa_stream_set_read_callback(stream, nullptr, nullptr);
      pa_stream_set_write_callback(stream, nullptr, nullptr);
      pa_stream_disconnect(stream);
      pa_stream_unref(stream);
      (record ? capture : playout) = nullptr;
      pa_threaded_mainloop_unlock(loop);
      return nullptr;
    }
    pa_threaded_mainloop_unlock(loop);
    return stream;
  }

  void close() {
    if (loop != nullptr) pa_threaded_mainloop_stop(loop);
    for (pa_stream** stream : {&capture, &playout}) {
      if (*stream == nullptr) continue;
      pa_stream_disconnect(*stream);
      pa_stream_unref(*stream);
      *stream = nullptr;
    }
    if (context != nullptr) {
      pa_context_disconnect(context);
      pa_context_unref(context);
      context = nullptr;
    }
    if (loop != nullptr) pa_threaded_mainloop_free(loop);
    loop = nullptr;
    capture_failed = false;
    playout_failed = false;
    playout_writable = 0;
    playout_slot_full = false;
  }
};

CallAudioStreams::CallAudioStreams() : impl_(std::make_unique<Impl>()) {}

CallAudioStreams::~CallAudioStreams() { close(); }

bool CallAudioStreams::open_playout(const std::string& sink, const AudioStreamFormat& format, std::string& error) {
  Impl& s = *impl_;
  if (s.playout != nullptr) return true;
  // Sized before the server's thread can look at it.
  s.playout_values = format.frame_samples * format.channels;
  s.playout_slot.assign(s.playout_values, 0);
  return s.open(false, sink, format, error) != nullptr;
}

bool CallAudioStreams::open_capture(const std::string& source, const AudioStreamFormat& format, std::string& error) {
  Impl& s = *impl_;
  if (s.capture != nullptr) return true;
  // The ring is sized before the stream can deliver into it.
  s.capture_values = format.frame_samples * format.channels;
  s.ring.assign(s.capture_values * kRingFrames, 0);
  s.ring_written = 0;
  s.ring_read = 0;
  return s.open(true, source, format, error) != nullptr;
}

bool CallAudioStreams::take_captured(int16_t* samples) {
  Impl& s = *impl_;
  if (s.capture == nullptr || samples == nullptr) return false;
  const uint64_t read = s.ring_read.load(std::memory_order_relaxed);
  const uint64_t written = s.ring_written.load(std::memory_order_acquire);
  if (written - read < s.capture_values) return false;
  const size_t at = static_cast<size_t>(read % s.ring.size());
  const size_t first = std::min(s.capture_values, s.ring.size() - at);
  std::copy(s.ring.begin() + static_cast<std::ptrdiff_t>(at), s.ring.begin() + static_cast<std::ptrdiff_t>(at + first),
            samples);
  std::copy(s.ring.begin(), s.ring.begin() + static_cast<std::ptrdiff_t>(s.capture_values - first), samples + first);
  s.ring_read.store(read + s.capture_values, std::memory_order_release);
  return true;
}

bool CallAudioStreams::playout_room() {
  Impl& s = *impl_;
  if (s.playout == nullptr) return false;
  // The stream's state and room come from our own copies: each call into
  // the library costs a system call of its own (a fork check) and the lock.
  if (s.playout_failed.load()) return false;
  // A frame handed over and not yet written is not counted: a server still
  // filling its buffer asks for no more, and the next write sends both.
  return s.playout_writable.load() >= static_cast<int64_t>(s.playout_values * 2);
}

bool CallAudioStreams::write_playout(const int16_t* samples, size_t count, std::string& error) {
  Impl& s = *impl_;
  if (s.playout == nullptr || samples == nullptr) {
    error = "Audio playout is not open.";
    return false;
  }
  if (count != s.playout_values) {
    error = "Audio frame size does not match the playout format.";
    return false;
  }
  int result = -PA_ERR_BADSTATE;
  int code = 0;
  if (!s.playout_failed.load()) {
    if (s.capture != nullptr && !s.playout_slot_full.load(std::memory_order_acquire)) {
      std::copy(samples, samples + count, s.playout_slot.begin());
      s.playout_slot_full.store(true, std::memory_order_release);
      return true;
    }
    // No capture to wake the server's thread, or it did not wake since the
    // last frame: written now, after the one that waits.
    pa_threaded_mainloop_lock(s.loop);
    s.send_playout(true);
    if (!s.playout_failed.load()) {
      result = pa_stream_write(s.playout, samples, count * 2, nullptr, 0, PA_SEEK_RELATIVE);
      if (result < 0) code = pa_context_errno(s.context);
      else s.playout_writable -= static_cast<int64_t>(count * 2);
    }
    pa_threaded_mainloop_unlock(s.loop);
  }
  if (result < 0) {
    error = std::string("Audio playout failed: ") + pa_strerror(code != 0 ? code : PA_ERR_BADSTATE);
    return false;
  }
  return true;
}

bool CallAudioStreams::capture_failed() const { return impl_->capture_failed.load(); }
bool CallAudioStreams::playout_failed() const { return impl_->playout_failed.load(); }
bool CallAudioStreams::capture_open() const { return impl_->capture != nullptr; }
bool CallAudioStreams::playout_open() const { return impl_->playout != nullptr; }

void CallAudioStreams::close() { impl_->close(); }

}  // namespace quillon::platform
