#include "platform/audio/audio_device.h"
#include "platform/audio/audio_endpoints.h"
#include "platform/audio/call_audio_streams.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

#include "tests/peers/pulseaudio.h"

namespace quillon::platform {
namespace {

double tone_share(const std::vector<int16_t>& x, double rate, double hz) {
  const double k = 2 * std::cos(2 * M_PI * hz / rate);
  double s1 = 0, s2 = 0, energy = 0;
  for (int16_t v : x) {
    const double s0 = v + k * s1 - s2;
    s2 = s1;
    s1 = s0;
    energy += static_cast<double>(v) * v;
  }
  const double power = s1 * s1 + s2 * s2 - k * s1 * s2;
  return energy > 0 ? 2 * power / (energy * static_cast<double>(x.size())) : 0;
}

// The strongest share of the tone in any 200 ms of what was heard: the
// monitor starts before the tone and goes on after it.
double best_tone_share(const std::vector<int16_t>& heard, double rate, double hz) {
  double best = 0;
  for (size_t at = 0; at + 3200 <= heard.size(); at += 1600) {
    best = std::max(best, tone_share(std::vector<int16_t>(heard.begin() + at, heard.begin() + at + 3200), rate, hz));
  }
  return best;
}

// A private PulseAudio daemon with a null sink and a 440 Hz sine source, as
// the sound card of the test.
class PulseFixture : public ::testing::Test {
 protected:
  void SetUp() override { start_daemon(); }
  void start_daemon() {
    std::string error;
    ASSERT_TRUE(daemon_.start(error)) << error;
  }
  void TearDown() override { daemon_.stop(); }

