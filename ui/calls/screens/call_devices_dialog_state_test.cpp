/*
 * Drives CallDevicesDialogState against a scripted channel and checks both what it shows and what
 * it sends. Each case sets the replies, opens the dialog through the fixture or by hand, acts, and
 * waits for busy() to fall before it looks at the result. Replies can be swapped between steps,
 * which is how refusals and the retry are played.
 */
#include "ui/calls/screens/call_devices_dialog_state.h"

#include <gtest/gtest.h>

#include "ui/testing/scripted_channel.h"

namespace quillon::ui {
namespace {

using testing::wait_for;
using uikit::MethodReply;
using uikit::Value;
using Json = nlohmann::ordered_json;

struct DevicesDialogFixture {
  // The channel and messenger are declared before the state so that they outlive it: members are
  // destroyed in reverse order, and the state holds a reference to the channel.
  testing::ScriptedChannel channel;
  SnackBarMessenger messenger;
  std::unique_ptr<CallDevicesDialogState> state;

  DevicesDialogFixture() {
    channel.table().set_reply("saveCallDevices", MethodReply::success());
    channel.table().set_reply("setCallVolume", MethodReply::success());
  }
  ~DevicesDialogFixture() { channel.close(); }
  // Returns void because ASSERT_TRUE needs that. The reply has to be set before load() asks for
  // it.
  void open(const std::string& document) {
    channel.table().set_reply("callDevices", MethodReply::success(Value(document)));
    state = std::make_unique<CallDevicesDialogState>(channel.startup());
    state->set_messenger(&messenger);
    state->load();
    ASSERT_TRUE(wait_for([&] { return !state->busy(); }));
  }
  // Gives the arguments of each call to one method, in the order the channel's table lists them.
  std::vector<Value> sent(const std::string& method) {
    std::vector<Value> out;
    for (const auto& c : channel.table().calls()) {
      if (c.call.method == method) out.push_back(c.call.arguments);
    }
    return out;
  }
  // Calls fields() afresh, so it shows the present state and not the rows last published. An
  // unknown key gives an empty map.
  QVariantMap field(const char* key) {
    for (const auto& f : state->fields()) {
      if (f.toMap()["key"] == key) return f.toMap();
    }
    return {};
  }
  bool idle() { return wait_for([&] { return !state->busy(); }); }
};

// The closing brace is left off so that a test can append members such as preferences and then
// close the object itself. "m2" has no index and two outputs share a name; tests below depend on
// both.
const char* kDevices = R"({"inputs":[{"id":"m1","name":"USB Mic","index":2},{"id":"m2","name":"Desk Mic"}],
  "outputs":[{"id":"s1","name":"Speakers","index":0},{"id":"s2","name":"Speakers"}],
  "cameras":[{"id":"c1","name":"Cam"}])";

TEST(CallDevicesDialogState, SpeakerModeChoosesWhichSavedSetTheFieldsShow) {
  // The mode is raw JSON text, which lets one table cover numbers and booleans; nullptr leaves
  // SpeakerMode out altogether.
  struct Case {
    const char* mode;
    bool speaker;
  } const kCases[] = {{"1", true}, {"true", true}, {"0", false}, {"false", false}, {"2", false}, {nullptr, false}};
  for (const auto& c : kCases) {
    DevicesDialogFixture f;
    // Both sets have a saved microphone, m1 for speaker and m2 for headset, so the selected id
    // reveals which set was read.
    std::string prefs = R"({"SpeakerRecordSelection_UniqueId":"m1","HeadsetRecordSelection_UniqueId":"m2")";
    if (c.mode) prefs += std::string(R"(,"SpeakerMode":)") + c.mode;
    f.open(std::string(kDevices) + R"(,"preferences":)" + prefs + "}}");
    const auto mic = f.field("microphone");
    EXPECT_EQ(mic["selection"].toString(), c.speaker ? "SpeakerRecordSelection" : "HeadsetRecordSelection")
        << (c.mode ? c.mode : "none");
    EXPECT_EQ(mic["selectedId"].toString(), c.speaker ? "m1" : "m2") << (c.mode ? c.mode : "none");
    EXPECT_EQ(f.field("speaker")["selection"].toString(),
              c.speaker ? "SpeakerPlayoutSelection" : "HeadsetPlayoutSelection");
  }
}

TEST(CallDevicesDialogState, ASavedDeviceIsFoundByIdElseByAUniqueName) {
  DevicesDialogFixture f;
  f.open(std::string(kDevices) + R"(,"preferences":{
    "HeadsetRecordSelection_UniqueId":"old","HeadsetRecordSelection_DeviceName":"USB Mic",
    "HeadsetPlayoutSelection_UniqueId":"old","HeadsetPlayoutSelection_DeviceName":"Speakers"}})");
  // No input has the id "old", but just one is named "USB Mic", so the name leads to m1.
  EXPECT_EQ(f.field("microphone")["selectedId"].toString(), "m1");
  EXPECT_TRUE(f.field("microphone")["helper"].toString().isEmpty());
  // Two devices of that name: none is taken.
  EXPECT_FALSE(f.field("speaker")["hasSelection"].toBool());
  EXPECT_EQ(f.field("speaker")["helper"].toString(), QString::fromUtf8("Device unavailable \u2014 choose another output"));
  // Nothing is saved for the camera, and a lone device is still listed without being chosen.
  EXPECT_FALSE(f.field("camera")["hasSelection"].toBool());
  EXPECT_EQ(f.field("camera")["devices"].toList().size(), 1);
}

