#include "engines/media/device_selection/device_selection.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <stdexcept>

#include "engines/media/audio_device/windows_audio_device.h"
#include "engines/media/video/camera.h"
#include "engines/media/video/test_pattern_source.h"
#include "tests/peers/pulseaudio.h"

namespace quillon::media {
namespace {

using nlohmann::ordered_json;

quillon::testing::PulseDaemon& pulse() {
  static quillon::testing::PulseDaemon daemon;
  return daemon;
}

class PulseEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(pulse().start(error)) << error;
  }
  void TearDown() override { pulse().stop(); }
};

const auto* const kPulse = ::testing::AddGlobalTestEnvironment(new PulseEnvironment);

TestCamera camera(const std::string& id, const std::string& name, std::vector<FrameSize> sizes) {
  TestCamera c{id, name};
  c.sizes = std::move(sizes);
  return c;
}

// Saved preferences and what the settings code asked of the sound device.
class DeviceSelection : public ::testing::Test {
 protected:
  DeviceSelection()
      : cameras_({camera("/dev/v4l/by-id/usb-cam-a", "Desk Camera", {{1280, 720}, {640, 480}, {3840, 2160}}),
                  camera("/dev/v4l/by-id/usb-cam-b", "Desk Camera", {{640, 480}})}) {
    access_.copy_preferences = [this] { return saved_; };
    access_.save_preferences = [this](const std::string& text) {
      saves_.push_back(text);
      if (!save_works_) return false;
      saved_ = text;
      return true;
    };
    access_.select_audio_endpoints = [this](const std::string& playout, const std::string& capture) {
      selected_.push_back(playout + "|" + capture);
    };
    access_.switch_audio_endpoints = [this](const std::string& playout, const std::string& capture) {
      switched_.push_back(playout + "|" + capture);
      return switch_result_;
    };
  }
  ~DeviceSelection() override {
    select_camera_index(0);
    set_video_quality_preset(1);
    set_windows_audio_volume(1.0f);
  }

  ScopedTestCameras cameras_;
  DeviceSettingsAccess access_;
  std::string saved_;
  bool save_works_ = true;
  int switch_result_ = 0;
  std::vector<std::string> saves_;
  std::vector<std::string> selected_;
  std::vector<std::string> switched_;
};

TEST_F(DeviceSelection, DevicesJsonFromTheSoundServerAndTheCameras) {
  saved_ = R"({"SpeakerMode":0,"HeadsetPlayoutSelection_UniqueId":"sink_b"})";
  set_windows_audio_volume(0.5f);
  const ordered_json call = ordered_json::parse(call_devices_json(access_, false));
  EXPECT_EQ(call["preferences"], ordered_json::parse(saved_));
  EXPECT_EQ(call["volume"], 50);
  const ordered_json outputs = call["outputs"];
  ASSERT_EQ(outputs.size(), 5u) << outputs.dump();
  EXPECT_EQ(outputs[0], make_endpoint_json("", "System default", 0));
  EXPECT_EQ(outputs[1], make_endpoint_json("sink_a", "SinkA", 1));
  EXPECT_EQ(outputs[2], make_endpoint_json("sink_b", "SinkB", 2));
  EXPECT_EQ(outputs[3]["id"], "tone_a");
  EXPECT_EQ(outputs[4]["index"], 4);
  EXPECT_EQ(call["inputs"], ordered_json::parse(R"([{"id":"","name":"System default","index":0},
      {"id":"sine_a","name":"SineA","index":1},{"id":"sine_b","name":"SineB","index":2}])"));
  EXPECT_EQ(call["cameras"], ordered_json::parse(R"([{"id":"","name":"System default","index":0},
      {"id":"/dev/v4l/by-id/usb-cam-a","name":"Desk Camera","index":0},
      {"id":"/dev/v4l/by-id/usb-cam-b","name":"Desk Camera","index":1}])"));
  EXPECT_EQ(call["qualities"], ordered_json::parse(R"j({"VGA":"640 × 480","HD720":"1280 × 720 (HD)",
      "HD1080":"1920 × 1080 (Full HD)"})j"));

  set_windows_audio_volume(1.0f);
  saved_.clear();
  const ordered_json desktop = ordered_json::parse(call_devices_json(access_, true));
  EXPECT_EQ(desktop["volume"], 100);
  EXPECT_EQ(desktop["preferences"], ordered_json::object());
  EXPECT_FALSE(desktop["cameras"][0].contains("resolutions"));
  EXPECT_EQ(desktop["cameras"][1]["resolutions"], ordered_json::parse(R"(["640x480","1280x720"])"));
  EXPECT_EQ(desktop["cameras"][2]["resolutions"], ordered_json::parse(R"(["640x480"])"));
}

