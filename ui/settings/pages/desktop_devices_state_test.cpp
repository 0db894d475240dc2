// The devices page's state over a scripted native side.

#include <gtest/gtest.h>

#include <mutex>

#include <nlohmann/json.hpp>

#include "ui/settings/pages/desktop_devices_state.h"
#include "ui/testing/scripted_channel.h"

namespace quillon::ui {
namespace {

using testing::wait_for;
using uikit::MethodReply;
using uikit::Value;

// The system default first, two devices of one name, cameras with their
// own resolutions.
constexpr char kDevices[] = R"j({
  "outputs": [{"id": "", "name": "System default"}, {"id": "out-1", "name": "Speakers", "index": 3},
              {"id": "out-2", "name": "Speakers", "index": 4}, {"id": "out-3", "name": "Headset earpiece"}],
  "inputs": [{"id": "", "name": "System default"}, {"id": "in-1", "name": "Desk mic", "index": 1}],
  "cameras": [{"id": "", "name": "System default"},
              {"id": "cam-1", "name": "Webcam", "resolutions": {"640x480": "640 × 480", "1920x1080": "1920 × 1080"}},
              {"id": "cam-2", "name": "Old cam", "resolutions": {"320x240": "320 × 240"}}],
  "qualities": {"VGA": "VGA (640 × 480)", "HD720": "HD (1280 × 720)", "HD1080": "Full HD (1920 × 1080)"},
  "preferences": %PREFS%})j";

// Every test shares these device lists and varies only the saved choice, spliced in over the seven
// characters of the marker. The argument goes in unescaped, so it must be a JSON value itself.
std::string devices_with(const std::string& preferences) {
  std::string text = kDevices;
  text.replace(text.find("%PREFS%"), 7, preferences);
  return text;
}

// Member order matters: the state is built from the channel, so the channel comes first, and the
// mutex and the sent list that the save handler uses come before both. The callbacks capture this,
// so a fixture has to stay where it was made.
struct Fixture {
  std::mutex mutex;  // the save handler runs on the host thread
  std::vector<std::string> sent;
  testing::ScriptedChannel channel;
  int saves = 0;
  std::vector<std::string> snacks;
  DesktopDevicesState state{channel.startup(), {[this] { ++saves; }, [this](const QString& t) { snacks.push_back(t.toStdString()); }}};

  // Saving succeeds unless a test sets another reply.
  Fixture() { save_reply(MethodReply::success()); }
  // Closed in the destructor body, while the members that the save handler reaches through this
  // still exist.
  ~Fixture() { channel.close(); }
  // Only sets what the next request will get, as JSON text; the state sees it after another load.
  void devices(const std::string& preferences) {
    channel.table().set_reply("desktopDevices", MethodReply::success(Value(devices_with(preferences))));
  }
  // The argument is recorded before the reply is chosen, so last_sent() also shows attempts that
  // were answered with an error.
  void save_reply(MethodReply reply) {
    channel.table().set_handler("saveDesktopDevices", [this, reply](const uikit::MethodCall& call, std::unique_ptr<uikit::MethodResult> r) {
      {
        // The inner scope drops the lock before the result is answered, so no reply runs with the
        // mutex held.
        std::lock_guard lock(mutex);
        sent.push_back(call.arguments.is_string() ? call.arguments.as_string() : "(not text)");
      }
      if (reply.kind == MethodReply::Kind::kSuccess) return r->success();
      r->error(reply.code, reply.message.value_or(""));
    });
  }
  // Null when nothing was sent. This JSON type sorts its keys, so comparisons ignore the order in
  // which the state wrote them.
  nlohmann::json last_sent() {
    std::lock_guard lock(mutex);
    return sent.empty() ? nlohmann::json() : nlohmann::json::parse(sent.back());
  }
  // The count is taken before the request, because a test may load several times. A higher count
  // shows only that the request arrived; busy() going false shows that the reply was taken in. A
  // timeout leaves this helper alone, and the calling test goes on, marked as failed.
  void load() {
    const size_t asked = channel.table().count("desktopDevices");
    state.load();
    ASSERT_TRUE(wait_for([&] { return channel.table().count("desktopDevices") > asked && !state.busy(); }));
  }
  // An unknown key gives an empty map, which value() turns into "", the same text as the system
  // default's id.
  QVariantMap selection(const char* key) const {
    for (const QVariant& s : state.selections())
      if (s.toMap()["key"] == key) return s.toMap();
    return {};
  }
  std::string value(const char* key) const { return selection(key)["value"].toString().toStdString(); }
  std::vector<std::string> names(const char* key) const {
    std::vector<std::string> out;
    for (const QVariant& o : selection(key)["options"].toList()) out.push_back(o.toMap()["name"].toString().toStdString());
    return out;
  }
  // Flattens each option to key=label, so one comparison checks keys, labels and order.
  std::vector<std::string> resolutions() const {
    std::vector<std::string> out;
    for (const QVariant& o : state.resolutions()["options"].toList())
      out.push_back(o.toMap()["key"].toString().toStdString() + "=" + o.toMap()["label"].toString().toStdString());
    return out;
  }
};

