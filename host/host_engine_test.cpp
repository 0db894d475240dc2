// The main channel against the real engine on a real database.

#include <QThread>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "engine/core/bootstrap.h"
#include "host/app_channel.h"
#include "tests/peers/kamailio.h"
#include "uikit/testing/host_thread.h"
#include "uikit/testing/scripted_ends.h"

namespace quillon::host {
namespace {

using uikit::UiReply;
using uikit::testing::HostThread;
using uikit::testing::ScriptedUiEnd;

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

}  // namespace
}  // namespace quillon::host
