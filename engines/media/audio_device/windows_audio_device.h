#pragma once

// The sound device of each call with active audio: capture and playout
// streams of its own, one pump thread that moves frames between them and the
// call's audio session, the local conference mix, the DTMF sidetone, the
// call volume, the chosen endpoints and the audio health log. The media
// session is the only creator and destroyer of devices.

#include <cstddef>
#include <cstdint>
#include <string>

namespace quillon::media {

class OwnedAudioSession;
class OwnedUdpTransportSession;

// 0; -1 for a negative call id, no session, a rate of 0 or a frame outside
// 1..960 samples; -2 when a stream could not be opened.
int start_windows_audio(int32_t call_id, OwnedAudioSession* session, OwnedUdpTransportSession* transport,
                        uint32_t sample_rate, uint32_t samples_per_frame, bool capture_enabled,
                        bool playout_enabled);
void stop_windows_audio(int32_t call_id);
// The playout sink of the call's audio session.
void push_windows_audio_playout(int32_t call_id, const int16_t* samples, size_t count);
// 0, or -1 when the set is refused.
int set_windows_audio_conference(const int32_t* call_ids, size_t count);
void set_windows_audio_muted(int32_t call_id, bool muted);
void forget_windows_audio_call(int32_t call_id);
// The full value is checked: anything above 15 is refused.
bool send_windows_audio_dtmf(int32_t call_id, uint32_t event);
bool send_windows_audio_inband_dtmf(int32_t call_id, uint32_t event);
void set_windows_audio_volume(float volume);
float get_windows_audio_volume();
void select_windows_audio_endpoints(const std::string& playout_endpoint, const std::string& capture_endpoint);
// 0, or -1 after a failed switch that was rolled back.
int switch_windows_audio_endpoints(const std::string& playout_endpoint, const std::string& capture_endpoint);
// The endpoint id at that list position, empty when unknown.
std::string winmm_endpoint_id(uint32_t device_number, bool playout);
int winmm_playout_device_count();
int winmm_capture_device_count();

// The time base of the pump threads. Tests install a clock they advance
// themselves, so that ticks happen when the test says.
class WindowsAudioPumpClock {
 public:
  virtual ~WindowsAudioPumpClock() = default;
  virtual uint64_t now_ns() = 0;
  // Returns at the deadline or earlier; the pump checks the time again.
  virtual void sleep_until_ns(uint64_t deadline_ns) = 0;
};
// Null: the steady clock. Devices started afterwards use it.
void set_windows_audio_pump_clock(WindowsAudioPumpClock* clock);

}  // namespace quillon::media
