/*
 * Decides from the listed calls whether a looping sound is due, and plays it on a thread of its
 * own. Updates and silencing end in refresh(), which asks the player for a change when the wanted
 * state differs from the current one. The player is the caller's function or a DevicePlayer, which
 * takes its samples from a WAV image or the generated ringback and hands them to the loop thread.
 * That thread owns its samples and shares the output and the `looping_` flag, so close() must join
 * it before the object goes away.
 */
#include "engines/media/audio_device/incoming_ringtone.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engines/media/audio_device/ringtone_sound.h"
#include "engines/media/audio_device/windows_audio_device.h"
#include "platform/audio/audio_device.h"

namespace quillon::media {
namespace {

uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// The output with that endpoint id, else the default output.
std::string choose_output(const std::string& id) {
  if (id.empty()) return "";
  // The count has one entry more than the list. An endpoint that vanishes during the walk reads as
  // an empty id, which cannot match here.
  const int count = winmm_playout_device_count() - 1;
  for (int i = 0; i < count; ++i) {
    if (winmm_endpoint_id(static_cast<uint32_t>(i), true) == id) return id;
  }
  return "";
}

}  // namespace

// Writes `format` and `data` just before returning true, so a refused image leaves them as they
// were. `data` points into `bytes` and is valid as long as they are. The size in the RIFF header
// is not looked at.
bool parse_ringtone_wav(std::span<const uint8_t> bytes, RingtoneWavFormat& format, std::span<const uint8_t>& data) {
  const size_t n = bytes.size();
  const uint8_t* b = bytes.data();
  if (n < 20 || std::memcmp(b, "RIFF", 4) != 0 || std::memcmp(b + 8, "WAVE", 4) != 0) return false;
  RingtoneWavFormat found;
  std::span<const uint8_t> samples;
  bool have_format = false;
  size_t at = 12;
  while (at + 8 <= n) {
    const uint32_t size = le32(b + at + 4);
    const size_t body = at + 8;
    // The loop condition keeps `body` within `n`, so this subtraction cannot wrap, while a sum
    // with a huge `size` might.
    if (size > n - body) return false;
    // A shorter "fmt " chunk is skipped like an unknown one, so the image then fails for want of a
    // format.
    if (std::memcmp(b + at, "fmt ", 4) == 0 && size >= 16) {
      found = {le16(b + body), le16(b + body + 2), le32(b + body + 4), le32(b + body + 8), le16(b + body + 12),
               le16(b + body + 14)};
      have_format = true;
    } else if (std::memcmp(b + at, "data", 4) == 0) {
      samples = bytes.subspan(body, size);
    }
    // Chunks are padded to an even length: a body of 3 bytes takes 4.
    at = body + size + (size & 1);
  }
  if (!have_format) return false;
  format = found;
  data = samples;
  return true;
}

std::vector<int16_t> ringback_cadence() {
  std::vector<int16_t> tone(24000, 0);
  for (size_t i = 0; i < tone.size(); ++i) {
    const double t = static_cast<double>(i) / 8000.0;
    if (t < 0.4 || (t >= 0.6 && t < 1.0)) {
      // The sines add up to at most 2, so the peak stays within 7600. The bursts fill samples 0 to
      // 3199 and 4800 to 7999.
      tone[i] = static_cast<int16_t>((std::sin(2 * M_PI * 400 * t) + std::sin(2 * M_PI * 450 * t)) * 3800);
    }
  }
  return tone;
}

IncomingRingtone::DevicePlayer::~DevicePlayer() { close(); }

void IncomingRingtone::DevicePlayer::set_sound(std::span<const uint8_t> wav) {
  // Keeps a view, not a copy: the bytes must stay alive until the last play(true) that reads them.
  sound_ = wav;
  sound_set_ = true;
}

// The loop sees the flag after the write it is in, and the join waits for that. It also collects a
// loop that ended by itself on a failed write.
void IncomingRingtone::DevicePlayer::close() {
  looping_ = false;
  if (loop_.joinable()) loop_.join();
}

bool IncomingRingtone::DevicePlayer::play(bool on) {
  // Needed before starting too: assigning to a std::thread that is still joinable terminates the
  // program.
  close();
  if (!on) return true;
  const std::string device = choose_output(output_endpoint);
  std::vector<int16_t> samples;
  uint32_t rate = 8000;
  uint32_t channels = 1;
  if (generated_tone_) {
    if (tone_.empty()) tone_ = ringback_cadence();
    samples = tone_;
  } else {
    RingtoneWavFormat format;
    std::span<const uint8_t> data;
    if (!parse_ringtone_wav(sound_set_ ? sound_ : ringtone_sound(), format, data)) return false;
    if (data.empty() || format.format_tag != 1) return false;
    // The output takes 16-bit mono or stereo.
    if (format.bits_per_sample != 16 || (format.channels != 1 && format.channels != 2)) return false;
    rate = format.sample_rate;
    channels = format.channels;
    samples.resize(data.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(le16(data.data() + 2 * i));
    // Drops an incomplete last frame, such as the fifth of 5 stereo samples; otherwise left and
    // right would swap at each wrap.
    samples.resize(samples.size() - samples.size() % channels);
    if (samples.empty()) return false;
  }
  auto output = std::make_shared<platform::AudioPlayout>();
  // A fiftieth of a second per write: 160 samples per channel at 8000 Hz.
  const platform::AudioStreamFormat stream{rate, rate / 50, channels};
  std::string error;
  if (!output->open(device, stream, error)) return false;
  // Set before the thread starts, or the loop could find it false and end at once.
  looping_ = true;
  loop_ = std::thread([this, output, samples = std::move(samples), stream] {
    // Loops until play() or the destructor ends it, as a looped buffer does.
    const size_t chunk = stream.frame_samples * stream.channels;
    std::vector<int16_t> block(chunk);
    size_t at = 0;
    std::string write_error;
    while (looping_) {
      for (size_t i = 0; i < chunk; ++i) {
        // The position wraps inside a block, so the end of the sound runs into its beginning
        // without a gap.
        block[i] = samples[at];
        at = (at + 1) % samples.size();
      }
      if (!output->write_frame(block.data(), block.size(), write_error)) break;
    }
  });
  return true;
}

IncomingRingtone::IncomingRingtone(Player player, bool generated_tone) : player_(std::move(player)) {
  if (!player_) {
    device_ = std::make_shared<DevicePlayer>(generated_tone);
    player_ = [device = device_](bool on) { return device->play(on); };
  }
}

IncomingRingtone::~IncomingRingtone() {
  if (playing_) player_(false);
  playing_ = false;
  device_.reset();
}

void IncomingRingtone::set_output_device(const std::string& endpoint_id) {
  // With a caller's own player there is no device to change.
  if (device_ == nullptr || device_->output_endpoint == endpoint_id) return;
  // Stops on the old output and does not restart; the next refresh() does that if the sound is
  // still wanted.
  if (playing_) player_(false);
  playing_ = false;
  device_->output_endpoint = endpoint_id;
}

void IncomingRingtone::update_calls(const std::vector<std::string>& call_ids, bool enabled) {
  current_ = call_ids;
  enabled_ = enabled;
  // A call stays silenced while it is listed. Once it has been missing from an update, the same id
  // can sound again.
  for (auto it = silenced_.begin(); it != silenced_.end();) {
    if (std::find(current_.begin(), current_.end(), *it) == current_.end()) {
      it = silenced_.erase(it);
    } else {
      ++it;
    }
  }
  refresh();
}

void IncomingRingtone::update_from_calls(const std::vector<RingtoneCall>& calls) {
  std::vector<std::string> ringing;
  bool enabled = true;
  // One call that rings, is active or receives media turns the ringback off for all, wherever it
  // stands in the list.
  for (const RingtoneCall& c : calls) {
    if (!c.incoming && c.state == 2 && c.status_code >= 180 && c.status_code <= 199) ringing.push_back(c.call_id);
    if (c.state == 1 || c.state == 3 || (c.state == 2 && c.media_received)) enabled = false;
  }
  update_calls(ringing, enabled);
}

void IncomingRingtone::silence_call(const std::string& call_id) {
  silenced_.insert(call_id);
  refresh();
}

void IncomingRingtone::stop() {
  if (playing_) player_(false);
  playing_ = false;
  current_.clear();
  silenced_.clear();
}

void IncomingRingtone::refresh() {
  bool wanted = false;
  if (enabled_) {
    for (const std::string& id : current_) {
      if (silenced_.count(id) == 0) wanted = true;
    }
  }
  if (wanted == playing_) return;
  const bool started = player_(wanted);
  // A failed start leaves this false, so the next refresh() tries again.
  playing_ = wanted && started;
}

}  // namespace quillon::media
