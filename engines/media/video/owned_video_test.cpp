#include "engines/media/video/owned_video.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engines/media/transport/owned_media_log.h"
#include "engines/media/video/h264_codec.h"
#include "engines/media/video/test_pattern_source.h"
#include "engines/media/video/video_session_test_support.h"
#include "engines/media/video/video_test_support.h"
#include "engines/media/video/video_view.h"

namespace quillon::media {
namespace {

using testing::VideoLogLines;
using testing::wait_for;
using testing::SizedView;

// Whether a painted view is all black.
bool paints_black(SizedView& view) {
  bool black = true;
  bool painted = false;
  owned_video_paint_view(&view, 40, 30, [&](const uint8_t* bgra, int w, int h) {
    painted = true;
    for (size_t i = 0; i < static_cast<size_t>(w) * h * 4; i += 4) black = black && bgra[i] == 0 && bgra[i + 1] == 0 && bgra[i + 2] == 0;
  });
  return painted && black;
}

class OwnedVideoTest : public ::testing::Test {
 protected:
  void SetUp() override { set_owned_media_log_callback(&VideoLogLines::sink, &log); }
  void TearDown() override {
    owned_video_stop(-1);
    owned_video_attach_views(-1, nullptr, nullptr);
    set_owned_media_log_callback(nullptr, nullptr);
  }
  void start_with_views(int32_t id) {
    owned_video_attach_views(id, &remote, &local);
    owned_video_start(id, 96, 96, 0x1234);
  }
  bool preview_grows() {
    const int before = local.invalidations.load();
    return wait_for([&] { return local.invalidations.load() > before + 2; });
  }

  ScopedTestCameras cameras;
  VideoLogLines log;
  SizedView remote;
  SizedView local;
};

TEST_F(OwnedVideoTest, StartWhileAnotherRunsStopsItFirstAndStopIgnoresOtherCalls) {
  start_with_views(3);
  ASSERT_TRUE(preview_grows());
  start_with_views(5);
  const int stopped3 = log.find("owned Windows video stopped call=3");
  const int started5 = log.find("owned Windows video started call=5");
  ASSERT_GE(stopped3, 0);
  EXPECT_GT(started5, stopped3);
  EXPECT_GT(started5, log.find("capture stopped call=3"));
  EXPECT_GT(started5, log.find("decoder stopped call=3"));
  ASSERT_TRUE(preview_grows());

  owned_video_stop(7);  // not the running call
  EXPECT_EQ(log.find("stopped call=5"), -1);
  ASSERT_TRUE(preview_grows());
  EXPECT_EQ(owned_video_view_sizes().local_width, 640);
  EXPECT_EQ(owned_video_view_sizes().local_height, 480);

  owned_video_stop(-1);
  EXPECT_GE(log.find("owned Windows video stopped call=5"), 0);
  const VideoViewSizes sizes = owned_video_view_sizes();
  EXPECT_EQ(sizes.remote_width + sizes.remote_height + sizes.local_width + sizes.local_height, 0);
  EXPECT_TRUE(paints_black(local));
  EXPECT_TRUE(paints_black(remote));
}

TEST_F(OwnedVideoTest, SendingOffKeepsThePreviewAndOffersTheEncoderNothing) {
  start_with_views(11);
  ASSERT_TRUE(wait_for([] { return owned_video_send_counters().input > 0; }));
  owned_video_switch_sending(12, false);  // another call: ignored
  ASSERT_TRUE(wait_for([&] { return log.find("outbound call=11 ") >= 0; }));
  owned_video_switch_sending(11, false);
  const uint64_t input_at_switch = owned_video_send_counters().input;
  const uint64_t captured_at_switch = owned_video_send_counters().captured;
  ASSERT_TRUE(preview_grows());
  ASSERT_TRUE(wait_for([&] { return owned_video_send_counters().captured > captured_at_switch + 10; }));
  // Only a frame already inside the encoder when sending went off can count.
  EXPECT_LE(owned_video_send_counters().input, input_at_switch + 1);
  EXPECT_FALSE(paints_black(local));

  owned_video_switch_sending(11, true);
  // Sending resumes with an IDR: the start's request and this one.
  ASSERT_TRUE(wait_for([&] { return log.count("OpenH264 keyframe request call=11") >= 2; }));
  EXPECT_TRUE(wait_for([&] { return owned_video_send_counters().input > input_at_switch; }));
}

TEST_F(OwnedVideoTest, DecodedPicturesReachTheRemoteViewAndPostTheirSizeOnce) {
  start_with_views(21);
  H264Encoder encoder;
  ASSERT_TRUE(encoder.open(320, 176));
  std::vector<uint8_t> au;
  int pushed = 0;
  for (int i = 0; pushed < 3 && i < 30; ++i) {
    const auto picture = testing::bars_i420(320, 176, i);
    if (encoder.encode(picture.data(), i * 33, au) != EncodeResult::encoded) continue;
    owned_video_push_received(22, au.data(), au.size(), 0);  // another call's unit is dropped
    owned_video_push_received(21, au.data(), au.size(), 0);
    ++pushed;
    ASSERT_TRUE(wait_for([&] { return owned_video_receive_queue_length() == 0; }));
  }
  ASSERT_TRUE(wait_for([&] { return owned_video_view_sizes().remote_width == 320; }));
  EXPECT_EQ(owned_video_view_sizes().remote_height, 176);
  EXPECT_EQ(remote.posted(), (std::vector<std::pair<int, int>>{{320, 176}}));
  EXPECT_FALSE(paints_black(remote));

  // A view window the pipeline does not know paints black.
  SizedView stranger;
  EXPECT_TRUE(paints_black(stranger));
}

TEST(OwnedVideoCamera, ACameraChangeRestartsCaptureOnTheNewCameraWithAnIdr) {
  ScopedTestCameras cameras({{"/dev/v4l/by-id/front", "Front"}, {"/dev/v4l/by-id/back", "Back"}});
  select_camera_id("/dev/v4l/by-id/front");
  VideoLogLines log;
  set_owned_media_log_callback(&VideoLogLines::sink, &log);
  SizedView local;
  owned_video_attach_views(41, nullptr, &local);
  owned_video_start(41, 96, 96, 1);
  ASSERT_TRUE(wait_for([&] { return log.count("OpenH264 keyframe request call=41") >= 1; }));
  select_camera_id("/dev/v4l/by-id/back");
  ASSERT_TRUE(wait_for([&] { return log.count("OpenH264 keyframe request call=41") >= 2; }));
  EXPECT_EQ(cameras.cameras().opened(), (std::vector<std::string>{"/dev/v4l/by-id/front", "/dev/v4l/by-id/back"}));
  EXPECT_EQ(log.count("capture stopped call=41"), 1);
  EXPECT_EQ(log.count("decoder stopped call=41"), 0);  // the decoder is not touched
  owned_video_stop(41);
  owned_video_attach_views(-1, nullptr, nullptr);
  set_owned_media_log_callback(nullptr, nullptr);
  select_camera_index(0);
}

TEST_F(OwnedVideoTest, UnitsForNoRunningCallAreDropped) {
  const std::vector<uint8_t> unit = {0, 0, 0, 1, 0x65, 1, 2, 3};
  owned_video_push_received(31, unit.data(), unit.size(), 0);
  EXPECT_EQ(owned_video_receive_queue_length(), 0u);
}

}  // namespace
}  // namespace quillon::media
