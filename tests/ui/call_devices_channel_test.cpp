// The in-call devices dialog's and the call statistics page's states over
// the program's own main channel and the real engine, with the test's
// PulseAudio daemon as the sound card: the dialog lists its devices and a
// volume set from the slider is what the next opening reads back; a call to
// baresip through kamailio shows its codec and growing packet counts.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>

#include "engines/media/audio_device/windows_audio_device.h"
#include "storage/account_store.h"
#include "storage/app_database.h"
#include "tests/peers/baresip.h"
#include "tests/peers/kamailio.h"
#include "tests/peers/pulseaudio.h"
#include "tests/ui/app_channel_harness.h"
#include "ui/calls/screens/call_devices_dialog_state.h"
#include "ui/calls/screens/call_statistics_screen_state.h"
#include "ui/platform/channel_call.h"
#include "uikit/testing/host_thread.h"

namespace quillon {
namespace {

using uikit::testing::wait_until;

QStringList names_of(const QVariantMap& field) {
  QStringList out;
  for (const auto& d : field["devices"].toList()) out << d.toMap()["name"].toString() + " <" + d.toMap()["id"].toString() + ">";
  return out;
}

class CallDevicesChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(pulse_.start(error)) << error;
    const auto folder = std::filesystem::path(std::getenv("LOCALAPPDATA")) / "call-devices";
    std::filesystem::create_directories(folder);
    db_ = (folder / "quillon-v2.sqlite3").string();
    std::filesystem::remove(db_);
    ASSERT_TRUE(storage::open_app_database(db_, error)) << error;
    if (with_call_) {
      testing::KamailioConfig k;
      k.tls = false;
      kamailio_ = std::make_unique<testing::Kamailio>(k);
      ASSERT_TRUE(kamailio_->start(error)) << error;
      testing::BaresipConfig bob;
      bob.registrar_port = kamailio_->udp_port();
      baresip_ = std::make_unique<testing::Baresip>(bob);
      ASSERT_TRUE(baresip_->start(error)) << error;
      storage::SipAccountUpdate u;
      u.account_name = "Desk";
      u.username = "alice";
      u.password = "alicepw";
      u.domain = "127.0.0.1";
      u.transport = "UDP";
      u.port = kamailio_->udp_port();
      ASSERT_GT(storage::save_sip_account(db_, u, error), 0) << error;
    }
    // The volume goes to the sound server's playout as in the program.
    harness_ = std::make_unique<testing::AppChannelHarness>(db_, [](host::HostServices& services) {
      services.set_audio_volume = [](double factor) { media::set_windows_audio_volume(static_cast<float>(factor)); };
    });
  }
  void TearDown() override {
    harness_.reset();
    baresip_.reset();
    kamailio_.reset();
    pulse_.stop();
  }
  // Opens the dialog's state; before the engine exists the load fails, and
  // the dialog's Retry loads again.
  std::unique_ptr<ui::CallDevicesDialogState> open() {
    auto state = std::make_unique<ui::CallDevicesDialogState>(harness_->startup());
    state->load();
    EXPECT_TRUE(wait_until([&] {
      if (state->busy()) return false;
      if (state->loaded()) return true;
      state->load();
      return false;
    }, 120000)) << state->error().toStdString();
    return state;
  }
  bool with_call_ = false;
  std::string db_;
  testing::PulseDaemon pulse_;
  std::unique_ptr<testing::Kamailio> kamailio_;
  std::unique_ptr<testing::Baresip> baresip_;
  std::unique_ptr<testing::AppChannelHarness> harness_;
};

class CallStatisticsChannelTest : public CallDevicesChannelTest {
 protected:
  CallStatisticsChannelTest() { with_call_ = true; }
};

