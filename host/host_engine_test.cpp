// The main channel against the real engine on a real database.

#include <QThread>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "engine/core/bootstrap.h"
#include "host/app_channel.h"
#include "tests/peers/kamailio.h"
#include "tests/peers/peer_process.h"
#include "tests/peers/pulseaudio.h"
#include "uikit/testing/host_thread.h"
#include "uikit/testing/scripted_ends.h"

namespace quillon::host {
namespace {

using uikit::UiReply;
using uikit::testing::HostThread;
using uikit::testing::ScriptedUiEnd;

// Records the notifications the toasts show; the test plays the user.
struct RecordingNotifications : NotificationService {
  bool notify(const Notification& n, uint32_t& id, std::string&) override {
    std::lock_guard lock(mutex);
    summaries.push_back(n.summary);
    id = static_cast<uint32_t>(summaries.size());
    return true;
  }
  void close(uint32_t) override {}
  void reconnect() override {}
  std::mutex mutex;
  std::vector<std::string> summaries;
};

struct CountingPopup : CallPopup {
  CountingPopup(std::atomic<int>* made, PopupRequest request, std::mutex* mutex,
                std::function<void(const std::string&)>* choice) {
    std::lock_guard lock(*mutex);
    *choice = request.choice;
    ++*made;
  }
  bool has_window() const override { return true; }
  void reposition(int) override {}
};

class HostEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/i22-engine-XXXXXX";
    dir_ = mkdtemp(tmpl);
    setenv("LOCALAPPDATA", (dir_ + "/local").c_str(), 1);
    setenv("APPDATA", (dir_ + "/roam").c_str(), 1);
    std::filesystem::create_directories(dir_ + "/local/quillon");
    db_ = dir_ + "/local/quillon/quillon-v2.sqlite3";
    messenger_ = uikit::Messenger::create();
    ui_ = std::make_unique<ScriptedUiEnd>(messenger_);
    host_.run([&] {
      native_ = std::make_unique<uikit::NativeEnd>(messenger_);
      HostServices s = default_host_services();
      s.capture_device_count = [] { return 1; };
      s.make_notifications = [this]() -> std::unique_ptr<NotificationService> {
        auto n = std::make_unique<RecordingNotifications>();
        notifications_ = n.get();
        return n;
      };
      s.make_call_popup = [this](PopupRequest request) {
        return std::make_unique<CountingPopup>(&popups_, std::move(request), &popup_mutex_, &popup_choice_);
      };
      s.register_toast_identity = [](std::string&) { return true; };
      AppChannel::Options options;
      options.poll_interval_ms = 250;
      channel_ = std::make_unique<AppChannel>(
          *native_, &links_, &window_, std::move(s),
          [this](engine::BootstrapHost& boot) {
            const std::string none;
            engine::run_engine_bootstrap(boot, &none, &db_);
          },
          options);
      channel_->wait_for_bootstrap();
    });
  }
  void TearDown() override {
    host_.run([&] {
      channel_.reset();
      native_.reset();
    });
    ui_.reset();
    std::filesystem::remove_all(dir_);
  }
  UiReply call(const std::string& method, Value args = {}) {
    const int n = ui_->invoke(uikit::kStartupChannel, method, std::move(args));
    EXPECT_TRUE(ui_->wait_reply(n, 30000)) << method;
    return ui_->reply(n).value_or(UiReply{});
  }

  std::string dir_;
  std::string db_;
  std::shared_ptr<uikit::Messenger> messenger_;
  std::unique_ptr<ScriptedUiEnd> ui_;
  HostThread host_;
  std::unique_ptr<uikit::NativeEnd> native_;
  std::unique_ptr<AppChannel> channel_;
  LaunchLinkQueues links_;
  WindowState window_;
  RecordingNotifications* notifications_ = nullptr;
  std::atomic<int> popups_{0};
  std::mutex popup_mutex_;
  std::function<void(const std::string&)> popup_choice_;
};

TEST_F(HostEngineTest, ProvisioningDialWithoutRegistrarAndReset) {
  // A registrar that is not there: nothing listens on this port.
  const Value account(ValueMap{{"accountName", "Desk"}, {"username", "alice"}, {"password", "pw"},
                               {"domain", "127.0.0.1"}, {"transport", "UDP"}, {"sipPort", int32_t{9}}});
  UiReply r = call("applyProvisioning", Value(ValueMap{{"operatorCode", "op1"},
                                                       {"accounts", Value(Value::List{account})}}));
  ASSERT_EQ(r.kind, UiReply::Kind::kSuccess) << r.code << " " << r.message.value_or("");
  EXPECT_EQ(r.result, Value(int32_t{1}));
  r = call("uiSnapshot", Value(ValueMap{{"includeImages", false}}));
  ASSERT_TRUE(r.result.is_string());
  EXPECT_NE(r.result.as_string().find("alice"), std::string::npos);
  EXPECT_EQ(r.result.as_string().find("\"pw\""), std::string::npos) << "no password in the snapshot";
  r = call("dial", Value("sip:bob@127.0.0.1"));
  EXPECT_EQ(r.code, "not_registered") << r.message.value_or("");
  r = call("registrationStatus");
  ASSERT_TRUE(r.result.is_map());
  EXPECT_NE(*r.result.find("state"), Value(int32_t{4}));
  r = call("sipLog");
  EXPECT_EQ(r.kind, UiReply::Kind::kSuccess);
  links_.enqueue("tel:1");
  r = call("resetApp");
  EXPECT_EQ(r.kind, UiReply::Kind::kSuccess) << r.code << " " << r.message.value_or("");
  EXPECT_EQ(links_.size(true), 0u);
  r = call("uiSnapshot", Value(ValueMap{{"includeImages", false}}));
  ASSERT_TRUE(r.result.is_string());
  EXPECT_EQ(r.result.as_string().find("alice"), std::string::npos) << "the reset removed the account";
}

