// The main channel against the real engine on a real database.

#include <QThread>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/core/bootstrap.h"
#include "host/app_channel.h"
#include "platform/audio/audio_endpoints.h"
#include "tests/peers/baresip.h"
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

// Counts the database files this process opens: SQLite's default file
// system with a counter in front of its open, so every opener is seen.
class CountingVfs {
 public:
  static CountingVfs& get() {
    static CountingVfs* vfs = new CountingVfs;  // connections may outlive any scope
    return *vfs;
  }
  int opens() const { return opens_.load(); }

 private:
  CountingVfs() {
    base_ = sqlite3_vfs_find(nullptr);
    vfs_ = *base_;
    vfs_.zName = "counting";
    vfs_.xOpen = &CountingVfs::open;
    sqlite3_vfs_register(&vfs_, 1);
  }
  static int open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out) {
    CountingVfs& self = get();
    if ((flags & SQLITE_OPEN_MAIN_DB) != 0) ++self.opens_;
    return self.base_->xOpen(self.base_, name, file, flags, out);
  }
  sqlite3_vfs* base_ = nullptr;
  sqlite3_vfs vfs_{};
  std::atomic<int> opens_{0};
};

class HostEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sound card of the calls' media.
    std::string error;
    ASSERT_TRUE(pulse_.start(error, std::chrono::seconds(60))) << error;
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
      // The save dialog: the chosen path, or cancelled when it is empty.
      s.save_sip_log_dialog = [this](std::function<void(bool, const std::string&)> done) {
        const std::string path = sip_log_path_;
        std::thread([done = std::move(done), path] { done(path.empty(), path); }).detach();
        return true;
      };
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
  // Records every callsChanged push: the states of its calls, in order.
  void watch_pushes() {
    ui_->table().set_handler("callsChanged", [this](const MethodCall& call, std::unique_ptr<MethodResult> r) {
      std::vector<std::pair<std::string, int64_t>> calls;
      if (call.arguments.is_list()) {
        for (const Value& c : call.arguments.as_list()) {
          if (!c.is_map()) continue;
          const Value* id = c.find("callId");
          const Value* state = c.find("state");
          calls.emplace_back(id && id->is_string() ? id->as_string() : "",
                             !state ? -1 : state->is_int32() ? state->as_int32() : state->is_int64() ? state->as_int64() : -1);
        }
      }
      std::lock_guard lock(pushes_mutex_);
      pushes_.push_back(std::move(calls));
      if (r) r->success();
    });
  }
  // Waits for a push after the `from`th that satisfies `match`; its index.
  int wait_push(size_t from, const std::function<bool(const std::vector<std::pair<std::string, int64_t>>&)>& match) {
    int found = -1;
    uikit::testing::wait_until([&] {
      std::lock_guard lock(pushes_mutex_);
      for (size_t i = from; i < pushes_.size(); ++i) {
        if (match(pushes_[i])) {
          found = static_cast<int>(i);
          return true;
        }
      }
      return false;
    }, 90000);
    return found;
  }
  static std::function<bool(const std::vector<std::pair<std::string, int64_t>>&)> one_call_in(int64_t state) {
    return [state](const auto& calls) { return calls.size() == 1 && calls[0].second == state; };
  }
  std::string pushes_text() {
    std::lock_guard lock(pushes_mutex_);
    std::string out;
    for (const auto& p : pushes_) {
      out += "[";
      for (const auto& [id, state] : p) out += id + ":" + std::to_string(state) + " ";
      out += "] ";
    }
    return out;
  }
  bool wait_registered() {
    return uikit::testing::wait_until([&] {
      const UiReply r = call("registrationStatus");
      return r.result.is_map() && *r.result.find("state") == Value(int32_t{4});
    }, 90000);
  }
  Value alice(int port) {
    return Value(ValueMap{{"name", "Desk"}, {"username", "alice"}, {"password", "alicepw"},
                          {"domain", "127.0.0.1"}, {"transport", "UDP"}, {"sipPort", int32_t{port}}});
  }

  UiReply call(const std::string& method, Value args = {}) {
    const int n = ui_->invoke(uikit::kStartupChannel, method, std::move(args));
    EXPECT_TRUE(ui_->wait_reply(n, 30000)) << method;
    return ui_->reply(n).value_or(UiReply{});
  }

  quillon::testing::PulseDaemon pulse_;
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
  std::string sip_log_path_;
  std::mutex pushes_mutex_;
  std::vector<std::vector<std::pair<std::string, int64_t>>> pushes_;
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
  ASSERT_TRUE(r.result.is_map());
  // The export writes the log to the chosen file; a cancel writes nothing.
  sip_log_path_ = dir_ + "/exported.txt";
  r = call("shareSipLog");
  EXPECT_EQ(r.kind, UiReply::Kind::kSuccess) << r.code << " " << r.message.value_or("");
  EXPECT_TRUE(std::filesystem::exists(sip_log_path_));
  sip_log_path_.clear();
  std::filesystem::remove(dir_ + "/exported.txt");
  r = call("shareSipLog");
  EXPECT_EQ(r.kind, UiReply::Kind::kSuccess);
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/exported.txt"));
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