TEST(CallDevicesDialogState, TheVolumeShownStaysWithinZeroToAHundred) {
  // The member is spliced into the document as text; the empty one leaves volume out and gives the
  // default of 100. 37.6 shows as 38 because the percentage is rounded, not cut.
  for (const auto& [member, shown] : std::vector<std::pair<std::string, int>>{
           {"", 100}, {R"(,"volume":150)", 100}, {R"(,"volume":-5)", 0}, {R"(,"volume":37.6)", 38}}) {
    DevicesDialogFixture f;
    f.open(R"({"inputs":[])" + member + "}");
    EXPECT_EQ(f.state->volume_percent(), shown) << member;
  }
}

TEST(CallDevicesDialogState, SavingSendsTheWholeMapWithTheNewChoice) {
  DevicesDialogFixture f;
  f.open(std::string(kDevices) +
         R"(,"preferences":{"SpeakerMode":0,"videoQuality":"HD720","HeadsetRecordSelection_UniqueId":"m1"}})");
  f.state->select("HeadsetRecordSelection", "m2");
  EXPECT_TRUE(f.state->busy());
  f.state->select("HeadsetPlayoutSelection", "s1");  // one request at a time
  ASSERT_TRUE(f.idle());
  const auto saves = f.sent("saveCallDevices");
  ASSERT_EQ(saves.size(), 1u);
  ASSERT_TRUE(saves[0].is_string());
  // SpeakerMode and videoQuality must come back untouched. MediaIndex is 0 because "m2" has no
  // index. ordered_json also compares member order: the existing id is replaced in place and the
  // two new members follow at the end.
  EXPECT_EQ(Json::parse(saves[0].as_string()),
            Json::parse(R"({"SpeakerMode":0,"videoQuality":"HD720","HeadsetRecordSelection_UniqueId":"m2",
              "HeadsetRecordSelection_DeviceName":"Desk Mic","HeadsetRecordSelection_MediaIndex":0})"));
  EXPECT_EQ(f.field("microphone")["selectedId"].toString(), "m2");

  f.channel.table().set_reply("saveCallDevices",
                              MethodReply::error("account_change_failed", "Unable to switch audio devices."));
  const int generation = f.state->generation();
  f.state->select("HeadsetRecordSelection", "m1");
  ASSERT_TRUE(f.idle());
  EXPECT_EQ(f.messenger.text(), "Unable to change the device. Your call is still connected.");
  EXPECT_EQ(f.field("microphone")["selectedId"].toString(), "m2");  // the saved choice again
  // A refused save raises the generation too, which changes the rows and makes the picker show the
  // saved device again.
  EXPECT_EQ(f.state->generation(), generation + 1);
}

TEST(CallDevicesDialogState, TheSliderSendsOnceOnReleaseAsARealNumber) {
  DevicesDialogFixture f;
  f.open(R"({"volume":80})");
  f.state->dragVolume(30);
  f.state->dragVolume(50);
  EXPECT_EQ(f.state->volume_percent(), 50);
  // Dragging alone sends nothing; only the release does, with the last position.
  EXPECT_EQ(f.channel.table().count("setCallVolume"), 0u);
  f.state->releaseVolume();
  ASSERT_TRUE(f.idle());
  const auto sent = f.sent("setCallVolume");
  ASSERT_EQ(sent.size(), 1u);
  // The value stays a double all the way, so even a whole 50 goes out as a real number.
  ASSERT_TRUE(sent[0].is_double());
  EXPECT_EQ(sent[0].as_double(), 50.0);
  // Mute and back to the last volume accepted above 0.
  f.state->toggleMute();
  ASSERT_TRUE(f.idle());
  EXPECT_EQ(f.state->volume_percent(), 0);
  f.state->toggleMute();
  ASSERT_TRUE(f.idle());
  // Muting sent 0, which is never stored as the volume to restore, so the second toggle sends 50
  // again.
  EXPECT_EQ(f.sent("setCallVolume").back().as_double(), 50.0);
  // A refused change puts the slider back.
  f.channel.table().set_reply("setCallVolume", MethodReply::error("invalid_volume", "Invalid speaker volume."));
  f.state->dragVolume(10);
  f.state->releaseVolume();
  ASSERT_TRUE(f.idle());
  // The drag to 10 changed only the shown volume; the last accepted one was still 50.
  EXPECT_EQ(f.state->volume_percent(), 50);
  EXPECT_EQ(f.messenger.text(), "Unable to change speaker volume.");
}

TEST(CallDevicesDialogState, AReplyThatIsNotAnObjectGivesTheLoadErrorAndRetryLoads) {
  // Three ways to miss an object: text that does not parse, JSON that is an array, and a value
  // that is neither null nor a string.
  for (const Value& reply : {Value("not json"), Value("[1,2]"), Value(int64_t{3})}) {
    DevicesDialogFixture f;
    f.channel.table().set_reply("callDevices", MethodReply::success(reply));
    f.state = std::make_unique<CallDevicesDialogState>(f.channel.startup());
    f.state->load();
    ASSERT_TRUE(f.idle());
    EXPECT_EQ(f.state->error(), "Unable to load devices. Please try again.");
    EXPECT_FALSE(f.state->loaded());
    // The dialog is idle here, so it is the absence of a loaded document that stops this choice
    // from being sent.
    f.state->select("HeadsetRecordSelection", "m1");
    EXPECT_EQ(f.channel.table().count("saveCallDevices"), 0u);
    f.channel.table().set_reply("callDevices", MethodReply::success(Value(std::string(kDevices) + "}")));
    // The failed load cleared busy, so the same method can run again as the retry, and its success
    // clears the error.
    f.state->load();
    ASSERT_TRUE(f.idle());
    EXPECT_TRUE(f.state->loaded());
    EXPECT_TRUE(f.state->error().isEmpty());
  }
}

}  // namespace
}  // namespace quillon::ui