TEST_F(HostEngineTest, ProvisionedAccountRegistersAtKamailio) {
  quillon::testing::KamailioConfig config;
  config.tls = false;
  quillon::testing::Kamailio kamailio(config);
  std::string error;
  ASSERT_TRUE(kamailio.start(error)) << error;
  const Value account(ValueMap{{"accountName", "Desk"}, {"username", "alice"}, {"password", "alicepw"},
                               {"domain", "127.0.0.1"}, {"transport", "UDP"},
                               {"sipPort", int32_t{kamailio.udp_port()}}});
  UiReply r = call("applyProvisioning", Value(ValueMap{{"operatorCode", "op1"},
                                                           {"accounts", Value(Value::List{account})}}));
  ASSERT_EQ(r.kind, UiReply::Kind::kSuccess) << r.code << " " << r.message.value_or("");
  bool registered = false;
  for (int i = 0; i < 150 && !registered; ++i) {
    r = call("registrationStatus");
    registered = r.result.is_map() && *r.result.find("state") == Value(int32_t{4});
    if (!registered) QThread::msleep(100);
  }
  EXPECT_TRUE(registered) << uikit::to_debug_string(r.result);
  r = call("accountRegistrationStatus");
  ASSERT_TRUE(r.result.is_string());
  EXPECT_EQ(r.result.as_string().find("alicepw"), std::string::npos);
}

// A call from sipp through kamailio rings with a notification and a popup;
// Answer from either answers it, and sipp sees the 200.
TEST_F(HostEngineTest, AnIncomingCallIsAnsweredFromItsNotificationOrPopup) {
  if (quillon::testing::find_program("sipp").empty()) GTEST_SKIP() << "sipp is not installed";
  // The answered call's media needs a sound card.
  quillon::testing::PulseDaemon pulse;
  std::string pulse_error;
  ASSERT_TRUE(pulse.start(pulse_error)) << pulse_error;
  quillon::testing::KamailioConfig config;
  config.tls = false;
  quillon::testing::Kamailio kamailio(config);
  std::string error;
  ASSERT_TRUE(kamailio.start(error)) << error;
  const Value account(ValueMap{{"accountName", "Desk"}, {"username", "alice"}, {"password", "alicepw"},
                               {"domain", "127.0.0.1"}, {"transport", "UDP"},
                               {"sipPort", int32_t{kamailio.udp_port()}}});
  UiReply r = call("applyProvisioning", Value(ValueMap{{"operatorCode", "op1"},
                                                       {"accounts", Value(Value::List{account})}}));
  ASSERT_EQ(r.kind, UiReply::Kind::kSuccess) << r.code << " " << r.message.value_or("");
  ASSERT_TRUE(uikit::testing::wait_until([&] {
    r = call("registrationStatus");
    return r.result.is_map() && *r.result.find("state") == Value(int32_t{4});
  })) << uikit::to_debug_string(r.result);

  // Answered once from the notification, once from the popup.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "notification" : "popup");
    quillon::testing::TempDir dir("quillon-sipp-toast");
    quillon::testing::PeerProcess sipp;
    const int port = quillon::testing::free_port();
    ASSERT_TRUE(sipp.start({"sipp", "127.0.0.1:" + std::to_string(kamailio.udp_port()), "-sf",
                            std::string(QUILLON_SOURCE_DIR) + "/host/testdata/call_alice_through_proxy.xml", "-s",
                            "alice", "-i", "127.0.0.1", "-p", std::to_string(port), "-m", "1", "-nostdin",
                            "-timeout", "120s", "-trace_err", "-error_file", (dir.path() / "errors.log").string()},
                           dir.path() / "sipp.log", error))
        << error;
    // The ring reaches the toasts through the engine event and the poll.
    ASSERT_TRUE(uikit::testing::wait_until(
        [&] {
          std::lock_guard lock(notifications_->mutex);
          return notifications_->summaries.size() == static_cast<size_t>(round + 1);
        },
        120000))
        << quillon::testing::read_text(dir.path() / "sipp.log") << kamailio.log_text();
    EXPECT_EQ(popups_.load(), round + 1);
    {
      std::lock_guard lock(notifications_->mutex);
      EXPECT_EQ(notifications_->summaries.back(), "Bob Example");
    }
    if (round == 0) {
      host_.run([&] { notifications_->on_action(1, "answer"); });
    } else {
      std::function<void(const std::string&)> choice;
      {
        std::lock_guard lock(popup_mutex_);
        choice = popup_choice_;
      }
      choice("answer");
    }
    EXPECT_EQ(sipp.wait(std::chrono::seconds(120)), 0)
        << quillon::testing::read_text(dir.path() / "sipp.log") << quillon::testing::read_text(dir.path() / "errors.log");
  }
}

}  // namespace
}  // namespace quillon::host