TEST_F(HostEngineTest, SavedAccountDialsBaresipAndEndsTheCall) {
  quillon::testing::KamailioConfig config;
  config.tls = false;
  quillon::testing::Kamailio kamailio(config);
  std::string error;
  ASSERT_TRUE(kamailio.start(error)) << error;
  quillon::testing::BaresipConfig bob;
  bob.registrar_port = kamailio.udp_port();
  quillon::testing::Baresip baresip(bob);
  ASSERT_TRUE(baresip.start(error, std::chrono::seconds(60))) << error;
  watch_pushes();

  UiReply r = call("saveSipAccount", alice(kamailio.udp_port()));
  ASSERT_EQ(r.kind, UiReply::Kind::kSuccess) << r.code << " " << r.message.value_or("");
  ASSERT_TRUE((r.result.is_int64() && r.result.as_int64() >= 1) || (r.result.is_int32() && r.result.as_int32() >= 1)) << uikit::to_debug_string(r.result);
  ASSERT_TRUE(wait_registered()) << kamailio.log_text();

  r = call("dial", Value("bob"));
  ASSERT_EQ(r.kind, UiReply::Kind::kSuccess) << r.code << " " << r.message.value_or("");
  // baresip answers at once: the dialling state can come and go between
  // two polls of the calls list, the answered call stays until we end it.
  const int active = wait_push(0, one_call_in(3));
  ASSERT_GE(active, 0) << pushes_text() << baresip.log_text();
  std::string id;
  {
    std::lock_guard lock(pushes_mutex_);
    id = pushes_[active][0].first;
  }
  r = call("endCall", Value(id));
  EXPECT_EQ(r.kind, UiReply::Kind::kSuccess) << r.code;
  EXPECT_GE(wait_push(active, [](const auto& calls) { return calls.empty(); }), 0) << pushes_text();
}

