// The pipeline against an independent H.264 peer: ffmpeg (libx264 and its own
// decoder) on loopback, over a video media session, in plain RTP and SRTP.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engines/media/call/audio_call.h"
#include "engines/media/session/qv_owned_media.h"
#include "engines/media/video/owned_video.h"
#include "engines/media/video/test_pattern_source.h"
#include "engines/media/video/video_test_support.h"
#include "engines/media/video/video_view.h"
#include "engines/media/video/video_session_test_support.h"
#include "tests/peers/peer_process.h"

namespace quillon::media {
namespace {

using testing::free_even_port;
using testing::SizedView;
using testing::srtp_key;
using testing::VideoSession;
using testing::wait_for;
using quillon::testing::PeerProcess;
using quillon::testing::TempDir;

class OwnedVideoFfmpeg : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (quillon::testing::find_program("ffmpeg").empty()) GTEST_SKIP() << "ffmpeg is not installed";
  }
  void TearDown() override {
    owned_video_stop(-1);
    owned_video_attach_views(-1, nullptr, nullptr);
  }
  bool srtp() const { return GetParam(); }
};

TEST_P(OwnedVideoFfmpeg, Libx264BaselineStreamIsPaintedAtItsSize) {
  VideoSession ours(8201);
  ASSERT_TRUE(ours.reserved);
  SizedView remote;
  qv_owned_media_set_video_remote_view(ours.call_id, &remote);
  const auto our_key = srtp_key(1);
  const auto their_key = srtp_key(101);
  ASSERT_EQ(ours.activate(static_cast<uint16_t>(free_even_port()), 2, srtp() ? &our_key : nullptr,
                          srtp() ? &their_key : nullptr),
            0);

  TempDir dir("vpipe-ffmpeg");
  std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-loglevel", "warning", "-re", "-f", "lavfi", "-i",
                                   "testsrc=size=352x288:rate=30", "-t", "60", "-an", "-c:v", "libx264",
                                   "-profile:v", "baseline", "-pix_fmt", "yuv420p", "-tune", "zerolatency", "-g",
                                   "15", "-payload_type", "96"};
  if (srtp()) {
    argv.insert(argv.end(), {"-srtp_out_suite", "AES_CM_128_HMAC_SHA1_80", "-srtp_out_params", encode_base64(their_key)});
  }
  argv.insert(argv.end(), {"-f", "rtp", (srtp() ? std::string("srtp") : std::string("rtp")) + "://127.0.0.1:" +
                                             std::to_string(ours.rtp_port) + "?rtcpport=" +
                                             std::to_string(ours.rtcp_port)});
  PeerProcess ffmpeg;
  std::string error;
  ASSERT_TRUE(ffmpeg.start(argv, dir.path() / "ffmpeg.log", error)) << error;

  EXPECT_TRUE(wait_for([&] { return owned_video_view_sizes().remote_width == 352; }))
      << quillon::testing::read_text(dir.path() / "ffmpeg.log");
  EXPECT_EQ(owned_video_view_sizes().remote_height, 288);
  EXPECT_TRUE(remote.posted(352, 288));
  // Painted: a view the size of the picture shows it edge to edge, not black.
  bool lit = false;
  owned_video_paint_view(&remote, 352, 288, [&](const uint8_t* bgra, int w, int h) {
    for (size_t i = 0; i < static_cast<size_t>(w) * h * 4 && !lit; i += 4) lit = bgra[i] | bgra[i + 1] | bgra[i + 2];
  });
  EXPECT_TRUE(lit);
  ffmpeg.stop();
  qv_owned_media_set_video_remote_view(ours.call_id, nullptr);
}

