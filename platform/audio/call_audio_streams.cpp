#include "platform/audio/call_audio_streams.h"

#include <pulse/error.h>
#include <pulse/mainloop.h>
#include <pulse/context.h>
#include <pulse/stream.h>

#include <algorithm>
#include <atomic>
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
// Rounds of one send: what was queued, the answers, and the replies those
// queue; more wait for the next tick.
constexpr int kServiceRounds = 8;

std::atomic<uint64_t> g_underruns{0};

}  // namespace

uint64_t playout_underruns() { return g_underruns.load(); }

struct CallAudioStreams::Impl {
  pa_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  pa_stream* capture = nullptr;
  pa_stream* playout = nullptr;
  size_t capture_values = 0;  // samples of all channels in one frame
  size_t playout_values = 0;

  std::vector<int16_t> ring;
  uint64_t ring_written = 0;
  uint64_t ring_read = 0;
  // Atomic so that a look from another thread is still well defined.
  std::atomic<bool> capture_failed{false};
  std::atomic<bool> playout_failed{false};
  // The playout stream's writable bytes as the library counts them: set by
  // its write callback, less each frame written.
  int64_t playout_writable = 0;

  static void on_stream_state(pa_stream* stream, void* user) {
    auto* self = static_cast<Impl*>(user);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
      (stream == self->capture ? self->capture_failed : self->playout_failed).store(true);
    }
  }

  static void on_underflow(pa_stream*, void*) { ++g_underruns; }

  static void on_write(pa_stream*, size_t writable, void* user) {
    static_cast<Impl*>(user)->playout_writable = static_cast<int64_t>(writable);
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
  }

  void push(const int16_t* samples, size_t count) {
    // What does not fit is lost, the newest first, as frames are at a
    // driver with no buffer queued.
    const size_t kept = std::min<size_t>(count, ring.size() - (ring_written - ring_read));
    const size_t at = static_cast<size_t>(ring_written % ring.size());
    const size_t first = std::min(kept, ring.size() - at);
    std::copy(samples, samples + first, ring.begin() + static_cast<std::ptrdiff_t>(at));
    std::copy(samples + first, samples + kept, ring.begin());
    ring_written += kept;
  }

  // One round: the sockets that are ready are read, or, when something is
  // queued for the server, that is sent (the library's order).
  void receive() {
    if (loop != nullptr) pa_mainloop_iterate(loop, 0, nullptr);
  }

  void send() {
    if (loop == nullptr) return;
    // Each round that did something may have queued a reply (a written frame,
    // a block given back), which the next round sends.
    for (int i = 0; i < kServiceRounds && pa_mainloop_iterate(loop, 0, nullptr) > 0; ++i) {
    }
  }

  // Runs the loop, waiting, until `done`; false when the loop failed first.
  template <typename Done>
  bool run_until(Done done) {
    while (!done()) {
      if (pa_mainloop_iterate(loop, 1, nullptr) < 0) return false;
    }
    return true;
  }

  bool connect(std::string& error) {
    if (context != nullptr) {
      if (pa_context_get_state(context) == PA_CONTEXT_READY) return true;
      error = "The sound server connection was lost.";
      return false;
    }
    count_sound_server_connection();
    loop = pa_mainloop_new();
    if (loop != nullptr) context = pa_context_new(pa_mainloop_get_api(loop), kApplication);
    if (context == nullptr) {
      error = "Unable to reach the sound server.";
      return false;
    }
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) {
      error = std::string("Unable to reach the sound server: ") + pa_strerror(pa_context_errno(context));
      return false;
    }
    pa_context_state_t state = PA_CONTEXT_UNCONNECTED;
    run_until([&] {
      state = pa_context_get_state(context);
      return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    });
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
    pa_stream* stream = pa_stream_new(context, record ? "call capture" : "call playout", &spec, nullptr);
    if (stream == nullptr) {
      error = failure + std::string(pa_strerror(pa_context_errno(context)));
      return nullptr;
    }
    (record ? capture : playout) = stream;
    pa_stream_set_state_callback(stream, &on_stream_state, this);
    if (record) pa_stream_set_read_callback(stream, &on_read, this);
    if (!record) pa_stream_set_write_callback(stream, &on_write, this);
    if (!record) pa_stream_set_underflow_callback(stream, &on_underflow, this);
    const char* name = device.empty() ? nullptr : device.c_str();
    const int connected = record ? pa_stream_connect_record(stream, name, &attr, kStreamFlags)
                                 : pa_stream_connect_playback(stream, name, &attr, kStreamFlags,
                                                              nullptr, nullptr);
    pa_stream_state_t state = PA_STREAM_FAILED;
    if (connected == 0) {
      run_until([&] {
        state = pa_stream_get_state(stream);
        return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
      });
    }
    if (state != PA_STREAM_READY) {
      error = failure + std::string(pa_strerror(pa_context_errno(context)));
      pa_stream_set_state_callback(stream, nullptr, nullptr);
      pa_stream_set_read_callback(stream, nullptr, nullptr);
      pa_stream_set_write_callback(stream, nullptr, nullptr);
      pa_stream_set_underflow_callback(stream, nullptr, nullptr);
      pa_stream_disconnect(stream);
      pa_stream_unref(stream);
      (record ? capture : playout) = nullptr;
      return nullptr;
    }
    return stream;
  }

  void close() {
    for (pa_stream** stream : {&capture, &playout}) {
      if (*stream == nullptr) continue;
      pa_stream_set_state_callback(*stream, nullptr, nullptr);
      pa_stream_set_read_callback(*stream, nullptr, nullptr);
      pa_stream_set_write_callback(*stream, nullptr, nullptr);
      pa_stream_set_underflow_callback(*stream, nullptr, nullptr);
      pa_stream_disconnect(*stream);
      pa_stream_unref(*stream);
      *stream = nullptr;
    }
    if (context != nullptr) {
      pa_context_disconnect(context);
      pa_context_unref(context);
      context = nullptr;
    }
    if (loop != nullptr) pa_mainloop_free(loop);
    loop = nullptr;
    capture_failed = false;
    playout_failed = false;
    playout_writable = 0;
  }
};

