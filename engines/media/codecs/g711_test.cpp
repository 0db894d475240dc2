#include "engines/media/codecs/g711.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/peers/peer_process.h"

namespace quillon::media {
namespace {

TEST(G711, EdgeVectors) {
  struct Case {
    int16_t sample;
    uint8_t ulaw;
    uint8_t alaw;
  } kCases[] = {
      {0, 0xFF, 0xD5},      {32767, 0x80, 0xAA}, {-32768, 0x00, 0x2A}, {32635, 0x80, 0xAA},
      {-1, 0x7F, 0x55},     {1, 0xFF, 0xD5},     {1000, 0xCE, 0xFA},   {-1000, 0x4E, 0x7A},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(linear_to_ulaw(c.sample), c.ulaw) << c.sample;
    EXPECT_EQ(linear_to_alaw(c.sample), c.alaw) << c.sample;
  }
  EXPECT_EQ(ulaw_to_linear(0xFF), 0);
  EXPECT_EQ(ulaw_to_linear(0x80), 32124);
  EXPECT_EQ(ulaw_to_linear(0x00), -32124);
  EXPECT_EQ(alaw_to_linear(0xD5), 8);
  EXPECT_EQ(alaw_to_linear(0xAA), 32256);
  EXPECT_EQ(alaw_to_linear(0x2A), -32256);
}

TEST(G711, ExpansionInvertsCompression) {
  for (int code = 0; code < 256; ++code) {
    EXPECT_EQ(linear_to_ulaw(ulaw_to_linear(static_cast<uint8_t>(code))), code == 0x7F ? 0xFF : code);
    EXPECT_EQ(linear_to_alaw(alaw_to_linear(static_cast<uint8_t>(code))), code);
  }
}

std::vector<uint8_t> run_ffmpeg(const std::string& ffmpeg, const std::string& args) {
  const std::string command = ffmpeg + " -nostdin -loglevel error " + args;
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return {};
}

std::vector<uint8_t> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// ffmpeg's G.711 coders as the independent reference: its expansion must give
// our samples for every code; its compressor rounds to the nearest level where
// G.711 truncates, so every sample must land on the same or an adjacent level.
TEST(G711, AgreesWithFfmpeg) {
  const std::string ffmpeg = quillon::testing::find_program("ffmpeg");
  ASSERT_FALSE(ffmpeg.empty()) << "ffmpeg is required";
  quillon::testing::TempDir dir("quillon-g711");
  std::vector<int16_t> samples;
  for (int v = -32768; v <= 32767; ++v) samples.push_back(static_cast<int16_t>(v));
  std::string all_codes;
  for (int c = 0; c < 256; ++c) all_codes.push_back(static_cast<char>(c));
  const auto raw = dir.path() / "in.s16";
  {
    std::ofstream out(raw, std::ios::binary);
    out.write(reinterpret_cast<const char*>(samples.data()),
              static_cast<std::streamsize>(samples.size() * 2));
  }
  const auto codes = dir.write("codes.raw", all_codes);
  struct Case {
    const char* format;
    uint8_t (*compress)(int16_t);
    int16_t (*expand)(uint8_t);
  } kCases[] = {{"mulaw", linear_to_ulaw, ulaw_to_linear}, {"alaw", linear_to_alaw, alaw_to_linear}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.format);
    const auto expanded = dir.path() / (std::string(c.format) + ".s16");
    run_ffmpeg(ffmpeg, std::string("-f ") + c.format + " -ar 8000 -ac 1 -i " + codes.string() +
                           " -f s16le -y " + expanded.string());
    const std::vector<uint8_t> pcm = read_bytes(expanded);
    ASSERT_EQ(pcm.size(), 512u);
    std::vector<int> levels;
    for (int code = 0; code < 256; ++code) {
      const int16_t theirs = static_cast<int16_t>(pcm[2 * code] | pcm[2 * code + 1] << 8);
      EXPECT_EQ(c.expand(static_cast<uint8_t>(code)), theirs) << code;
      levels.push_back(theirs);
    }
    std::sort(levels.begin(), levels.end());
    levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
    auto level_of = [&](uint8_t code) {
      return std::lower_bound(levels.begin(), levels.end(), c.expand(code)) - levels.begin();
    };

    const auto compressed = dir.path() / (std::string(c.format) + ".raw");
    run_ffmpeg(ffmpeg, "-f s16le -ar 8000 -ac 1 -i " + raw.string() + " -f " + c.format + " -y " +
                           compressed.string());
    const std::vector<uint8_t> theirs = read_bytes(compressed);
    ASSERT_EQ(theirs.size(), samples.size());
    size_t far = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
      if (std::abs(level_of(theirs[i]) - level_of(c.compress(samples[i]))) > 1) ++far;
    }
    EXPECT_EQ(far, 0u);
  }
}

}  // namespace
}  // namespace quillon::media