using Names = std::vector<std::string>;

// One reply covers the ways a saved choice is matched: by id, by a name when the id is empty, by
// neither, and with nothing saved at all.
TEST(DesktopDevicesState, ShowsSavedDevicesByIdOrUniqueNameAndAnUnpluggedOneAsUnavailable) {
  Fixture f;
  f.devices(R"({"SpeakerMode": 1,
    "HeadsetPlayoutSelection_UniqueId": "gone", "HeadsetPlayoutSelection_DeviceName": "USB headset",
    "HeadsetRecordSelection_UniqueId": "", "HeadsetRecordSelection_DeviceName": "Desk mic",
    "SpeakerPlayoutSelection_UniqueId": "", "SpeakerPlayoutSelection_DeviceName": "Speakers",
    "SpeakerRecordSelection_UniqueId": "in-gone",
    "CameraDeviceSelection_UniqueId": "cam-1", "videoQuality": "HD1080"})");
  f.state.start();
  // busy() is false before the first request too, so the wait also asks for has_devices(), which
  // needs a stored reply.
  ASSERT_TRUE(wait_for([&] { return f.state.has_devices() && !f.state.busy(); }));
  EXPECT_TRUE(f.state.error().isEmpty());
  EXPECT_TRUE(f.state.speaker_mode());

  // Unplugged: the saved id stays the value, listed with its saved name.
  EXPECT_EQ(f.value("HeadsetPlayoutSelection"), "gone");
  // The two devices of one name both stay listed, and the missing one is added as a fifth entry at
  // the end.
  EXPECT_EQ(f.names("HeadsetPlayoutSelection"),
            (Names{"System default", "Speakers", "Speakers", "Headset earpiece", "USB headset (unavailable — using default)"}));
  // An empty id with a name found once: that device.
  EXPECT_EQ(f.value("HeadsetRecordSelection"), "in-1");
  // A name found twice: the system default.
  EXPECT_EQ(f.value("SpeakerPlayoutSelection"), "");
  // Falling back to the default adds no entry: the four reported outputs are the whole list.
  EXPECT_EQ(f.names("SpeakerPlayoutSelection").size(), 4u);
  EXPECT_EQ(f.value("SpeakerRecordSelection"), "in-gone");
  // No name was saved with this id, so a general label takes its place.
  EXPECT_EQ(f.names("SpeakerRecordSelection").back(), "Saved device (unavailable — using default)");
  // Nothing is saved for ringing, which also reads as the system default.
  EXPECT_EQ(f.value("OnRingPlayoutSelection"), "");
  EXPECT_EQ(f.value("CameraDeviceSelection"), "cam-1");
  EXPECT_EQ(f.selection("CameraDeviceSelection")["section"].toString(), "Other devices");
  EXPECT_EQ(f.selection("CameraDeviceSelection")["label"].toString(), "Camera");

  // The named quality takes the camera's label and moves to the end.
  EXPECT_EQ(f.state.resolutions()["value"].toString(), "HD1080");
  // cam-1 offers 1920x1080, the size HD1080 stands for, so that size is listed once, under the
  // saved key, and not a second time as "saved maximum".
  EXPECT_EQ(f.resolutions(), (Names{"640x480=640 × 480", "HD1080=1920 × 1080"}));
}

