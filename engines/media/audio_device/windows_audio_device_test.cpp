#include "engines/media/audio_device/windows_audio_device.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "engines/media/audio/owned_audio_session.h"
#include "engines/media/audio_device/audio_device_test_support.h"
#include "engines/media/codecs/codec_info.h"
#include "engines/media/codecs/g711.h"
#include "engines/media/codecs/test_tone.h"
#include "platform/audio/audio_device.h"
#include "tests/peers/peer_process.h"

namespace quillon::media::testing {
namespace {

// A PCMU audio session whose packets the test keeps.
struct Call {
  explicit Call(int32_t id, uint64_t frame = 160) : id(id) {
    OwnedAudioSessionConfig c;
    c.call_id = id;
    c.codec = kCodecPcmu;
    c.dtmf_payload_type = 101;
    c.frame_samples = frame;
    c.jitter_minimum = 3;
    c.jitter_adaptive = 1;
    c.packet_out = [this](bool rtcp, const uint8_t* data, size_t length) {
      std::lock_guard<std::mutex> lock(mutex);
      (rtcp ? rtcp_packets : rtp_packets).emplace_back(data, data + length);
      return 0;
    };
    started = session.start(c, &Call::sink, this);
  }
  ~Call() {
    stop_windows_audio(id);
    forget_windows_audio_call(id);
  }
  static void sink(void* user, int32_t call_id, const int16_t* samples, size_t count, uint32_t, uint32_t) {
    push_windows_audio_playout(call_id, samples, count);
    static_cast<Call*>(user)->pulls++;
  }
  size_t rtp_count() {
    std::lock_guard<std::mutex> lock(mutex);
    return rtp_packets.size();
  }
  // The decoded audio of the packets sent from `from` on.
  std::vector<int16_t> sent_audio(size_t from) {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<int16_t> out;
    for (size_t i = from; i < rtp_packets.size(); ++i) {
      const auto& p = rtp_packets[i];
      if ((p[1] & 0x7F) != 0) continue;
      for (size_t k = 12; k < p.size(); ++k) out.push_back(ulaw_to_linear(p[k]));
    }
    return out;
  }
  int32_t id;
  OwnedAudioSession session;
  int started = -1;
  std::atomic<uint64_t> pulls{0};
  std::mutex mutex;
  std::vector<std::vector<uint8_t>> rtp_packets;
  std::vector<std::vector<uint8_t>> rtcp_packets;
};

class WindowsAudioDevice : public ::testing::Test {
 protected:
  void TearDown() override { set_windows_audio_pump_clock(nullptr); }
  ManualPumpClock clock_;
};

TEST_F(WindowsAudioDevice, RefusesBadStartsAndLeavesTheRunningDevice) {
  LogLines log;
  Call call(8101);
  ASSERT_EQ(call.started, 0);
  ASSERT_EQ(start_windows_audio(8101, &call.session, nullptr, 8000, 160, false, true), 0);
  EXPECT_EQ(start_windows_audio(8101, &call.session, nullptr, 8000, 961, false, true), -1);
  EXPECT_EQ(start_windows_audio(8101, &call.session, nullptr, 0, 160, false, true), -1);
  EXPECT_EQ(start_windows_audio(-1, &call.session, nullptr, 8000, 160, false, true), -1);
  EXPECT_EQ(start_windows_audio(8101, nullptr, nullptr, 8000, 160, false, true), -1);
  EXPECT_EQ(log.count("owned Windows audio stopped call=8101"), 0u);
  const uint64_t before = call.session.stats().not_ready_pulls;
  EXPECT_TRUE(eventually([&] { return call.session.stats().not_ready_pulls > before + 5; }));  // still pumping
  // A second start replaces the device: the first is stopped before.
  ASSERT_EQ(start_windows_audio(8101, &call.session, nullptr, 8000, 160, false, true), 0);
  EXPECT_EQ(log.count("owned Windows audio stopped call=8101"), 1u);
  EXPECT_EQ(log.count("owned Windows audio active call=8101 rate=8000 samples=160 capture=no playout=yes"), 2u);
}

// One tick per frame: a 30 ms frame is pulled every 30 ms, not every 20.
TEST_F(WindowsAudioDevice, TicksOncePerFrameDuration) {
  set_windows_audio_pump_clock(&clock_);
  struct Case {
    uint64_t frame;
    uint64_t frame_ms;
  } cases[] = {{160, 20}, {240, 30}};
  for (const Case& k : cases) {
    Call call(8102);
    ASSERT_EQ(call.started, 0);
    clock_.forget_pump();
    ASSERT_EQ(start_windows_audio(8102, &call.session, nullptr, 8000, static_cast<uint32_t>(k.frame), false, true), 0);
    clock_.settle();
    const uint64_t first = call.session.stats().not_ready_pulls;
    clock_.advance(3'000'000'000ull, 10'000'000);
    EXPECT_EQ(call.session.stats().not_ready_pulls - first, 3000 / k.frame_ms) << k.frame;
    stop_windows_audio(8102);
  }
}

TEST_F(WindowsAudioDevice, ReportsAndWritesTheHealthLineEveryFiveSeconds) {
  quillon::testing::TempDir dir("quillon-health");
  setenv("LOCALAPPDATA", dir.path().c_str(), 1);
  const auto file = dir.path() / "quillon" / "windows-audio-health.log";
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << std::string(1048577, 'x');  // over 1 MiB: emptied first
  set_windows_audio_pump_clock(&clock_);
  Call call(8103);
  ASSERT_EQ(start_windows_audio(8103, &call.session, nullptr, 8000, 240, false, true), 0);
  clock_.settle();
  // The first tick came at the start: 166 ticks are 4.98 s.
  clock_.advance(4'950'000'000ull, 30'000'000);
  EXPECT_EQ(call.session.stats().rtcp_sent + call.session.stats().rtcp_send_failures, 0u);
  EXPECT_GT(std::filesystem::file_size(file), 1048576u);
  clock_.advance(30'000'000, 30'000'000);
  EXPECT_EQ(call.session.stats().rtcp_sent, 1u);
  stop_windows_audio(8103);
  unsetenv("LOCALAPPDATA");
  std::ifstream in(file);
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_EQ(line.rfind("time_ms=", 0), 0u) << line;
  EXPECT_NE(line.find(" call=8103 tx=0 rx=0 udp_rx=0 auth_fail=0 source_reject=0 payload_reject=0 loss=0 queued=0 "
                      "prefetch="),
            std::string::npos)
      << line;
  EXPECT_NE(line.find(" capture_samples=0 capture_db=-100 playout_db=-100"), std::string::npos) << line;
  EXPECT_FALSE(std::getline(in, line));
}

TEST_F(WindowsAudioDevice, MutedBeforeStartSendsSilenceUntilUnmuted) {
  Call call(8104);
  set_windows_audio_muted(8104, true);
  ASSERT_EQ(start_windows_audio(8104, &call.session, nullptr, 8000, 160, true, false), 0);
  ASSERT_TRUE(eventually([&] { return call.rtp_count() >= 25; }));
  const std::vector<int16_t> muted = call.sent_audio(0);
  EXPECT_TRUE(std::all_of(muted.begin(), muted.end(), [](int16_t v) { return std::abs(v) < 16; }));
  set_windows_audio_muted(8104, false);
  const size_t from = call.rtp_count() + 2;
  ASSERT_TRUE(eventually([&] { return call.rtp_count() >= from + 25; }));
  EXPECT_GT(tone_share(call.sent_audio(from), 8000, 440), 0.8);
}

TEST_F(WindowsAudioDevice, VolumeIsClamped) {
  struct Case {
    float in;
    float stored;
  } cases[] = {{1.5f, 1.0f}, {-0.2f, 0.0f}, {0.25f, 0.25f}, {1.0f, 1.0f}};
  for (const Case& k : cases) {
    set_windows_audio_volume(k.in);
    EXPECT_EQ(get_windows_audio_volume(), k.stored) << k.in;
  }
}

// The 150 ms local sidetone of an RFC 4733 digit, heard on the sink's monitor.
TEST_F(WindowsAudioDevice, DtmfPlaysAHundredAndFiftyMillisecondSidetone) {
  Call call(8105);
  EXPECT_FALSE(send_windows_audio_dtmf(8105, 1));  // no device yet
  ASSERT_EQ(start_windows_audio(8105, &call.session, nullptr, 8000, 160, true, true), 0);
  EXPECT_FALSE(send_windows_audio_dtmf(8105, 16));
  EXPECT_FALSE(send_windows_audio_inband_dtmf(8105, 16));
  EXPECT_FALSE(send_windows_audio_dtmf(8105, 256));
  platform::AudioCapture monitor;
  std::string error;
  ASSERT_TRUE(monitor.open("sink_a.monitor", {8000, 80}, error)) << error;
  std::vector<int16_t> heard;
  std::vector<int16_t> frame(80);
  for (int i = 0; i < 10; ++i) monitor.read_frame(frame.data(), error);
  ASSERT_TRUE(send_windows_audio_dtmf(8105, 1));
  for (int i = 0; i < 100 && monitor.read_frame(frame.data(), error); ++i) {
    heard.insert(heard.end(), frame.begin(), frame.end());
  }
  // 10 ms windows that carry the 697 Hz tone of digit 1.
  size_t tone_windows = 0;
  for (size_t at = 0; at + 80 <= heard.size(); at += 80) {
    const std::vector<int16_t> w(heard.begin() + at, heard.begin() + at + 80);
    double energy = 0;
    for (int16_t v : w) energy += double(v) * v;
    if (energy / 80 > 1e6) ++tone_windows;
  }
  EXPECT_GE(tone_windows, 12u);
  EXPECT_LE(tone_windows, 18u);
  ASSERT_TRUE(eventually([&] { return call.session.stats().telephone_event_packets >= 3; }));
}

// Calls one after another on the same source each send a frame for every
// tick of their pump from their first ticks on: the sound server's source
// delivers from the moment a call's stream opens, whatever the call before
// it left. Counted against the pump's own ticks, which catch up when the
// machine is slow, as the frames captured meanwhile do.
TEST_F(WindowsAudioDevice, EachCallInARowSendsAFrameForEveryTickFromItsStart) {
  std::string deficits;
  size_t missing = 0;
  for (int k = 0; k < 3; ++k) {
    Call call(8110 + k);
    ASSERT_EQ(call.started, 0);
    ASSERT_EQ(start_windows_audio(8110 + k, &call.session, nullptr, 8000, 160, true, true), 0);
    // Nothing is received, so every tick is one pull that finds nothing.
    ASSERT_TRUE(eventually([&] { return call.session.stats().not_ready_pulls >= 100; }));
    const size_t sent = call.rtp_count();
    const uint64_t ticks = call.session.stats().not_ready_pulls;
    stop_windows_audio(8110 + k);
    const size_t short_by = ticks > sent ? static_cast<size_t>(ticks - sent) : 0;
    missing += short_by;
    deficits += " " + std::to_string(short_by);
    // Each call starts at another point of the server's cycle.
    std::this_thread::sleep_for(std::chrono::milliseconds(300 * (k + 1)));
  }
  // A frame or two while the first fragment comes, and what a slow machine
  // leaves in the ring: a few frames a call, where a source that starts late
  // leaves up to 100.
  EXPECT_LE(missing, 30u) << "ticks without a frame sent, per call:" << deficits;
}

std::vector<std::string> sink_inputs_by_sink() {
  std::vector<std::string> sinks;
  const std::string pactl = quillon::testing::find_program("pactl");
  FILE* p = popen((pactl + " list short sink-inputs").c_str(), "r");
  if (p == nullptr) return sinks;
  char line[512];
  while (fgets(line, sizeof(line), p) != nullptr) {
    // index, sink, client, driver: the tone generators have no client.
    char* sink = std::strchr(line, '\t');
    if (sink == nullptr) continue;
    char* client = std::strchr(sink + 1, '\t');
    if (client == nullptr || client[1] == '-') continue;
    sinks.push_back(std::string(sink + 1, client));
  }
  pclose(p);
  return sinks;
}

// The call's connection moves only when the pump services it: a server that
// goes away mid-call is still noticed (logged once) and the pump ticks on.
TEST_F(WindowsAudioDevice, ASoundServerGoneMidCallIsLoggedOnceAndThePumpGoesOn) {
  LogLines log;
  Call call(8108);
  ASSERT_EQ(start_windows_audio(8108, &call.session, nullptr, 8000, 160, true, true), 0);
  ASSERT_TRUE(eventually([&] { return call.rtp_count() >= 5; }));
  pulse().stop();
  const std::string failed = "owned Windows capture failed call=8108: the sound server ended the stream";
  EXPECT_TRUE(eventually([&] { return log.count(failed) == 1; })) << log.text();
  const uint64_t pulls = call.pulls + call.session.stats().not_ready_pulls;
  EXPECT_TRUE(eventually([&] { return call.pulls + call.session.stats().not_ready_pulls > pulls + 10; }));
  EXPECT_EQ(log.count(failed), 1u);
  stop_windows_audio(8108);
  std::string error;
  ASSERT_TRUE(pulse().start(error)) << error;  // for the tests after this one
}

TEST_F(WindowsAudioDevice, EndpointSwitchMovesRunningCallsAndRollsBackAMissingSink) {
  LogLines log;
  Call a(8106);
  Call b(8107);
  ASSERT_EQ(start_windows_audio(8106, &a.session, nullptr, 8000, 160, true, true), 0);
  ASSERT_EQ(start_windows_audio(8107, &b.session, nullptr, 16000, 320, false, true), 0);
  EXPECT_EQ(sink_inputs_by_sink(), (std::vector<std::string>{"0", "0"}));
  EXPECT_EQ(switch_windows_audio_endpoints("", ""), 0);  // the ids already stored: nothing reopened
  EXPECT_EQ(log.count("owned Windows playout opened"), 2u);

  ASSERT_EQ(switch_windows_audio_endpoints("sink_b", "sine_b"), 0);
  EXPECT_EQ(sink_inputs_by_sink(), (std::vector<std::string>{"1", "1"}));
  EXPECT_EQ(log.count("owned Windows playout opened configured=0 WinMM=1"), 2u) << log.text();
  const size_t from = a.rtp_count() + 2;
  ASSERT_TRUE(eventually([&] { return a.rtp_count() >= from + 25; }));
  EXPECT_GT(tone_share(a.sent_audio(from), 8000, 660), 0.8);  // the second source

  EXPECT_EQ(switch_windows_audio_endpoints("no_such_sink", ""), -1);
  EXPECT_EQ(sink_inputs_by_sink(), (std::vector<std::string>{"1", "1"}));
  EXPECT_EQ(switch_windows_audio_endpoints("sink_b", "sine_b"), 0);  // rolled back to these
  EXPECT_EQ(winmm_endpoint_id(1, true), "sink_b");
  EXPECT_EQ(winmm_endpoint_id(0, false), "sine_a");
  EXPECT_EQ(winmm_endpoint_id(9, true), "");
  EXPECT_EQ(winmm_playout_device_count(), 5);  // four sinks, plus one
  EXPECT_EQ(winmm_capture_device_count(), 3);  // two sources without the monitors, plus one
  select_windows_audio_endpoints("", "");
}

}  // namespace
}  // namespace quillon::media::testing
