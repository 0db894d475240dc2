#include "engines/media/audio/owned_wav_recorder.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/peers/peer_process.h"

namespace quillon::media {
namespace {

std::vector<uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

uint32_t le32(const std::vector<uint8_t>& d, size_t at) {
  return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | static_cast<uint32_t>(d[at + 3]) << 24;
}

std::vector<int16_t> channel(const std::vector<uint8_t>& wav, int which) {
  std::vector<int16_t> out;
  for (size_t i = 44 + 2 * which; i + 1 < wav.size(); i += 4) {
    out.push_back(static_cast<int16_t>(wav[i] | wav[i + 1] << 8));
  }
  return out;
}

// Runs a command and returns its standard output.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[512];
  while (fgets(buffer, sizeof(buffer), pipe) != nullptr) out += buffer;
  pclose(pipe);
  return out;
}

TEST(OwnedWavRecorder, HeaderAndSizesOfAPcmuCall) {
  quillon::testing::TempDir dir("quillon-rec");
  const auto path = dir.path() / "call.wav";
  OwnedWavRecorder recorder;
  std::string error;
  ASSERT_TRUE(recorder.start(path.string(), 8000, error)) << error;
  EXPECT_TRUE(recorder.is_recording());
  const std::vector<int16_t> local(160, 1000), remote(160, -2000);
  for (int i = 0; i < 500; ++i) {
    recorder.append_left_channel(local.data(), local.size());
    recorder.append_right_channel(remote.data(), remote.size());
  }
  ASSERT_TRUE(recorder.stop());
  EXPECT_FALSE(recorder.is_recording());
  const std::vector<uint8_t> wav = read_file(path);
  ASSERT_EQ(wav.size(), 44u + 80000 * 4);
  EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
  EXPECT_EQ(le32(wav, 4), 80000u * 4 + 36);
  EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(le32(wav, 24), 8000u);
  EXPECT_EQ(le32(wav, 28), 32000u);
  EXPECT_EQ(le32(wav, 40), 80000u * 4);
  EXPECT_EQ(channel(wav, 0).front(), 1000);
  EXPECT_EQ(channel(wav, 1).back(), -2000);

  // Stop again, append after stop: nothing happens.
  EXPECT_TRUE(recorder.stop());
  recorder.append_left_channel(local.data(), local.size());

  ASSERT_TRUE(recorder.start((dir.path() / "wide.wav").string(), 16000, error));
  ASSERT_TRUE(recorder.stop());
  const std::vector<uint8_t> wide = read_file(dir.path() / "wide.wav");
  ASSERT_EQ(wide.size(), 44u);
  EXPECT_EQ(le32(wide, 24), 16000u);
  EXPECT_EQ(le32(wide, 28), 64000u);
  EXPECT_EQ(le32(wide, 40), 0u);
}

TEST(OwnedWavRecorder, RefusesAPathItCannotCreate) {
  quillon::testing::TempDir dir("quillon-rec");
  const auto path = dir.path() / "missing" / "call.wav";
  OwnedWavRecorder recorder;
  std::string error;
  EXPECT_FALSE(recorder.start(path.string(), 8000, error));
  EXPECT_EQ(error, "Unable to create the recording file.");
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(recorder.is_recording());
}

// The far end is silent for the prefetch, a re-buffering and a hold, while
// the local side ticks every frame: the two channels stay on one time line,
// and sox reads the result.
TEST(OwnedWavRecorder, ChannelsStayAlignedAcrossFarEndGaps) {
  const std::string sox = quillon::testing::find_program("sox");
  ASSERT_FALSE(sox.empty()) << "sox is required";
  quillon::testing::TempDir dir("quillon-rec");
  const auto path = dir.path() / "call.wav";
  OwnedWavRecorder recorder;
  std::string error;
  ASSERT_TRUE(recorder.start(path.string(), 8000, error)) << error;
  // Each 20 ms tick carries its index in both channels, so alignment shows.
  std::vector<bool> far_plays(400, true);
  for (int t = 0; t < 2; ++t) far_plays[t] = false;        // prefetch: two pulls not ready
  for (int t = 100; t < 105; ++t) far_plays[t] = false;    // re-buffering
  for (int t = 200; t < 300; ++t) far_plays[t] = false;    // hold: 2 s
  for (int t = 0; t < 400; ++t) {
    const std::vector<int16_t> frame(160, static_cast<int16_t>(t + 1));
    recorder.append_left_channel(frame.data(), frame.size());
    if (far_plays[t]) recorder.append_right_channel(frame.data(), frame.size());
  }
  ASSERT_TRUE(recorder.stop());
  const std::vector<uint8_t> wav = read_file(path);
  const std::vector<int16_t> left = channel(wav, 0), right = channel(wav, 1);
  ASSERT_EQ(left.size(), 400u * 160);
  ASSERT_EQ(right.size(), left.size());
  size_t misaligned = 0;
  for (size_t i = 0; i < left.size(); ++i) {
    const int t = static_cast<int>(i / 160);
    if (right[i] != 0 && right[i] != left[i]) {
      if (misaligned == 0) ADD_FAILURE() << "first misaligned sample " << i << ": " << left[i] << " / " << right[i];
      ++misaligned;
    }
    // A gap is silence, and at most the two frames of slack of it are lost
    // to playing the frames that follow.
    if (far_plays[t] && right[i] == 0 && !(t < 2 || (t >= 100 && t < 107) || (t >= 200 && t < 302))) ++misaligned;
  }
  EXPECT_EQ(misaligned, 0u);
  EXPECT_EQ(right[250 * 160], 0);

  const std::string info = run(sox + " --i " + path.string() + " 2>&1");
  EXPECT_NE(info.find("Channels       : 2"), std::string::npos) << info;
  EXPECT_NE(info.find("Sample Rate    : 8000"), std::string::npos) << info;
  EXPECT_NE(info.find("64000 samples"), std::string::npos) << info;
  // sox splits the channels; their tick markers must match sample by sample
  // wherever the far end played.
  const auto l = dir.path() / "l.raw";
  const auto r = dir.path() / "r.raw";
  ASSERT_EQ(std::system((sox + " " + path.string() + " -t raw -e signed -b 16 " + l.string() + " remix 1").c_str()), 0);
  ASSERT_EQ(std::system((sox + " " + path.string() + " -t raw -e signed -b 16 " + r.string() + " remix 2").c_str()), 0);
  const std::vector<uint8_t> lr = read_file(l), rr = read_file(r);
  ASSERT_EQ(lr.size(), rr.size());
  ASSERT_EQ(lr.size(), left.size() * 2);
  size_t sox_mismatch = 0;
  for (size_t i = 0; i + 1 < lr.size(); i += 2) {
    const int16_t a = static_cast<int16_t>(lr[i] | lr[i + 1] << 8);
    const int16_t b = static_cast<int16_t>(rr[i] | rr[i + 1] << 8);
    if (b != 0 && a != b) ++sox_mismatch;
  }
  EXPECT_EQ(sox_mismatch, 0u);
}

TEST(OwnedWavRecorder, FarEndAloneKeepsTheLocalQueueBounded) {
  quillon::testing::TempDir dir("quillon-rec");
  OwnedWavRecorder recorder;
  std::string error;
  ASSERT_TRUE(recorder.start((dir.path() / "a.wav").string(), 8000, error));
  const std::vector<int16_t> frame(160, 7);
  for (int t = 0; t < 250; ++t) recorder.append_left_channel(frame.data(), frame.size());
  ASSERT_TRUE(recorder.stop());
  const std::vector<uint8_t> wav = read_file(dir.path() / "a.wav");
  ASSERT_EQ(le32(wav, 40), 250u * 160 * 4);
  const std::vector<int16_t> right = channel(wav, 1);
  EXPECT_EQ(std::count(right.begin(), right.end(), 0), static_cast<long>(right.size()));
}

// A write that fails mid-recording stops the recording and is reported;
// the header counts only what reached the file.
TEST(OwnedWavRecorder, StopsAndReportsOnAWriteError) {
  quillon::testing::TempDir dir("quillon-rec");
  const auto path = dir.path() / "full.wav";
  OwnedWavRecorder recorder;
  std::string error;
  ASSERT_TRUE(recorder.start(path.string(), 8000, error));
  struct rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old_limit;
  small.rlim_cur = 44 + 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::vector<int16_t> frame(160, 5);
  bool stopped = false;
  for (int t = 0; t < 100 && !stopped; ++t) {
    recorder.append_left_channel(frame.data(), frame.size());
    recorder.append_right_channel(frame.data(), frame.size());
    if (t % 10 == 9) {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      stopped = !recorder.is_recording();
    }
  }
  EXPECT_TRUE(stopped);
  EXPECT_FALSE(recorder.stop());
  EXPECT_EQ(recorder.error(), "Unable to write the recording file.");
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old_limit), 0);
  signal(SIGXFSZ, SIG_DFL);
  const std::vector<uint8_t> wav = read_file(path);
  ASSERT_GE(wav.size(), 44u);
  EXPECT_LE(le32(wav, 40), 4096u);
  EXPECT_EQ(le32(wav, 40) % 4, 0u);
  EXPECT_LE(44u + le32(wav, 40), wav.size());
}

}  // namespace
}  // namespace quillon::media