TEST_F(CallDevicesChannelTest, ListsTheSoundServersDevicesAndReadsTheVolumeBack) {
  auto dialog = open();
  ASSERT_TRUE(dialog->loaded());
  QVariantMap microphone, speaker;
  for (const auto& f : dialog->fields()) {
    if (f.toMap()["key"] == "microphone") microphone = f.toMap();
    if (f.toMap()["key"] == "speaker") speaker = f.toMap();
  }
  const QString inputs = names_of(microphone).join(", "), outputs = names_of(speaker).join(", ");
  EXPECT_TRUE(inputs.contains("sine_a") && inputs.contains("sine_b")) << inputs.toStdString();
  EXPECT_TRUE(outputs.contains("sink_a") && outputs.contains("sink_b")) << outputs.toStdString();

  dialog->dragVolume(50);
  dialog->releaseVolume();
  ASSERT_TRUE(wait_until([&] { return !dialog->busy(); }));
  EXPECT_EQ(dialog->volume_percent(), 50);
  dialog.reset();
  auto again = open();
  EXPECT_EQ(again->volume_percent(), 50);
  EXPECT_EQ(again->volume(), 50.0);
}

// baresip answers alice's call; the page's samples of the real statistics
// name the codec and count more packets each second.
TEST_F(CallStatisticsChannelTest, ARunningCallShowsItsCodecAndGrowingCounts) {
  // The dial is refused until the account has registered.
  std::string call_id;
  ASSERT_TRUE(wait_until([&] {
    std::optional<ui::Result<uikit::Value>> dialled;
    ui::call_method(harness_->startup(), "dial", uikit::Value("bob"), [&](ui::Result<uikit::Value> r) { dialled = r; });
    if (!wait_until([&] { return dialled.has_value(); }, 30000) || !dialled->ok()) {
      uikit::testing::wait_until([] { return false; }, 500);
      return false;
    }
    return true;
  }, 120000));
  // The call once baresip has answered.
  ASSERT_TRUE(wait_until([&] {
    std::optional<ui::Result<uikit::Value>> calls;
    ui::call_method(harness_->startup(), "callsSnapshot", {}, [&](ui::Result<uikit::Value> r) { calls = r; });
    if (!wait_until([&] { return calls.has_value(); }, 30000) || !calls->ok()) return false;
    const auto* list = calls->value().get_if<uikit::Value::List>();
    for (const auto& c : list ? *list : uikit::Value::List{}) {
      const auto* m = c.get_if<uikit::ValueMap>();
      const uikit::Value* state = m ? m->find("state") : nullptr;
      if (state && state->is_int64() && state->as_int64() == 3) call_id = m->find("callId")->as_string();
    }
    return !call_id.empty();
  }, 90000)) << baresip_->log_text();
  ui::CallSession call;
  call.callId = call_id;
  ui::CallStatisticsScreenState page(harness_->startup(), call, ui::CallStatisticsTimings{std::chrono::milliseconds(1000)});
  page.start();
  auto row = [&](const char* section, const char* label) {
    for (const auto& s : page.sections()) {
      if (s.toMap()["title"] != section) continue;
      for (const auto& r : s.toMap()["rows"].toList()) {
        if (r.toMap()["label"] == label) return r.toMap()["value"].toString().toStdString();
      }
    }
    return std::string();
  };
  // Media may take a moment to report; then the counts go on growing.
  ASSERT_TRUE(wait_until([&] { return row("Audio", "Codec") != "Waiting for media"; }, 60000)) << row("Audio", "Codec");
  const std::string codec = row("Audio", "Codec");
  EXPECT_FALSE(codec.empty());
  const std::string first = row("Data received", "Packets");
  EXPECT_TRUE(wait_until([&] {
    const std::string now = row("Data received", "Packets");
    return now != "Waiting for media" && first != "Waiting for media" && std::stoll(now) > std::stoll(first);
  }, 60000)) << first << " then " << row("Data received", "Packets");
  EXPECT_TRUE(wait_until([&] { return row("Data received", "Throughput").find("kbit/s") != std::string::npos; }, 60000))
      << row("Data received", "Throughput");
  EXPECT_FALSE(page.ended());
  std::cerr << "statistics: codec " << codec << ", received " << row("Data received", "Packets") << ", "
            << row("Data received", "Throughput") << ", sent " << row("Data sent", "Packets") << "\n";
  page.dispose();
  std::optional<ui::Result<uikit::Value>> ended;
  ui::call_method(harness_->startup(), "endCall", uikit::Value(call_id), [&](ui::Result<uikit::Value> r) { ended = r; });
  wait_until([&] { return ended.has_value(); }, 30000);
}

}  // namespace
}  // namespace quillon