TEST(DesktopDevicesState, ResolutionChoicesFollowTheCamera) {
  struct Case {
    const char* preferences;
    Names choices;
  } cases[] = {
      // No saved camera: the first real one.
      {R"({})", {"640x480=640 × 480", "1920x1080=1920 × 1080", "HD720=HD720 (saved maximum)"}},
      {R"({"CameraDeviceSelection_UniqueId": "cam-2", "videoQuality": "HD1080"})",
       {"320x240=320 × 240", "HD1080=HD1080 (saved maximum)"}},
      {R"({"CameraDeviceSelection_UniqueId": "cam-2", "videoQuality": "320x240"})", {"320x240=320 × 240"}},
  };
  // With nothing saved the maximum is HD720; cam-1 has no such size, so it is appended as the
  // saved maximum. cam-2 lacks HD1080 and gets it appended likewise, while a saved 320x240 is
  // already on offer and adds nothing.
  for (const Case& c : cases) {
    // A new fixture for each case, because a second load in the same state would keep the first
    // case's working copy.
    Fixture f;
    f.devices(c.preferences);
    f.load();
    EXPECT_EQ(f.resolutions(), c.choices) << c.preferences;
  }
  // No camera at all: the three named qualities.
  Fixture f;
  // The reply has neither device lists nor preferences, and still counts as a good load.
  f.channel.table().set_reply("desktopDevices", MethodReply::success(Value(std::string(
      R"j({"qualities": {"VGA": "VGA (640 × 480)", "HD720": "HD (1280 × 720)", "HD1080": "Full HD (1920 × 1080)"}})j"))));
  f.load();
  EXPECT_EQ(f.resolutions(), (Names{"VGA=VGA (640 × 480)", "HD720=HD (1280 × 720)", "HD1080=Full HD (1920 × 1080)"}));
  EXPECT_EQ(f.state.resolutions()["value"].toString(), "HD720");
}

// Edits, refreshes with different stored preferences, then saves, to show that the edits win and
// that untouched members go back unchanged.
TEST(DesktopDevicesState, ChoicesSurviveARefreshAndSaveWholeWithTheUnpluggedId) {
  Fixture f;
  f.devices(R"({"SpeakerMode": 0, "HeadsetPlayoutSelection_UniqueId": "gone", "HeadsetPlayoutSelection_DeviceName": "USB headset"})");
  f.load();
  f.state.choose("OnRingPlayoutSelection", "out-2");
  f.state.choose("HeadsetRecordSelection", "in-1");
  f.state.setSpeakerMode(true);
  f.state.chooseResolution("1920x1080");
  // The lists are renewed; the working copy is not.
  f.devices(R"({"SpeakerMode": 0})");
  f.load();
  EXPECT_EQ(f.value("OnRingPlayoutSelection"), "out-2");
  EXPECT_TRUE(f.state.speaker_mode());

  QVariant closed;
  // The variant stays invalid until the signal delivers its result, so isValid() tells that the
  // page was asked to close.
  QObject::connect(&f.state, &DesktopDevicesState::closeRequested, [&](const QVariant& r) { closed = r; });
  f.state.save();
  // Busy is set inside save() itself, before any reply can be handled.
  EXPECT_TRUE(f.state.busy());
  ASSERT_TRUE(wait_for([&] { return closed.isValid(); }));
  EXPECT_TRUE(closed.toBool());
  EXPECT_TRUE(f.state.saved());
  EXPECT_FALSE(f.state.busy());
  EXPECT_EQ(f.saves, 1);
  // The comparison is exact, so an extra or missing member fails it. Choosing a device writes its
  // id, name and index (out-2 gives 4), the unplugged headset keeps just the two members it came
  // with, and the speaker mode goes out as the number 1, not true.
  EXPECT_EQ(f.last_sent(), nlohmann::json::parse(R"({"SpeakerMode": 1,
    "HeadsetPlayoutSelection_UniqueId": "gone", "HeadsetPlayoutSelection_DeviceName": "USB headset",
    "OnRingPlayoutSelection_UniqueId": "out-2", "OnRingPlayoutSelection_DeviceName": "Speakers", "OnRingPlayoutSelection_MediaIndex": 4,
    "HeadsetRecordSelection_UniqueId": "in-1", "HeadsetRecordSelection_DeviceName": "Desk mic", "HeadsetRecordSelection_MediaIndex": 1,
    "videoQuality": "1920x1080"})"));
  // A change after the save clears the saved line; a device without an
  // index is saved with 0.
  f.state.choose("SpeakerPlayoutSelection", "out-3");
  EXPECT_FALSE(f.state.saved());
  EXPECT_EQ(f.state.preferences()["SpeakerPlayoutSelection_MediaIndex"], 0);
}