TEST_P(OwnedVideoFfmpeg, TestPatternStreamDecodesAtTheCameraSizeCloseToThePattern) {
  constexpr int kWidth = 640, kHeight = 480, kFrames = 45;
  ScopedTestCameras cameras;
  TempDir dir("vpipe-ffmpeg");
  const int port = free_even_port();
  const auto our_key = srtp_key(1);
  const auto their_key = srtp_key(101);
  std::string sdp = "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                    "m=video " + std::to_string(port) + (srtp() ? " RTP/SAVP" : " RTP/AVP") + " 96\r\n"
                    "a=rtpmap:96 H264/90000\r\na=fmtp:96 packetization-mode=1\r\n";
  if (srtp()) sdp += "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:" + encode_base64(our_key) + "\r\n";
  const auto sdp_path = dir.write("in.sdp", sdp);
  const auto yuv_path = dir.path() / "out.yuv";
  PeerProcess ffmpeg;
  std::string error;
  ASSERT_TRUE(ffmpeg.start({"ffmpeg", "-hide_banner", "-protocol_whitelist", "file,udp,rtp,srtp", "-i",
                            sdp_path.string(), "-frames:v", std::to_string(kFrames), "-f", "rawvideo", "-pix_fmt",
                            "yuv420p", "-y", yuv_path.string()},
                           dir.path() / "ffmpeg.log", error))
      << error;
  ASSERT_TRUE(quillon::testing::wait_for_udp_port(port, std::chrono::seconds(60)));

  VideoSession ours(8202);
  ASSERT_TRUE(ours.reserved);
  ASSERT_EQ(ours.activate(static_cast<uint16_t>(port), 1, srtp() ? &our_key : nullptr,
                          srtp() ? &their_key : nullptr),
            0);
  const int status = ffmpeg.wait(std::chrono::seconds(90));
  const std::string log = quillon::testing::read_text(dir.path() / "ffmpeg.log");
  ASSERT_EQ(status, 0) << log;
  // ffmpeg names the size of what it decoded.
  EXPECT_NE(log.find("640x480"), std::string::npos) << log;

  std::ifstream in(yuv_path, std::ios::binary);
  const std::vector<uint8_t> yuv((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t frame_bytes = i420_size(kWidth, kHeight);
  ASSERT_EQ(yuv.size(), frame_bytes * kFrames);

  // Each frame against the pattern picture it came from: the bars are still,
  // the block's place gives the index, so the best match is the one.
  std::vector<std::vector<uint8_t>> patterns;
  const int positions = (kWidth - test_pattern_block_side(kHeight)) / 4 + 2;
  for (int i = 0; i < positions; ++i) {
    std::vector<uint8_t> nv12(static_cast<size_t>(kWidth) * kHeight * 3 / 2);
    fill_test_pattern(kWidth, kHeight, kWidth, static_cast<uint64_t>(i), nv12.data());
    patterns.push_back(std::move(nv12));
  }
  double total = 0;
  double worst = 99;
  for (int f = 0; f < kFrames; ++f) {
    const uint8_t* y = yuv.data() + frame_bytes * f;
    // Every pattern against every frame in full is billions of unoptimised
    // steps: pick the likeliest pattern on every eighth row, then measure it.
    const uint8_t* likeliest = patterns.front().data();
    double likeliest_psnr = -1;
    for (const auto& p : patterns) {
      const double sampled = testing::plane_psnr(y, kWidth * 8, p.data(), kWidth * 8, kWidth, kHeight / 8);
      if (sampled > likeliest_psnr) likeliest_psnr = sampled, likeliest = p.data();
    }
    const double best = testing::plane_psnr(y, kWidth, likeliest, kWidth, kWidth, kHeight);
    total += best;
    if (f >= kFrames - 15) worst = std::min(worst, best);
  }
  EXPECT_GE(total / kFrames, 30.0);
  EXPECT_GE(worst, 30.0);
}

INSTANTIATE_TEST_SUITE_P(PlainAndSrtp, OwnedVideoFfmpeg, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Srtp" : "Rtp"; });

}  // namespace
}  // namespace quillon::media