// Ten seconds of an answered call with the window in front, the 250 ms
// poll running and the UI asking for the calls, the registration and the
// attention badges as its timers do: the database and the sound server are
// reached over connections made before, not new ones per poll.
TEST_F(HostEngineTest, AnActiveCallReusesItsDatabaseAndSoundServerConnections) {
  CountingVfs& vfs = CountingVfs::get();
  quillon::testing::KamailioConfig config;
  config.tls = false;
  quillon::testing::Kamailio kamailio(config);
  std::string error;
  ASSERT_TRUE(kamailio.start(error)) << error;
  quillon::testing::BaresipConfig bob;
  bob.registrar_port = kamailio.udp_port();
  quillon::testing::Baresip baresip(bob);
  ASSERT_TRUE(baresip.start(error, std::chrono::seconds(60))) << error;
  watch_pushes();
  UiReply r = call("saveSipAccount", alice(kamailio.udp_port()));
  ASSERT_EQ(r.kind, UiReply::Kind::kSuccess) << r.code << " " << r.message.value_or("");
  ASSERT_TRUE(wait_registered()) << kamailio.log_text();
  window_.foreground = true;
  r = call("dial", Value("bob"));
  ASSERT_EQ(r.kind, UiReply::Kind::kSuccess) << r.code << " " << r.message.value_or("");
  const int active = wait_push(0, one_call_in(3));
  ASSERT_GE(active, 0) << pushes_text() << baresip.log_text();
  // Whatever a call opens once has been opened by its first pushes and polls.
  for (int i = 0; i < 4; ++i) {
    call("callsSnapshot");
    call("sipSimple", Value(R"({"op":"attention"})"));
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }

  const int opens = vfs.opens();
  const uint64_t connections = platform::sound_server_connections();
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int rounds = 0;
  while (std::chrono::steady_clock::now() < end) {
    r = call("callsSnapshot");
    ASSERT_EQ(r.kind, UiReply::Kind::kSuccess) << r.code;
    call("registrationStatus");
    if (++rounds % 4 == 0) call("sipSimple", Value(R"({"op":"attention"})"));
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  {
    std::lock_guard lock(pushes_mutex_);
    ASSERT_EQ(pushes_.back().size(), 1u) << "the call ended early: " << pushes_text();
  }
  EXPECT_LE(vfs.opens() - opens, 2) << "database opens in 10 s of a call";
  EXPECT_LE(platform::sound_server_connections() - connections, 2u) << "sound server connections in 10 s of a call";
}

// Registered at kamailio, then kamailio goes: once SIP starts again the
// registration fails (state 5), and a dial is refused as not registered.
TEST_F(HostEngineTest, WithKamailioDownADialIsNotRegistered) {
  quillon::testing::KamailioConfig config;
  config.tls = false;
  auto kamailio = std::make_unique<quillon::testing::Kamailio>(config);
  std::string error;
  ASSERT_TRUE(kamailio->start(error)) << error;
  const int port = kamailio->udp_port();
  UiReply r = call("saveSipAccount", alice(port));
  ASSERT_EQ(r.kind, UiReply::Kind::kSuccess) << r.code << " " << r.message.value_or("");
  const Value id = r.result;
  ASSERT_TRUE(wait_registered()) << kamailio->log_text();
  kamailio.reset();
  // Saving the account restarts SIP, which registers afresh.
  ValueMap again = alice(port).as_map();
  again.set(Value("id"), id);
  r = call("saveSipAccount", Value(std::move(again)));
  ASSERT_EQ(r.kind, UiReply::Kind::kSuccess) << r.code << " " << r.message.value_or("");
  ASSERT_TRUE(uikit::testing::wait_until([&] {
    r = call("registrationStatus");
    return r.result.is_map() && *r.result.find("state") == Value(int32_t{5});
  }, 90000)) << uikit::to_debug_string(r.result);
  r = call("dial", Value("bob"));
  EXPECT_EQ(r.code, "not_registered") << r.message.value_or("");
}

TEST_F(HostEngineTest, ASippCallRingsAndAnswerCallAnswersIt) {
  if (quillon::testing::find_program("sipp").empty()) GTEST_SKIP() << "sipp is not installed";
  quillon::testing::TempDir sipp_dir{"quillon-host-sipp"};
  quillon::testing::PeerProcess sipp;
  const int port = quillon::testing::free_port();
  std::string error;
  ASSERT_TRUE(sipp.start({"sipp", "-sf", std::string(QUILLON_SOURCE_DIR) + "/tests/host/incoming_call.xml", "-i",
                          "127.0.0.1", "-p", std::to_string(port), "-m", "1", "-nostdin", "-timeout", "180s",
                          "-trace_err", "-error_file", (sipp_dir.path() / "errors.log").string()},
                         sipp_dir.path() / "sipp.log", error))
      << error;
  ASSERT_TRUE(quillon::testing::wait_for_udp_port(port, std::chrono::seconds(60)));
  auto logs = [&] {
    return quillon::testing::read_text(sipp_dir.path() / "sipp.log") +
           quillon::testing::read_text(sipp_dir.path() / "errors.log");
  };
  watch_pushes();
  UiReply r = call("saveSipAccount", alice(port));
  ASSERT_EQ(r.kind, UiReply::Kind::kSuccess) << r.code << " " << r.message.value_or("");

  const int ringing = wait_push(0, one_call_in(1));
  ASSERT_GE(ringing, 0) << pushes_text() << logs();
  std::string id;
  {
    std::lock_guard lock(pushes_mutex_);
    id = pushes_[ringing][0].first;
  }
  r = call("callSnapshot");
  ASSERT_TRUE(r.result.is_map()) << uikit::to_debug_string(r.result);
  EXPECT_EQ(*r.result.find("callId"), Value(id));
  r = call("answerCall", Value(id));
  ASSERT_EQ(r.kind, UiReply::Kind::kSuccess) << r.code << " " << r.message.value_or("");
  // sipp keeps the answered call until we hang up, so the 250 ms poll
  // cannot miss it.
  const int active = wait_push(ringing, one_call_in(3));
  ASSERT_GE(active, 0) << pushes_text() << logs();
  r = call("endCall", Value(id));
  EXPECT_EQ(r.kind, UiReply::Kind::kSuccess) << r.code << " " << r.message.value_or("");
  EXPECT_GE(wait_push(active, [](const auto& calls) { return calls.empty(); }), 0) << pushes_text() << logs();
  // sipp saw the answer, acknowledged it and had our BYE.
  EXPECT_EQ(sipp.wait(std::chrono::seconds(90)), 0) << logs();
}

}  // namespace
}  // namespace quillon::host
