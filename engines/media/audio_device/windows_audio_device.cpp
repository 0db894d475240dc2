/*
 * Runs one sound device per call, each with its own pump thread that ticks once per audio frame. A
 * tick sends captured frames through the conference mix to the session, pulls a decoded frame, and
 * writes queued playout with sidetone and volume applied. Decoded audio comes back in through
 * push_windows_audio_playout, which finds the device by call id. Start, stop and endpoint
 * switching run one at a time under the lifecycle mutex, while a second mutex guards the tables
 * and is held only briefly. A device must be opened before its pump starts, and its pump joined
 * before its streams close.
 */
#include "engines/media/audio_device/windows_audio_device.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engines/media/audio/owned_audio_session.h"
#include "engines/media/audio_device/audio_endpoint_selection.h"
#include "engines/media/audio_device/audio_health_log.h"
#include "engines/media/audio_device/conference_mixer.h"
#include "engines/media/rtp/audio_level_meter.h"
#include "engines/media/transport/owned_media_log.h"
#include "engines/media/transport/owned_udp_transport.h"
#include "platform/audio/call_audio_streams.h"

namespace quillon::media {
namespace {

// Bounds the delay that queued playout can add: 8 frames of 20 ms are at most 160 ms.
constexpr size_t kPlayoutQueueLimit = 8;
constexpr uint64_t kReportIntervalNs = 5'000'000'000ull;
constexpr double kTwoPi = 6.283185307179586;

// Both tables are indexed by the telephone event, so event 1 plays 697 Hz together with 1209 Hz.
// Sixteen entries are why events above 15 are refused before a sidetone starts.
constexpr int kDtmfLow[16] = {941, 697, 697, 697, 770, 770, 770, 852, 852, 852, 941, 941, 697, 770, 852, 941};
constexpr int kDtmfHigh[16] = {1336, 1209, 1336, 1477, 1209, 1336, 1477, 1209,
                               1336, 1477, 1209, 1477, 1633, 1633, 1633, 1633};

uint64_t steady_ns() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

class SteadyPumpClock final : public WindowsAudioPumpClock {
 public:
  uint64_t now_ns() override { return steady_ns(); }
  void sleep_until_ns(uint64_t deadline_ns) override {
    const uint64_t now = steady_ns();
    if (deadline_ns <= now) return;
    // Whole milliseconds, rounded up, then the pump checks the clock again.
    const uint64_t ms = std::min<uint64_t>((deadline_ns - now + 999'999) / 1'000'000, 86'400'000);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
};

SteadyPumpClock& steady_pump_clock() {
  static SteadyPumpClock clock;
  return clock;
}

// Holds a raw pointer without owning it. A pump keeps the clock it was started with, so an
// installed clock must outlive each pump that uses it.
std::atomic<WindowsAudioPumpClock*>& installed_clock() {
  static std::atomic<WindowsAudioPumpClock*> clock{nullptr};
  return clock;
}

// One factor for the whole process: every device reads it at each playout write, so a change is
// heard from the next frame on.
std::atomic<float>& volume_factor() {
  static std::atomic<float> v{1.0f};
  return v;
}

class WindowsAudioDevice {
 public:
  WindowsAudioDevice(int32_t call_id, OwnedAudioSession* session, OwnedUdpTransportSession* transport, uint32_t rate,
                     uint32_t frame, bool capture, bool playout)
      : call_id(call_id),
        session(session),
        transport(transport),
        sample_rate(rate),
        samples_per_frame(frame),
        capture_enabled(capture),
        playout_enabled(playout) {
    capture_frame_.assign(frame, 0);
    playout_buffer_.assign(frame, 0);
  }
  ~WindowsAudioDevice() { close(); }

  // Opens the streams of the enabled directions on the stored endpoints.
  bool open(bool strict);
  // Stops the pump and closes the streams; never from the pump thread.
  void close();
  void start_pump();
  void queue_playout(const int16_t* samples, size_t count);
  void start_sidetone(uint32_t event);

  const int32_t call_id;
  OwnedAudioSession* const session;
  OwnedUdpTransportSession* const transport;
  const uint32_t sample_rate;
  const uint32_t samples_per_frame;
  const bool capture_enabled;
  const bool playout_enabled;
  std::atomic<bool> running{false};
  std::atomic<bool> muted{false};

 private:
  void run_pump(WindowsAudioPumpClock* clock);
  void drain_capture(uint64_t now_ns);
  void write_next_playout();
  void write_health_line();

  // Both directions on one server connection with no thread of its own:
  // each tick the pump takes what the server sent (captured frames into a
  // ring, room for playout), sends the frames, writes playout when there is
  // room, and at the end sends the server everything of the tick at once.
  // The pump is the only thread of ours that wakes per frame for the sound.
  platform::CallAudioStreams streams_;
  // Both buffers hold exactly one frame. The capture one is filled by take_captured, and the
  // playout one trades places with queued frames of the same size.
  std::vector<int16_t> capture_frame_;
  std::vector<int16_t> playout_buffer_;
  bool capture_failure_logged_ = false;

  // Frames decoded for playout wait here; the buffers go round through
  // spare_ so that none is allocated per frame.
  std::mutex queue_mutex_;
  std::deque<std::vector<int16_t>> playout_queue_;
  std::vector<std::vector<int16_t>> spare_;

  std::mutex sidetone_mutex_;
  // -1 means no tone is playing. The mutex is needed because a tone is started from a caller's
  // thread while the pump plays it.
  int sidetone_event_ = -1;
  uint64_t sidetone_remaining_ = 0;
  double phase_low_ = 0;
  double phase_high_ = 0;

  AudioLevelMeter capture_meter_;
  AudioLevelMeter playout_meter_;
  std::atomic<uint64_t> capture_samples_{0};

  std::thread pump_;
};

// Can fail with one direction already open, for example when playout opens and capture does not,
// so a caller must call close() after a false return. The running flag is set here because the
// pump's loop would otherwise end at once.
bool WindowsAudioDevice::open(bool strict) {
  running = true;
  capture_failure_logged_ = false;
  const platform::AudioStreamFormat format{sample_rate, samples_per_frame};
  std::string error;
  if (playout_enabled) {
    ResolvedEndpoint endpoint;
    if (!resolve_audio_endpoint(true, strict, endpoint)) return false;
    if (!streams_.open_playout(endpoint.device, format, error)) return false;
    owned_media_log(3, "owned Windows playout opened configured=%d WinMM=%u", 0, endpoint.number);
  }
  if (capture_enabled) {
    ResolvedEndpoint endpoint;
    if (!resolve_audio_endpoint(false, strict, endpoint)) return false;
    if (!streams_.open_capture(endpoint.device, format, error)) return false;
    owned_media_log(3, "owned Windows capture opened configured=%d WinMM=%u", 0, endpoint.number);
  }
  return true;
}

// Can be called repeatedly: after the join the thread is no longer joinable, and only the stream
// close is repeated. The join comes first because the pump uses streams_ without a lock.
void WindowsAudioDevice::close() {
  running = false;
  if (pump_.joinable() && pump_.get_id() != std::this_thread::get_id()) pump_.join();
  streams_.close();
}

void WindowsAudioDevice::start_pump() {
  WindowsAudioPumpClock* clock = installed_clock().load();
  if (clock == nullptr) clock = &steady_pump_clock();
  // The previous pump must have been joined by close(): assigning to a std::thread that is still
  // joinable terminates the program.
  pump_ = std::thread(&WindowsAudioDevice::run_pump, this, clock);
}

void WindowsAudioDevice::run_pump(WindowsAudioPumpClock* clock) {
  // One tick per frame, on an absolute deadline, so that a late tick catches
  // up instead of drifting. RTCP and the health line follow time, not ticks.
  const uint64_t frame_ns = static_cast<uint64_t>(samples_per_frame) * 1'000'000'000ull / sample_rate;
  // With 160 samples at 8000 Hz a frame lasts 20,000,000 ns. The first tick runs immediately, and
  // the later deadlines are whole multiples of the frame counted from here.
  uint64_t deadline = clock->now_ns();
  uint64_t since_report = 0;
  while (running) {
    const uint64_t now = clock->now_ns();
    streams_.receive();
    if (capture_enabled && streams_.capture_open()) drain_capture(now);
    if (session != nullptr) {
      session->tick_telephone_event();
      // Pulled before the playout write below, so that a frame the session delivers during this
      // call can still go out in the same tick.
      if (playout_enabled) session->pull_frame();
      since_report += frame_ns;
      if (since_report >= kReportIntervalNs) {
        // Subtracting keeps the remainder. Frames of 30 ms reach 5.01 s at tick 167, and the spare
        // 10 ms count towards the next report.
        since_report -= kReportIntervalNs;
        session->send_rtcp();
        write_health_line();
      }
    }
    if (playout_enabled && streams_.playout_open()) write_next_playout();
    streams_.send();
    deadline += frame_ns;
    while (running && clock->now_ns() < deadline) clock->sleep_until_ns(deadline);
  }
}

void WindowsAudioDevice::drain_capture(uint64_t now_ns) {
  // The flag limits this to one line per opened stream, since the check runs on every tick; open()
  // clears it again.
  if (streams_.capture_failed() && !capture_failure_logged_) {
    capture_failure_logged_ = true;
    owned_media_log(2, "owned Windows capture failed call=%d: %s", call_id, "the sound server ended the stream");
  }
  // Frames the pump fell behind on are all sent now, in order.
  while (running && streams_.take_captured(capture_frame_.data())) {
    if (session == nullptr) continue;
    int16_t* frame = capture_frame_.data();
    const size_t length = samples_per_frame;
    // Measured before the mix and the mute flag are applied, so the health line shows what the
    // device captured even while the call is muted.
    capture_meter_.add_samples(frame, length);
    capture_samples_ += length;
    mix_conference_frame(call_id, muted.load(), frame, length, now_ns);
    const int status = session->send_frame(frame, length);
    if (status != 0) owned_media_log(3, "owned Windows capture send call=%d status=%d", call_id, status);
  }
}

// When the queue is full the oldest frame is dropped and the new one kept, so late audio is lost
// rather than the delay growing. The dropped frame's buffer goes to spare_, and assign() below
// reuses its capacity.
void WindowsAudioDevice::queue_playout(const int16_t* samples, size_t count) {
  std::lock_guard<std::mutex> lock(queue_mutex_);
  if (playout_queue_.size() >= kPlayoutQueueLimit) {
    spare_.push_back(std::move(playout_queue_.front()));
    playout_queue_.pop_front();
  }
  std::vector<int16_t> frame;
  if (!spare_.empty()) {
    frame = std::move(spare_.back());
    spare_.pop_back();
  }
  frame.assign(samples, samples + count);
  playout_queue_.push_back(std::move(frame));
}

void WindowsAudioDevice::start_sidetone(uint32_t event) {
  std::lock_guard<std::mutex> lock(sidetone_mutex_);
  sidetone_event_ = static_cast<int>(event);
  // 150 ms at 8000 Hz are 1200 samples. A new event replaces a tone still playing and starts both
  // phases from zero.
  sidetone_remaining_ = static_cast<uint64_t>(sample_rate) * 150 / 1000;
  phase_low_ = 0;
  phase_high_ = 0;
}

void WindowsAudioDevice::write_next_playout() {
  // No room at the server: this tick skips its write and the frames wait.
  if (!streams_.playout_room()) return;
  std::vector<int16_t>& buffer = playout_buffer_;
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    if (playout_queue_.empty()) {
      // An empty queue still writes a frame of silence, which also gives a sidetone something to
      // be mixed into.
      std::fill(buffer.begin(), buffer.end(), 0);
    } else {
      // The swap moves the queued samples into buffer without copying, and the buffer of the last
      // write goes to spare_. This relies on every queued frame having the device's frame size,
      // which push_windows_audio_playout checks.
      buffer.swap(playout_queue_.front());
      spare_.push_back(std::move(playout_queue_.front()));
      playout_queue_.pop_front();
    }
  }
  {
    std::lock_guard<std::mutex> lock(sidetone_mutex_);
    if (sidetone_event_ >= 0 && sidetone_event_ <= 15 && sidetone_remaining_ > 0) {
      const double low_step = kTwoPi * kDtmfLow[sidetone_event_] / sample_rate;
      const double high_step = kTwoPi * kDtmfHigh[sidetone_event_] / sample_rate;
      // A tone may end inside a frame: 1200 samples fill seven frames of 160 and the first 80
      // samples of the eighth.
      const size_t n = static_cast<size_t>(std::min<uint64_t>(sidetone_remaining_, buffer.size()));
      for (size_t i = 0; i < n; ++i) {
        // The two sines together peak at 7000, and the sum with the call's audio is clamped
        // because it can leave the 16-bit range.
        const int32_t tone = static_cast<int32_t>(3500.0 * (std::sin(phase_low_) + std::sin(phase_high_)));
        buffer[i] = static_cast<int16_t>(std::clamp(buffer[i] + tone, -32768, 32767));
        // The phases are members so that the wave runs on unbroken from one frame to the next.
        // Wrapping at a full turn keeps them small without changing the sine.
        phase_low_ += low_step;
        phase_high_ += high_step;
        if (phase_low_ >= kTwoPi) phase_low_ -= kTwoPi;
        if (phase_high_ >= kTwoPi) phase_high_ -= kTwoPi;
      }
      sidetone_remaining_ -= n;
      if (sidetone_remaining_ == 0) sidetone_event_ = -1;
    }
  }
  const float volume = volume_factor().load();
  if (volume != 1.0f) {
    // The factor lies in 0..1, so the product always fits 16 bits: a sample of 10000 at 0.25
    // becomes 2500.
    for (int16_t& s : buffer) s = static_cast<int16_t>(static_cast<float>(s) * volume);
  }
  // Metered after sidetone and volume, so the reported playout level is that of the samples handed
  // to the stream.
  playout_meter_.add_samples(buffer.data(), buffer.size());
  std::string error;
  if (!streams_.write_playout(buffer.data(), buffer.size(), error)) {
    owned_media_log(2, "owned Windows playout failed call=%d: %s", call_id, error.c_str());
  }
}

// Relies on run_pump having checked session for null; only transport may be absent here.
void WindowsAudioDevice::write_health_line() {
  AudioHealthLine line;
  line.call_id = call_id;
  line.session = session->stats();
  if (transport != nullptr) line.transport = transport->stats();
  const AudioLevels capture = capture_meter_.take_levels();
  const AudioLevels playout = playout_meter_.take_levels();
  // Reads and clears the counter in one step, so each line gives the samples captured since the
  // line before.
  line.capture_samples = capture_samples_.exchange(0);
  line.capture_db = capture.rms_db;
  line.playout_db = playout.rms_db;
  write_audio_health_line(line);
}

// Process-wide tables.
std::mutex& lifecycle_mutex() {
  static std::mutex m;
  return m;
}
// Guards the device and mute tables and keeps conference changes in step with them. Playout pushes
// take it through find_device, so it must not be held while a pump is joined.
std::mutex& table_mutex() {
  static std::mutex m;
  return m;
}
std::map<int32_t, std::shared_ptr<WindowsAudioDevice>>& devices() {
  static std::map<int32_t, std::shared_ptr<WindowsAudioDevice>> d;
  return d;
}
std::map<int32_t, bool>& mute_table() {
  static std::map<int32_t, bool> m;
  return m;
}

// Returns a shared reference, so the device stays alive for the caller even if it is removed from
// the table meanwhile.
std::shared_ptr<WindowsAudioDevice> find_device(int32_t call_id) {
  std::lock_guard<std::mutex> lock(table_mutex());
  auto it = devices().find(call_id);
  return it == devices().end() ? nullptr : it->second;
}

// Under the lifecycle mutex.
void stop_locked(int32_t call_id) {
  std::shared_ptr<WindowsAudioDevice> device;
  {
    // The lock ends before close() joins the pump. A pump waiting for this mutex inside a playout
    // push could otherwise never finish, and the join would hang.
    std::lock_guard<std::mutex> lock(table_mutex());
    auto it = devices().find(call_id);
    if (it != devices().end()) {
      device = std::move(it->second);
      devices().erase(it);
    }
    leave_conference(call_id);
  }
  if (device == nullptr) return;
  device->close();
  owned_media_log(3, "owned Windows audio stopped call=%d", call_id);
}

}  // namespace

void set_windows_audio_pump_clock(WindowsAudioPumpClock* clock) { installed_clock() = clock; }

int start_windows_audio(int32_t call_id, OwnedAudioSession* session, OwnedUdpTransportSession* transport,
                        uint32_t sample_rate, uint32_t samples_per_frame, bool capture_enabled,
                        bool playout_enabled) {
  if (call_id < 0 || session == nullptr || sample_rate == 0 || samples_per_frame == 0 ||
      samples_per_frame > kMaxFrameSamples) {
    return -1;
  }
  std::lock_guard<std::mutex> lifecycle(lifecycle_mutex());
  // Comes after the argument checks, so a refused start leaves the call's running device
  // untouched.
  stop_locked(call_id);
  auto device = std::make_shared<WindowsAudioDevice>(call_id, session, transport, sample_rate, samples_per_frame,
                                                     capture_enabled, playout_enabled);
  {
    std::lock_guard<std::mutex> lock(table_mutex());
    // The mute table is kept apart from the devices, so a call muted before its start, or in an
    // earlier device, begins muted.
    auto it = mute_table().find(call_id);
    device->muted = it != mute_table().end() && it->second;
  }
  if (!device->open(false)) {
    device->close();
    owned_media_log(2, "owned Windows audio device open failed call=%d rate=%u", call_id, sample_rate);
    return -2;
  }
  {
    std::lock_guard<std::mutex> lock(table_mutex());
    // Entered in the table before the pump starts, because playout pushed on the first tick must
    // already find the device.
    devices()[call_id] = device;
  }
  device->start_pump();
  owned_media_log(3, "owned Windows audio active call=%d rate=%u samples=%u capture=%s playout=%s", call_id,
                  sample_rate, samples_per_frame, capture_enabled ? "yes" : "no", playout_enabled ? "yes" : "no");
  return 0;
}

void stop_windows_audio(int32_t call_id) {
  std::lock_guard<std::mutex> lifecycle(lifecycle_mutex());
  stop_locked(call_id);
}

void push_windows_audio_playout(int32_t call_id, const int16_t* samples, size_t count) {
  if (samples == nullptr || count == 0) return;
  std::shared_ptr<WindowsAudioDevice> device = find_device(call_id);
  // A frame of another size is dropped here, which keeps all queued frames interchangeable with
  // the playout buffer.
  if (device == nullptr || !device->playout_enabled || count != device->samples_per_frame) return;
  store_conference_frame(call_id, samples, count, steady_ns());
  device->queue_playout(samples, count);
}

int set_windows_audio_conference(const int32_t* call_ids, size_t count) {
  // Held from the checks through the replacement, so no member can be stopped in between. Every id
  // is checked before anything changes, and a count of 0 passes on an empty set.
  std::lock_guard<std::mutex> lock(table_mutex());
  if (count != 0 && call_ids == nullptr) return -1;
  for (size_t i = 0; i < count; ++i) {
    auto it = devices().find(call_ids[i]);
    if (it == devices().end()) return -1;
    const WindowsAudioDevice& d = *it->second;
    if (!d.running || d.session == nullptr || !d.capture_enabled || !d.playout_enabled) return -1;
  }
  return replace_conference(call_ids, count) ? 0 : -1;
}

void set_windows_audio_muted(int32_t call_id, bool muted) {
  std::lock_guard<std::mutex> lock(table_mutex());
  mute_table()[call_id] = muted;
  auto it = devices().find(call_id);
  if (it != devices().end()) it->second->muted = muted;
}

// Without this, a later call that reuses the id would start with the old mute state. A device
// still running keeps its own flag.
void forget_windows_audio_call(int32_t call_id) {
  std::lock_guard<std::mutex> lock(table_mutex());
  mute_table().erase(call_id);
}

bool send_windows_audio_dtmf(int32_t call_id, uint32_t event) {
  if (event > 15) return false;
  std::shared_ptr<WindowsAudioDevice> device = find_device(call_id);
  if (device == nullptr || device->session == nullptr) return false;
  // The sidetone follows only once the session has accepted the event, so a refused digit is not
  // heard locally.
  if (device->session->queue_telephone_event(static_cast<int>(event)) != 0) return false;
  if (device->playout_enabled) device->start_sidetone(event);
  return true;
}

bool send_windows_audio_inband_dtmf(int32_t call_id, uint32_t event) {
  if (event > 15) return false;
  std::shared_ptr<WindowsAudioDevice> device = find_device(call_id);
  // Capture is required here, unlike for telephone events, because sound frames are handed to the
  // session only from the capture path.
  if (device == nullptr || device->session == nullptr || !device->capture_enabled) return false;
  if (device->session->start_inband_tone(static_cast<int>(event)) != 0) return false;
  if (device->playout_enabled) device->start_sidetone(event);
  return true;
}

void set_windows_audio_volume(float volume) {
  // NaN is handled first since std::clamp would pass it through: its comparisons with NaN are all
  // false.
  volume_factor() = std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, 1.0f);
}

float get_windows_audio_volume() { return volume_factor().load(); }

void select_windows_audio_endpoints(const std::string& playout_endpoint, const std::string& capture_endpoint) {
  store_audio_endpoints(playout_endpoint, capture_endpoint);
}

// Moves all devices or none to the new endpoints. The first device that fails to open on them
// stops the switch, and every device, including those already moved, is reopened on the old ones.
int switch_windows_audio_endpoints(const std::string& playout_endpoint, const std::string& capture_endpoint) {
  std::lock_guard<std::mutex> lifecycle(lifecycle_mutex());
  std::string old_playout;
  std::string old_capture;
  stored_audio_endpoints(old_playout, old_capture);
  if (old_playout == playout_endpoint && old_capture == capture_endpoint) return 0;
  std::vector<std::shared_ptr<WindowsAudioDevice>> running;
  {
    std::lock_guard<std::mutex> lock(table_mutex());
    // Copied so that the table mutex is free while close() joins the pumps; the lifecycle mutex
    // keeps devices from being added or removed meanwhile.
    for (auto& [id, device] : devices()) running.push_back(device);
  }
  // Stored before the reopening, because open() resolves its devices from the stored endpoints.
  store_audio_endpoints(playout_endpoint, capture_endpoint);
  for (auto& device : running) {
    device->close();
    if (device->open(true)) {
      device->start_pump();
      continue;
    }
    device->close();
    store_audio_endpoints(old_playout, old_capture);
    for (auto& back : running) {
      back->close();
      if (back->open(false)) {
        back->start_pump();
      } else {
        // A device that cannot return stays in the table but is no longer running, so
        // set_windows_audio_conference refuses it.
        back->close();
      }
    }
    owned_media_log(2, "owned Windows audio endpoint switch failed, previous endpoints restored");
    return -1;
  }
  return 0;
}

}  // namespace quillon::media