TEST(DesktopDevicesState, LoadFailuresSayTheSameAndKeepTheListsShown) {
  // In turn: an error reply, JSON that is no object, text that is no JSON, and a value that is no
  // text. Each must end in the same message.
  for (MethodReply reply : {MethodReply::error("devices_unavailable", "Device settings are not ready."),
                            MethodReply::success(Value(std::string("[1, 2]"))), MethodReply::success(Value(std::string("{not json"))),
                            MethodReply::success(Value(int64_t{7}))}) {
    Fixture f;
    f.channel.table().set_reply("desktopDevices", reply);
    f.load();
    EXPECT_EQ(f.state.error(), "Unable to load devices. Please try again.");
    EXPECT_FALSE(f.state.has_devices());
  }
  // A missing reply reads as no devices at all, which is no failure.
  Fixture empty;
  empty.channel.table().set_reply("desktopDevices", MethodReply::success());
  empty.load();
  EXPECT_TRUE(empty.state.error().isEmpty());
  EXPECT_TRUE(empty.state.has_devices());

  // From here a good load comes first, so the later failure has lists to keep.
  Fixture f;
  f.devices("{}");
  f.load();
  f.channel.table().set_reply("desktopDevices", MethodReply::error("account_change_pending", "Busy."));
  f.load();
  EXPECT_EQ(f.state.error(), "Unable to load devices. Please try again.");
  EXPECT_TRUE(f.state.has_devices());
  // Two headset, two speakerphone and one ring selection, plus the camera.
  EXPECT_EQ(f.state.selections().size(), 6);
  f.devices("{}");
  f.load();
  EXPECT_TRUE(f.state.error().isEmpty());
}

// Three failed saves in a row on one state; each must leave it ready for the next attempt.
TEST(DesktopDevicesState, SaveFailuresShowTheNativeReasonAndKeepTheCopy) {
  Fixture f;
  f.devices(R"({"SpeakerMode": 1})");
  f.load();
  // Differs from the loaded value, so the check after the failure can tell a kept edit from a
  // reset one.
  f.state.setSpeakerMode(false);
  f.save_reply(MethodReply::error("devices_busy", "End all calls before saving device settings."));
  f.state.save();
  // Counting the snack bars tells the attempts apart, as the list is not cleared between them.
  ASSERT_TRUE(wait_for([&] { return f.snacks.size() == 1; }));
  EXPECT_EQ(f.snacks[0], "End all calls before saving device settings.");
  EXPECT_FALSE(f.state.busy());
  EXPECT_FALSE(f.state.saved());
  EXPECT_FALSE(f.state.speaker_mode());
  EXPECT_EQ(f.saves, 0);

  // A technical message, or no handler at all, reads as the fallback.
  f.save_reply(MethodReply::error("devices_save_failed", "HRESULT 0x80070005"));
  // Nothing was edited since the last failure; saving again still sends the copy.
  f.state.save();
  ASSERT_TRUE(wait_for([&] { return f.snacks.size() == 2; }));
  f.channel.table().remove("saveDesktopDevices");
  f.state.save();
  ASSERT_TRUE(wait_for([&] { return f.snacks.size() == 3; }));
  EXPECT_EQ(f.snacks[1], "Unable to save devices. Please try again.");
  EXPECT_EQ(f.snacks[2], "Unable to save devices. Please try again.");
  EXPECT_EQ(f.saves, 0);
}

}  // namespace
}  // namespace quillon::ui