CallAudioStreams::CallAudioStreams() : impl_(std::make_unique<Impl>()) {}

CallAudioStreams::~CallAudioStreams() { close(); }

bool CallAudioStreams::open_playout(const std::string& sink, const AudioStreamFormat& format, std::string& error) {
  Impl& s = *impl_;
  if (s.playout != nullptr) return true;
  s.playout_values = format.frame_samples * format.channels;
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

void CallAudioStreams::receive() { impl_->receive(); }
void CallAudioStreams::send() { impl_->send(); }
void CallAudioStreams::service() {
  impl_->receive();
  impl_->send();
}

bool CallAudioStreams::take_captured(int16_t* samples) {
  Impl& s = *impl_;
  if (s.capture == nullptr || samples == nullptr) return false;
  if (s.ring_written - s.ring_read < s.capture_values) return false;
  const size_t at = static_cast<size_t>(s.ring_read % s.ring.size());
  const size_t first = std::min(s.capture_values, s.ring.size() - at);
  std::copy(s.ring.begin() + static_cast<std::ptrdiff_t>(at), s.ring.begin() + static_cast<std::ptrdiff_t>(at + first),
            samples);
  std::copy(s.ring.begin(), s.ring.begin() + static_cast<std::ptrdiff_t>(s.capture_values - first), samples + first);
  s.ring_read += s.capture_values;
  return true;
}

bool CallAudioStreams::playout_room() {
  Impl& s = *impl_;
  if (s.playout == nullptr) return false;
  // The stream's state and room come from our own copies: each call into
  // the library costs a system call of its own (a fork check).
  if (s.playout_failed.load()) return false;
  return s.playout_writable >= static_cast<int64_t>(s.playout_values * 2);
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
  int code = PA_ERR_BADSTATE;
  if (!s.playout_failed.load()) {
    if (pa_stream_write(s.playout, samples, count * 2, nullptr, 0, PA_SEEK_RELATIVE) == 0) {
      s.playout_writable -= static_cast<int64_t>(count * 2);
      return true;
    }
    code = pa_context_errno(s.context);
  }
  error = std::string("Audio playout failed: ") + pa_strerror(code != 0 ? code : PA_ERR_BADSTATE);
  return false;
}

bool CallAudioStreams::capture_failed() const { return impl_->capture_failed.load(); }
bool CallAudioStreams::playout_failed() const { return impl_->playout_failed.load(); }
bool CallAudioStreams::capture_open() const { return impl_->capture != nullptr; }
bool CallAudioStreams::playout_open() const { return impl_->playout != nullptr; }

void CallAudioStreams::close() { impl_->close(); }

}  // namespace quillon::platform