// A camera name cut inside a character (V4L2 card names end at 31 bytes)
// still gives both device screens their JSON, and the name shown there
// finds the camera again when a choice is saved.
TEST_F(DeviceSelection, ACameraNameCutInsideACharacterIsShownReplaced) {
  ScopedTestCameras cut({camera("/dev/v4l/by-id/usb-cam-a", "Desk Camera", {{640, 480}}),
                         camera("/dev/v4l/by-id/usb-cam-c", "Cam\xC3\xA9ra int\xC3\xA9gr\xC3", {{640, 480}})});
  const std::string shown = "Cam\xC3\xA9ra int\xC3\xA9gr\xEF\xBF\xBD";
  for (const bool with_resolutions : {false, true}) {
    std::string text;
    ASSERT_NO_THROW(text = call_devices_json(access_, with_resolutions));
    const ordered_json devices = ordered_json::parse(text);
    ASSERT_EQ(devices["cameras"].size(), 3u) << text;
    EXPECT_EQ(devices["cameras"][2]["name"], shown);
    EXPECT_EQ(devices["cameras"][2]["id"], "/dev/v4l/by-id/usb-cam-c");
  }
  const ordered_json choice = {{"CameraDeviceSelection_UniqueId", "/dev/v4l/by-id/usb-cam-gone"},
                               {"CameraDeviceSelection_DeviceName", shown}};
  EXPECT_EQ(save_audio_device_settings(choice.dump(), access_), "");
  EXPECT_EQ(selected_camera_index(), 1);
}

TEST_F(DeviceSelection, WithoutASoundServerOrCamerasOnlyTheDefaultIsOffered) {
  ScopedTestCameras none(std::vector<TestCamera>{});
  const char* server = getenv("PULSE_SERVER");
  ASSERT_NE(server, nullptr);
  const std::string kept = server;
  setenv("PULSE_SERVER", "unix:/nonexistent/pulse", 1);
  const ordered_json devices = ordered_json::parse(call_devices_json(access_, true));
  setenv("PULSE_SERVER", kept.c_str(), 1);
  const ordered_json only_default = ordered_json::array({make_endpoint_json("", "System default", 0)});
  EXPECT_EQ(devices["outputs"], only_default);
  EXPECT_EQ(devices["inputs"], only_default);
  EXPECT_EQ(devices["cameras"], only_default);
}

