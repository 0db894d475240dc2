#pragma once

// The looping sound played while calls ask for it: the incoming-call
// ringtone, or the local ringback of outgoing calls the far end reports as
// ringing. IncomingRingtone decides when it sounds; its DevicePlayer loops
// the sound on the chosen output. Everything runs on the caller's thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace quillon::media {

struct RingtoneWavFormat {
  uint16_t format_tag = 0;
  uint16_t channels = 0;
  uint32_t sample_rate = 0;
  uint32_t bytes_per_second = 0;
  uint16_t block_align = 0;
  uint16_t bits_per_sample = 0;
};

// Walks a RIFF WAVE image: the "fmt " and "data" chunks (a later chunk of
// the same id replaces an earlier one). False for a bad image.
bool parse_ringtone_wav(std::span<const uint8_t> bytes, RingtoneWavFormat& format, std::span<const uint8_t>& data);

// The ringback cadence: 3 s of 8000 Hz mono, two 0.4 s bursts of 400 + 450 Hz
// 0.2 s apart, then silence.
std::vector<int16_t> ringback_cadence();

// A call as the ringback rule sees it.
struct RingtoneCall {
  std::string call_id;
  int state = 0;  // 1 ringing, 2 progress, 3 active
  int status_code = 0;
  bool incoming = false;
  bool media_received = false;
};

class IncomingRingtone {
 public:
  // Loops the sound on one output (empty id: the default output).
  class DevicePlayer {
   public:
    explicit DevicePlayer(bool generated_tone) : generated_tone_(generated_tone) {}
    ~DevicePlayer();
    DevicePlayer(const DevicePlayer&) = delete;
    DevicePlayer& operator=(const DevicePlayer&) = delete;
    // Closes any open output; when on, opens the output and starts the loop.
    bool play(bool on);
    // The sound itself; tests give their own WAV.
    void set_sound(std::span<const uint8_t> wav);

    std::string output_endpoint;

   private:
    void close();
    const bool generated_tone_;
    std::vector<int16_t> tone_;
    std::span<const uint8_t> sound_;
    bool sound_set_ = false;
    std::thread loop_;
    std::atomic<bool> looping_{false};
  };

  using Player = std::function<bool(bool on)>;

  // With an empty player, makes a DevicePlayer of its own.
  IncomingRingtone(Player player, bool generated_tone);
  ~IncomingRingtone();
  IncomingRingtone(const IncomingRingtone&) = delete;
  IncomingRingtone& operator=(const IncomingRingtone&) = delete;

  void set_output_device(const std::string& endpoint_id);
  void update_calls(const std::vector<std::string>& call_ids, bool enabled);
  // The ringback: outgoing calls in progress with 180..199, unless a call
  // rings, is active or gets early media.
  void update_from_calls(const std::vector<RingtoneCall>& calls);
  void silence_call(const std::string& call_id);
  void stop();
  bool playing() const { return playing_; }
  const std::vector<std::string>& call_ids() const { return current_; }
  DevicePlayer* device_player() { return device_.get(); }

 private:
  void refresh();
  Player player_;
  std::shared_ptr<DevicePlayer> device_;
  std::vector<std::string> current_;
  std::set<std::string> silenced_;
  bool enabled_ = true;
  bool playing_ = false;
};

}  // namespace quillon::media
