#include "engines/media/video/camera.h"

#include <gtest/gtest.h>

#include <thread>

#include "engines/media/video/test_pattern_source.h"

namespace quillon::media {
namespace {

class CameraSelection : public ::testing::Test {
 protected:
  void SetUp() override {
    select_camera_index(0);
    set_video_quality_preset(1);
  }
  void TearDown() override {
    select_camera_index(0);
    set_video_quality_preset(1);
  }
};

TEST_F(CameraSelection, CaptureSizeSetsThePresetAndOddOrLargeSizesAreIgnored) {
  struct Case {
    int width, height;
    int preset, expect_width, expect_height;
  };
  const Case cases[] = {
      {1280, 720, 2, 1280, 720},  {800, 600, 2, 800, 600},   {640, 480, 0, 640, 480},
      {1920, 1080, 3, 1920, 1080}, {1920, 1081, 1, 640, 480}, {1922, 1080, 1, 640, 480},
      {158, 120, 1, 640, 480},     {160, 118, 1, 640, 480},   {160, 120, 0, 160, 120},
  };
  for (const auto& c : cases) {
    set_video_quality_preset(1);
    set_capture_size(c.width, c.height);
    int w = 0, h = 0;
    capture_size(w, h);
    EXPECT_EQ(video_quality_preset(), c.preset) << c.width << "x" << c.height;
    EXPECT_EQ(w, c.expect_width) << c.width << "x" << c.height;
    EXPECT_EQ(h, c.expect_height) << c.width << "x" << c.height;
  }
  const int presets[] = {0, 1, 2, 3, 4, -1};
  const FrameSize sizes[] = {{640, 480}, {640, 480}, {1280, 720}, {1920, 1080}, {1920, 1080}, {1920, 1080}};
  for (size_t i = 0; i < std::size(presets); ++i) {
    set_video_quality_preset(presets[i]);
    int w = 0, h = 0;
    capture_size(w, h);
    EXPECT_EQ((FrameSize{w, h}), sizes[i]) << presets[i];
    EXPECT_EQ(video_quality_preset(), presets[i] > 3 || presets[i] < 0 ? 3 : presets[i]);
  }
}

TEST_F(CameraSelection, OpensByIndexClampedAndByIdFallingBackToTheFirst) {
  ScopedTestCameras installed({{"/dev/v4l/by-id/a", "Camera A"}, {"/dev/v4l/by-id/b", "Camera B"}});
  EXPECT_EQ(list_camera_ids(), (std::vector<std::string>{"/dev/v4l/by-id/a", "/dev/v4l/by-id/b"}));
  EXPECT_EQ(list_camera_names(), (std::vector<std::string>{"Camera A", "Camera B"}));

  select_camera_index(5);
  EXPECT_EQ(selected_camera_index(), 5);
  ASSERT_NE(open_camera(), nullptr);

  select_camera_id("/dev/v4l/by-id/gone");
  EXPECT_EQ(selected_camera_index(), 0);
  ASSERT_NE(open_camera(), nullptr);

  select_camera_id("/dev/v4l/by-id/b");
  EXPECT_EQ(selected_camera_index(), 1);
  set_capture_size(1280, 720);
  auto source = open_camera();
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->width(), 1280);
  EXPECT_EQ(source->height(), 720);
  EXPECT_EQ(installed.cameras().opened(),
            (std::vector<std::string>{"/dev/v4l/by-id/b", "/dev/v4l/by-id/a", "/dev/v4l/by-id/b"}));
}

// Names are listed as UTF-8, each byte of a broken sequence replaced.
TEST_F(CameraSelection, NamesAreListedAsUtf8) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string name;
    std::string listed;
  } cases[] = {
      {"Cam\xC3\xA9ra", "Cam\xC3\xA9ra"},
      {"Integrated Cam\xC3", "Integrated Cam" + fffd},  // cut after a lead byte
      {"Webcam \xE2\x84", "Webcam " + fffd + fffd},      // cut inside three bytes
      {"\xA9 Maker\xFF", fffd + " Maker" + fffd},         // stray bytes
      {"Over\xC0\xAFlong \xF0\x9F\x93\xB7", "Over" + fffd + fffd + "long \xF0\x9F\x93\xB7"},  // overlong
      {"\xED\xA0\x80", fffd + fffd + fffd},               // a surrogate
  };
  std::vector<TestCamera> cameras;
  std::vector<std::string> listed;
  for (size_t i = 0; i < std::size(cases); ++i) {
    cameras.push_back({"/dev/v4l/by-id/cam-" + std::to_string(i), cases[i].name});
    listed.push_back(cases[i].listed);
  }
  ScopedTestCameras installed(cameras);
  EXPECT_EQ(list_camera_names(), listed);
}