TEST_F(DeviceSelection, SavedChoicesMatchByIdThenByOneName) {
  const ordered_json outputs = list_audio_endpoints(true);
  ASSERT_EQ(outputs[3]["name"], outputs[4]["name"]) << outputs.dump();  // two unnamed null sinks
  const std::string twin = outputs[3]["name"].get<std::string>();
  struct Case {
    ordered_json saved;
    std::string expect;
  };
  const Case cases[] = {
      {{{"P_UniqueId", "sink_b"}, {"P_DeviceName", "SinkA"}}, "sink_b"},  // the id wins
      {{{"P_UniqueId", "sink_old"}, {"P_DeviceName", "SinkB"}}, "sink_b"},  // the id changed
      {{{"P_UniqueId", "sink_old"}, {"P_DeviceName", twin}}, "sink_old"},  // ambiguous name
      {{{"P_UniqueId", "sink_old"}}, "sink_old"},                         // gone
      {{{"P_DeviceName", "SinkA"}}, "sink_a"},
      {{{"P_UniqueId", 7}, {"P_DeviceName", "SinkA"}}, "sink_a"},  // not a string: empty
      {ordered_json::object(), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(find_saved_audio_device(c.saved, "P", outputs), c.expect) << c.saved.dump();
}

TEST_F(DeviceSelection, ApplyingSelectsTheModesEndpointsTheCameraAndTheQuality) {
  struct Case {
    std::string preferences;
    std::string endpoints;
    int camera_index;
    int preset;
    FrameSize size;
  };
  const Case cases[] = {
      {R"({"SpeakerMode":1,"SpeakerPlayoutSelection_UniqueId":"sink_b","SpeakerRecordSelection_DeviceName":"SineB",
          "HeadsetPlayoutSelection_UniqueId":"sink_a","CameraDeviceSelection_UniqueId":"/dev/v4l/by-id/usb-cam-b",
          "videoQuality":"1920x1080"})",
       "sink_b|sine_b", 1, 3, {1920, 1080}},
      {R"({"SpeakerPlayoutSelection_UniqueId":"sink_b","HeadsetPlayoutSelection_UniqueId":"sink_a",
          "HeadsetRecordSelection_UniqueId":"sine_a","videoQuality":"HD720"})",
       "sink_a|sine_a", 0, 2, {1280, 720}},
      {R"({"SpeakerMode":0,"videoQuality":"foo"})", "|", 0, 0, {640, 480}},
      {R"({"videoQuality":"HD1080"})", "|", 0, 3, {1920, 1080}},
      {R"({"videoQuality":"800x600"})", "|", 0, 2, {800, 600}},
      {"", "|", 0, 2, {1280, 720}},
  };
  for (const auto& c : cases) {
    saved_ = c.preferences;
    selected_.clear();
    apply_saved_device_settings(access_);
    EXPECT_EQ(selected_, std::vector<std::string>{c.endpoints}) << c.preferences;
    EXPECT_EQ(selected_camera_index(), c.camera_index) << c.preferences;
    EXPECT_EQ(video_quality_preset(), c.preset) << c.preferences;
    int w = 0, h = 0;
    capture_size(w, h);
    EXPECT_EQ((FrameSize{w, h}), c.size) << c.preferences;
  }
}

TEST_F(DeviceSelection, ACallChoiceSwitchesSavesAndRollsBack) {
  const std::string headset_saved = R"({"SpeakerMode":0,"HeadsetPlayoutSelection_UniqueId":"sink_a",
      "HeadsetRecordSelection_UniqueId":"sine_a","SpeakerPlayoutSelection_UniqueId":"tone_b"})";
  const std::string speaker_request = R"({"SpeakerMode":1,"SpeakerPlayoutSelection_UniqueId":"sink_b",
      "SpeakerRecordSelection_UniqueId":"sine_b","HeadsetPlayoutSelection_UniqueId":"sink_a",
      "CameraDeviceSelection_DeviceName":"Desk Camera","CameraDeviceSelection_UniqueId":"/dev/v4l/by-id/usb-cam-b"})";

  // Saved: the request's speaker endpoints, then its camera.
  saved_ = headset_saved;
  EXPECT_EQ(save_audio_device_settings(speaker_request, access_), "");
  EXPECT_EQ(switched_, std::vector<std::string>{"sink_b|sine_b"});
  EXPECT_EQ(saved_, speaker_request);
  EXPECT_EQ(selected_camera_index(), 1);

  // The save fails: back to the saved preferences in their own (headset) mode.
  select_camera_index(0);
  saved_ = headset_saved;
  switched_.clear();
  save_works_ = false;
  EXPECT_EQ(save_audio_device_settings(speaker_request, access_), "Unable to save device settings.");
  EXPECT_EQ(switched_, (std::vector<std::string>{"sink_b|sine_b", "sink_a|sine_a"}));
  EXPECT_EQ(saved_, headset_saved);
  EXPECT_EQ(selected_camera_index(), 0);

  // The switch fails: nothing is saved.
  saves_.clear();
  switched_.clear();
  save_works_ = true;
  switch_result_ = -1;
  EXPECT_EQ(save_audio_device_settings(speaker_request, access_), "Unable to switch audio devices.");
  EXPECT_EQ(switched_, std::vector<std::string>{"sink_b|sine_b"});
  EXPECT_TRUE(saves_.empty());

  EXPECT_THROW(save_audio_device_settings("[1,2]", access_), std::invalid_argument);
  EXPECT_THROW(save_audio_device_settings("not json", access_), std::invalid_argument);
}

}  // namespace
}  // namespace quillon::media