  quillon::testing::PulseDaemon daemon_{
      "load-module module-null-sink sink_name=nullsink rate=16000\n"
      "load-module module-sine-source source_name=sine rate=16000 frequency=440\n"
      "set-default-sink nullsink\nset-default-source sine\n"};
};

TEST_F(PulseFixture, CapturesTheSineSourceInFrames) {
  AudioCapture capture;
  std::string error;
  ASSERT_TRUE(capture.open("sine", {16000, 320}, error)) << error;
  std::vector<int16_t> all;
  std::vector<int16_t> frame(320);
  for (int i = 0; i < 25; ++i) {
    ASSERT_TRUE(capture.read_frame(frame.data(), error)) << error;
    all.insert(all.end(), frame.begin(), frame.end());
  }
  const std::vector<int16_t> tail(all.end() - 3200, all.end());
  EXPECT_GT(tone_share(tail, 16000, 440), 0.8);
}

TEST_F(PulseFixture, PlayoutReachesTheSinkMonitor) {
  AudioCapture monitor;
  AudioPlayout playout;
  std::string error;
  ASSERT_TRUE(monitor.open("nullsink.monitor", {16000, 320}, error)) << error;
  ASSERT_TRUE(playout.open("nullsink", {16000, 320}, error)) << error;
  std::vector<int16_t> heard;
  std::thread reader([&] {
    std::vector<int16_t> frame(320);
    std::string read_error;
    for (int i = 0; i < 60 && monitor.read_frame(frame.data(), read_error); ++i) {
      heard.insert(heard.end(), frame.begin(), frame.end());
    }
  });
  for (size_t f = 0; f < 50; ++f) {
    std::vector<int16_t> frame(320);
    for (size_t i = 0; i < 320; ++i) {
      frame[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 1000 * static_cast<double>(f * 320 + i) / 16000));
    }
    ASSERT_TRUE(playout.write_frame(frame.data(), frame.size(), error)) << error;
  }
  EXPECT_TRUE(playout.drain(error)) << error;
  // Keep the sink fed with silence until the reader has its frames.
  const std::vector<int16_t> silence(320, 0);
  for (int i = 0; i < 20; ++i) playout.write_frame(silence.data(), silence.size(), error);
  reader.join();
  ASSERT_EQ(heard.size(), 60u * 320);
  EXPECT_GT(best_tone_share(heard, 16000, 1000), 0.8);
}

TEST_F(PulseFixture, RefusesMissingDevicesAndBadFormats) {
  AudioCapture capture;
  AudioPlayout playout;
  std::string error;
  EXPECT_FALSE(capture.open("no-such-source", {16000, 320}, error));
  EXPECT_EQ(error.rfind("Unable to open the audio capture device: ", 0), 0u) << error;
  EXPECT_FALSE(playout.open("nullsink", {4000, 320}, error));
  EXPECT_EQ(error, "Unsupported audio format.");
  ASSERT_TRUE(playout.open("", {8000, 160}, error)) << error;
  const std::vector<int16_t> short_frame(159, 0);
  EXPECT_FALSE(playout.write_frame(short_frame.data(), short_frame.size(), error));
  std::vector<int16_t> frame(160);
  EXPECT_FALSE(capture.read_frame(frame.data(), error));
  EXPECT_EQ(error, "Audio capture is not open.");
}

// A call's two streams share one connection that only the caller's service
// moves; capture is taken a whole frame at a time without waiting, at most
// six frames are kept for a caller that falls behind, and playout is written
// only when the server has room.
TEST_F(PulseFixture, CallStreamsShareAConnectionAndNeverWait) {
  CallAudioStreams streams;
  std::string error;
  const uint64_t connections = sound_server_connections();
  ASSERT_TRUE(streams.open_playout("nullsink", {16000, 320}, error)) << error;
  ASSERT_TRUE(streams.open_capture("sine", {16000, 320}, error)) << error;
  EXPECT_EQ(sound_server_connections(), connections + 1);

  std::vector<int16_t> heard_sine;
  std::vector<int16_t> frame(320);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (heard_sine.size() < 12u * 320 && std::chrono::steady_clock::now() < deadline) {
    streams.service();
    if (streams.take_captured(frame.data())) {
      heard_sine.insert(heard_sine.end(), frame.begin(), frame.end());
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  ASSERT_EQ(heard_sine.size(), 12u * 320);
  // This server's sine source delivers a second at a time, so only the
  // last five frames are sure to be one stretch of it.
  EXPECT_GT(tone_share(std::vector<int16_t>(heard_sine.end() - 1600, heard_sine.end()), 16000, 440), 0.8);
  // Looked at only every 200 ms (ten frames, and the source's second comes
  // at once): only the ring's six wait.
  int waiting = 0;
  while (waiting == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    streams.service();
    while (streams.take_captured(frame.data())) ++waiting;
  }
  EXPECT_GE(waiting, 1);
  EXPECT_LE(waiting, 6);

  AudioCapture monitor;
  ASSERT_TRUE(monitor.open("nullsink.monitor", {16000, 320}, error)) << error;
  std::atomic<bool> reading{true};
  std::vector<int16_t> heard;
  std::thread reader([&] {
    std::vector<int16_t> got(320);
    std::string read_error;
    for (int i = 0; i < 60 && monitor.read_frame(got.data(), read_error); ++i) {
      heard.insert(heard.end(), got.begin(), got.end());
    }
    reading = false;
  });
  size_t written = 0;
  while (reading) {
    streams.service();
    if (!streams.playout_room()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    for (size_t i = 0; i < 320; ++i) {
      const double t = static_cast<double>(written * 320 + i) / 16000;
      frame[i] = written < 50 ? static_cast<int16_t>(8000 * std::sin(2 * M_PI * 1000 * t)) : 0;
    }
    if (!streams.write_playout(frame.data(), frame.size(), error)) {
      ADD_FAILURE() << error;
      break;
    }
    ++written;
  }
  reader.join();
  ASSERT_EQ(heard.size(), 60u * 320);
  EXPECT_GT(best_tone_share(heard, 16000, 1000), 0.8);

  const std::vector<int16_t> short_frame(319, 0);
  EXPECT_FALSE(streams.write_playout(short_frame.data(), short_frame.size(), error));
  EXPECT_EQ(error, "Audio frame size does not match the playout format.");
  streams.close();
  EXPECT_FALSE(streams.take_captured(frame.data()));
  EXPECT_FALSE(streams.playout_room());

  CallAudioStreams refused;
  EXPECT_FALSE(refused.open_capture("no-such-source", {16000, 320}, error));
  EXPECT_EQ(error.rfind("Unable to open the audio capture device: ", 0), 0u) << error;
  EXPECT_FALSE(refused.capture_open());
  EXPECT_FALSE(refused.open_playout("nullsink", {4000, 320}, error));
  EXPECT_EQ(error, "Unsupported audio format.");
}

bool has_endpoint(bool capture, const std::string& id) {
  std::vector<AudioEndpoint> list;
  std::string error;
  if (!list_audio_endpoints(capture, list, error)) return false;
  for (const AudioEndpoint& e : list) {
    if (e.id == id) return true;
  }
  return false;
}

template <typename F>
bool within_30s(F done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// The device lists come over one connection however often they are asked
// for, and still follow the server: a new sink and a new default show up,
// and a restarted server is reached again.
TEST_F(PulseFixture, EndpointQueriesShareOneConnectionAndFollowTheServer) {
  std::vector<AudioEndpoint> sinks;
  std::vector<AudioEndpoint> sources;
  std::string error;
  ASSERT_TRUE(list_audio_endpoints(false, sinks, error)) << error;
  ASSERT_TRUE(list_audio_endpoints(true, sources, error)) << error;
  ASSERT_EQ(sinks.size(), 1u);
  EXPECT_EQ(sinks[0].id, "nullsink");
  ASSERT_EQ(sources.size(), 1u);  // the null sink's monitor is left out
  EXPECT_EQ(sources[0].id, "sine");
  const uint64_t connections = sound_server_connections();
  for (int i = 0; i < 40; ++i) {
    std::string id;
    ASSERT_TRUE(list_audio_endpoints(i % 2 == 0, sinks, error)) << error;
    ASSERT_TRUE(default_audio_endpoint(i % 2 == 0, id, error)) << error;
    EXPECT_EQ(id, i % 2 == 0 ? "sine" : "nullsink");
  }
  EXPECT_EQ(sound_server_connections(), connections);

  ASSERT_EQ(std::system("pactl load-module module-null-sink sink_name=extra >/dev/null 2>&1"), 0);
  EXPECT_TRUE(within_30s([] { return has_endpoint(false, "extra"); }));
  ASSERT_EQ(std::system("pactl set-default-sink extra >/dev/null 2>&1"), 0);
  EXPECT_TRUE(within_30s([&] {
    std::string id;
    return default_audio_endpoint(false, id, error) && id == "extra";
  }));
  EXPECT_EQ(sound_server_connections(), connections);

  daemon_.stop();
  start_daemon();
  EXPECT_TRUE(within_30s([] { return has_endpoint(false, "nullsink") && !has_endpoint(false, "extra"); }));
  EXPECT_GT(sound_server_connections(), connections);
}

}  // namespace
}  // namespace quillon::platform
