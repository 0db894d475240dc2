/*
 * Tests the decision to ring with a player that records its calls, the WAV parser with images
 * built in memory, and the DevicePlayer on real outputs. The decision tests go through the public
 * update calls and compare both playing() and the recorded requests. The last test records the
 * monitor of the sink "sink_b" while the ringback plays there, so it needs a sound server with
 * that sink and runs in real time.
 */
#include "engines/media/audio_device/incoming_ringtone.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engines/media/audio_device/audio_device_test_support.h"
#include "engines/media/audio_device/ringtone_sound.h"
#include "engines/media/codecs/test_tone.h"
#include "platform/audio/audio_device.h"

namespace quillon::media::testing {
namespace {

// A player that records what it was asked and answers as told.
struct FakePlayer {
  // The requests in order, true for on; comparing the whole list also catches needless ones.
  std::vector<bool> calls;
  bool succeeds = true;
  IncomingRingtone::Player fn() {
    // The function points back at this object, so the FakePlayer is declared before the ringtone
    // that calls it, also from its destructor.
    return [this](bool on) {
      calls.push_back(on);
      return succeeds;
    };
  }
};

TEST(IncomingRingtone, SoundsWhileAnUnsilencedCallWantsIt) {
  FakePlayer p;
  IncomingRingtone r(p.fn(), false);
  // The steps share one ringtone, and each starts from the state the one before left. Their order
  // matters: "b" is still silenced when it is listed alone, while "a" is forgotten there and
  // sounds two lines on.
  struct Step {
    const char* name;
    std::function<void()> act;
    bool playing;
  } steps[] = {
      {"two ringing calls", [&] { r.update_calls({"a", "b"}, true); }, true},
      {"one silenced", [&] { r.silence_call("a"); }, true},
      {"both silenced", [&] { r.silence_call("b"); }, false},
      {"a silenced call listed again stays silent", [&] { r.update_calls({"a", "b"}, true); }, false},
      {"forgotten once no longer listed", [&] { r.update_calls({"b"}, true); }, false},
      {"a listed anew sounds", [&] { r.update_calls({"a", "b"}, true); }, true},
      {"disabled stops it", [&] { r.update_calls({"a", "b"}, false); }, false},
      {"enabled again starts it", [&] { r.update_calls({"a"}, true); }, true},
      {"stop", [&] { r.stop(); }, false},
      {"stop forgot the silenced set", [&] { r.update_calls({"b"}, true); }, true},
  };
  for (const Step& s : steps) {
    s.act();
    EXPECT_EQ(r.playing(), s.playing) << s.name;
  }
  // Ten steps but seven requests: the player is not asked when the wanted state stays the same.
  // The destructor's stop comes after this comparison.
  EXPECT_EQ(p.calls, (std::vector<bool>{true, false, true, false, true, false, true}));
}

TEST(IncomingRingtone, FailedStartIsRetriedAtTheNextRefresh) {
  FakePlayer p;
  p.succeeds = false;
  IncomingRingtone r(p.fn(), false);
  r.update_calls({"a"}, true);
  EXPECT_FALSE(r.playing());
  p.succeeds = true;
  r.update_calls({"a"}, true);
  EXPECT_TRUE(r.playing());
  // Two starts and no stop between them: after a failed start nothing counts as playing, so there
  // is nothing to stop.
  EXPECT_EQ(p.calls, (std::vector<bool>{true, true}));
}

TEST(IncomingRingtone, RingbackRule) {
  auto outgoing = [](const char* id, int state, int code, bool media = false) {
    return RingtoneCall{id, state, code, false, media};
  };
  // The codes 100 and 200 lie on either side of the accepted range 180 to 199. The later cases
  // pair a call that qualifies with one that forbids the sound, or put both into one call.
  struct Case {
    const char* name;
    std::vector<RingtoneCall> calls;
    bool playing;
  } cases[] = {
      {"trying", {outgoing("a", 2, 100)}, false},
      {"180", {outgoing("a", 2, 180)}, true},
      {"183", {outgoing("a", 2, 183)}, true},
      {"200 range", {outgoing("a", 2, 200)}, false},
      {"incoming in progress", {RingtoneCall{"a", 2, 180, true, false}}, false},
      {"another call ringing", {outgoing("a", 2, 180), RingtoneCall{"b", 1, 0, true, false}}, false},
      {"another call active", {outgoing("a", 2, 180), outgoing("b", 3, 200)}, false},
      {"early media", {outgoing("a", 2, 180), outgoing("b", 2, 183, true)}, false},
      {"early media on the ringing call itself", {outgoing("a", 2, 183, true)}, false},
  };
  for (const Case& k : cases) {
    // Fresh objects for each case, so no playing state carries over.
    FakePlayer p;
    IncomingRingtone r(p.fn(), true);
    r.update_from_calls(k.calls);
    EXPECT_EQ(r.playing(), k.playing) << k.name;
  }
}

TEST(IncomingRingtone, OutputChangeStopsAndTheNextRefreshStartsAgain) {
  // Without a player the ringtone makes its own DevicePlayer, here with the generated ringback.
  IncomingRingtone r(nullptr, true);
  ASSERT_NE(r.device_player(), nullptr);
  r.update_calls({"a"}, true);
  ASSERT_TRUE(r.playing());
  r.set_output_device("");  // the same id: nothing happens
  EXPECT_TRUE(r.playing());
  r.set_output_device("sink_b");
  // Changing the output just stops the sound; the update below starts it on the new one.
  EXPECT_FALSE(r.playing());
  r.update_calls({"a"}, true);
  EXPECT_TRUE(r.playing());
  r.stop();
  EXPECT_FALSE(r.playing());
}

// Builds a WAV image from the chunks in the order given, so a test can leave out, repeat or mix
// them. The RIFF size stays 0, which the parser does not check.
std::vector<uint8_t> wav(std::initializer_list<std::pair<const char*, std::vector<uint8_t>>> chunks) {
  std::vector<uint8_t> w = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
  for (const auto& [id, body] : chunks) {
    w.insert(w.end(), id, id + 4);
    const uint32_t n = static_cast<uint32_t>(body.size());
    // The chunk size goes in little-endian, lowest byte first, as the parser's le32 reads it.
    for (int i = 0; i < 4; ++i) w.push_back(static_cast<uint8_t>(n >> (8 * i)));
    w.insert(w.end(), body.begin(), body.end());
    // The pad byte is not part of the size: the 3-byte LIST body below is followed by one, and the
    // parser must step over it to find "data".
    if (n % 2 != 0) w.push_back(0);
  }
  return w;
}

// Sixteen bytes, the shortest "fmt " body the parser accepts. Byte 0 is the low byte of the format
// tag, which tests change to get a sound that is not PCM.
const std::vector<uint8_t> kPcmFormat = {1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0};

TEST(IncomingRingtone, ParsesTheRingtoneWav) {
  std::vector<uint8_t> alaw_format = kPcmFormat;
  alaw_format[0] = 6;
  std::vector<uint8_t> beyond = wav({{"fmt ", kPcmFormat}, {"data", {1, 2, 3, 4}}});
  // The image ends with the 4 size bytes and the 4 data bytes, so the eighth byte from the end is
  // the low byte of the data size.
  beyond[beyond.size() - 8] = 0x40;  // the data chunk claims 64 bytes
  // `tag` and `data` count for images that parse. The A-law image does parse: refusing its tag is
  // left to the DevicePlayer. wav({}) is the bare 12-byte header, below the minimum of 20.
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool parses;
    uint16_t tag;
    size_t data;
  } cases[] = {
      {"plain", wav({{"fmt ", kPcmFormat}, {"data", {1, 2, 3, 4}}}), true, 1, 4},
      {"LIST between", wav({{"fmt ", kPcmFormat}, {"LIST", {9, 9, 9}}, {"data", {1, 2, 3, 4, 5, 6}}}), true, 1, 6},
      {"later data replaces", wav({{"fmt ", kPcmFormat}, {"data", {1, 2}}, {"data", {1, 2, 3, 4}}}), true, 1, 4},
      {"not PCM", wav({{"fmt ", alaw_format}, {"data", {1, 2}}}), true, 6, 2},
      {"chunk beyond the end", beyond, false, 0, 0},
      {"not RIFF", std::vector<uint8_t>(40, 'x'), false, 0, 0},
      {"too short", wav({}), false, 0, 0},
      {"no format", wav({{"data", {1, 2, 3, 4}}}), false, 0, 0},
  };
  for (const Case& k : cases) {
    RingtoneWavFormat format;
    std::span<const uint8_t> data;
    ASSERT_EQ(parse_ringtone_wav(k.bytes, format, data), k.parses) << k.name;
    if (!k.parses) continue;
    EXPECT_EQ(format.format_tag, k.tag) << k.name;
    EXPECT_EQ(data.size(), k.data) << k.name;
  }
  // The built-in sound is 16-bit PCM stereo at 8000 Hz.
  RingtoneWavFormat format;
  std::span<const uint8_t> data;
  ASSERT_TRUE(parse_ringtone_wav(ringtone_sound(), format, data));
  EXPECT_EQ(format.format_tag, 1);
  EXPECT_EQ(format.channels, 2);
  EXPECT_EQ(format.sample_rate, 8000u);
  // 32000 bytes are one second of 16-bit stereo at 8000 Hz, so the built-in sound lasts longer
  // than that.
  EXPECT_GT(data.size(), 8000u * 4);
}

TEST(IncomingRingtone, DevicePlayerRefusesBadSoundsAndPlaysTheBuiltInOne) {
  IncomingRingtone::DevicePlayer player(false);
  EXPECT_TRUE(player.play(true));  // the built-in sound
  EXPECT_TRUE(player.play(false));
  std::vector<uint8_t> alaw_format = kPcmFormat;
  alaw_format[0] = 6;
  const std::vector<uint8_t> alaw = wav({{"fmt ", alaw_format}, {"data", {1, 2, 3, 4}}});
  // The player keeps a view of these bytes, so the images are named variables that outlive the
  // play calls.
  player.set_sound(alaw);
  EXPECT_FALSE(player.play(true));
  // A format without a data chunk parses, with empty data; play() is what refuses it.
  const std::vector<uint8_t> empty = wav({{"fmt ", kPcmFormat}});
  player.set_sound(empty);
  EXPECT_FALSE(player.play(true));
}

TEST(IncomingRingtone, RingbackCadenceOnTheSinkMonitor) {
  const std::vector<int16_t> tone = ringback_cadence();
  ASSERT_EQ(tone.size(), 24000u);
  // Sample 3199, at 0.399875 s, is the last of the first burst. Sample 3200 opens the gap, and
  // 8000 is the first after the second burst.
  EXPECT_EQ(tone[3199], static_cast<int16_t>((std::sin(2 * M_PI * 400 * 0.399875) + std::sin(2 * M_PI * 450 * 0.399875)) * 3800));
  EXPECT_EQ(tone[3200], 0);
  EXPECT_EQ(tone[8000], 0);

  platform::AudioCapture monitor;
  std::string error;
  // Opened before the ringtone starts, so that the first burst is recorded from its beginning. 400
  // samples at 8000 Hz are 50 ms.
  ASSERT_TRUE(monitor.open("sink_b.monitor", {8000, 400}, error)) << error;
  IncomingRingtone r(nullptr, true);
  r.set_output_device("sink_b");
  r.update_calls({"call"}, true);
  ASSERT_TRUE(r.playing());
  // 50 ms windows over 4.5 s: loud or silent.
  std::vector<bool> loud;
  std::vector<int16_t> all;
  std::vector<int16_t> frame(400);
  // A failed read ends the loop early, and the size check below then fails the test.
  for (int i = 0; i < 90 && monitor.read_frame(frame.data(), error); ++i) {
    double energy = 0;
    for (int16_t v : frame) energy += double(v) * v;
    // The mean square of a window. Two sines of amplitude 3800 give about 14 million, far above
    // the limit, while silence gives 0.
    loud.push_back(energy / 400 > 1e5);
    all.insert(all.end(), frame.begin(), frame.end());
  }
  r.stop();
  ASSERT_EQ(loud.size(), 90u);
  // The cadence itself is checked sample by sample above. What the sink
  // plays holds however late the writer runs on a loaded machine: one
  // cycle (0.4 s on, 0.2 s off, 0.4 s on, 2 s off) carries 0.8 s of the
  // 400 + 450 Hz tone, which a late write only moves, and nothing else.
  size_t start = 0;
  while (start < loud.size() && !loud[start]) ++start;
  // 60 windows are one 3 s cycle. With 90 recorded, the first loud window must be among the first
  // 30 for a whole cycle to follow.
  ASSERT_LT(start + 60, loud.size()) << "no burst heard";
  size_t loud_windows = 0;
  size_t tone_windows = 0;
  for (size_t w = start; w < start + 60; ++w) {
    if (!loud[w]) continue;
    ++loud_windows;
    const std::vector<int16_t> window(all.begin() + static_cast<long>(w * 400),
                                      all.begin() + static_cast<long>((w + 1) * 400));
    // The ringback is two equally strong tones, so their shares are added before the comparison.
    if (tone_share(window, 8000, 400) + tone_share(window, 8000, 450) > 0.8) ++tone_windows;
  }
  // 0.8 s of tone is 16 windows of 50 ms. The bounds leave room for bursts that start or end
  // inside a window.
  EXPECT_GE(loud_windows, 12u);
  EXPECT_LE(loud_windows, 18u);
  // Windows cut by a burst's edge hold less of the tone; most hold it whole.
  EXPECT_GE(tone_windows * 2, loud_windows);
}

}  // namespace
}  // namespace quillon::media::testing