TEST_F(CameraSelection, NoCameraOrOneThatFailsLeavesNoSource) {
  {
    ScopedTestCameras none(std::vector<TestCamera>{});
    EXPECT_TRUE(list_camera_ids().empty());
    EXPECT_EQ(open_camera(), nullptr);
  }
  TestCamera broken{"/dev/v4l/by-id/x", "Broken"};
  broken.fails_to_open = true;
  ScopedTestCameras installed({broken});
  EXPECT_EQ(open_camera(), nullptr);
}

TEST_F(CameraSelection, ANewIdBumpsTheGenerationAndWakesTheBlockedRead) {
  ScopedTestCameras installed({{"/dev/v4l/by-id/a", "A"}, {"/dev/v4l/by-id/b", "B"}});
  select_camera_id("/dev/v4l/by-id/a");
  const int before = capture_generation();
  select_camera_id("/dev/v4l/by-id/a");
  EXPECT_EQ(capture_generation(), before);
  select_camera_index(1);
  EXPECT_EQ(capture_generation(), before);

  auto source = open_camera();
  ASSERT_NE(source, nullptr);
  publish_capture_source(source.get());
  // Reads until the change wakes one without a picture; a read that began
  // after the change sees the flush as well.
  std::thread reader([&] {
    std::vector<uint8_t> frame;
    int error = 0;
    while (source->read(frame, error) == CaptureReadStatus::frame) {
    }
  });
  select_camera_id("/dev/v4l/by-id/b");
  reader.join();
  EXPECT_EQ(capture_generation(), before + 1);

  shutdown_capture_source();
  std::vector<uint8_t> frame;
  int error = 0;
  EXPECT_EQ(source->read(frame, error), CaptureReadStatus::failed);
  publish_capture_source(nullptr);
}

TEST_F(CameraSelection, FrameSizesAreDistinctSortedAndInRange) {
  TestCamera c{"/dev/v4l/by-id/c", "C"};
  c.sizes = {{1280, 720}, {640, 480}, {1280, 720}, {3840, 2160}, {161, 120}, {1280, 960}, {1280, 720}};
  ScopedTestCameras installed({c});
  EXPECT_EQ(camera_frame_sizes("/dev/v4l/by-id/c"),
            (std::vector<FrameSize>{{640, 480}, {1280, 720}, {1280, 960}}));
  EXPECT_TRUE(camera_frame_sizes("/dev/v4l/by-id/none").empty());
}

TEST(TestPattern, BarsStayAndOnlyTheBlockMoves) {
  const int w = 640, h = 480;
  std::vector<uint8_t> a(w * h * 3 / 2), b(a.size());
  fill_test_pattern(w, h, w, 0, a.data());
  fill_test_pattern(w, h, w, 10, b.data());
  const int side = test_pattern_block_side(h);
  EXPECT_EQ(side, 16);
  int changed = 0;
  for (size_t i = 0; i < a.size(); ++i) changed += a[i] != b[i];
  EXPECT_GT(changed, 0);
  // Two block positions at most, luma and chroma.
  EXPECT_LE(changed, 2 * side * side * 3 / 2);
  // Top row: eight bars, white at the left and black at the right.
  EXPECT_EQ(a[w / 16], 180);
  EXPECT_EQ(a[w - w / 16], 16);

  ScopedTestCameras installed;
  set_capture_size(320, 240);
  auto source = open_camera();
  ASSERT_NE(source, nullptr);
  std::vector<uint8_t> frame;
  int error = 0;
  ASSERT_EQ(source->read(frame, error), CaptureReadStatus::frame);
  EXPECT_EQ(frame.size(), 320u * 240 * 3 / 2);
  std::vector<uint8_t> expect(frame.size());
  fill_test_pattern(320, 240, 320, 0, expect.data());
  // The first frame is frame 0 unless the reader was already late.
  size_t differ = 0;
  for (size_t i = 0; i < frame.size(); ++i) differ += frame[i] != expect[i];
  EXPECT_LE(differ, static_cast<size_t>(2 * 8 * 8 * 3 / 2));
  set_video_quality_preset(1);
}

}  // namespace
}  // namespace quillon::media
