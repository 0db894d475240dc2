// The headset channel as the host registers it: calls of the UI reach it
// through the real channel, and reports from another thread reach the UI
// through the host thread.

#include "host/headset_registration.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "headsets/testing/fake_hid_backend.h"
#include "headsets/testing/hid_fixtures.h"
#include "headsets/testing/recording_adapter.h"
#include "uikit/testing/host_thread.h"
#include "uikit/testing/scripted_ends.h"

namespace quillon::host {
namespace {

using uikit::UiReply;
using uikit::Value;
using uikit::testing::HostThread;
using uikit::testing::ScriptedUiEnd;
using uikit::testing::wait_until;

Value map(std::initializer_list<uikit::ValueMapEntry> entries) { return Value(Value::Map(entries)); }

class HeadsetRegistrationTest : public ::testing::Test {
 protected:
  void SetUp() override { make(true); }
  // fake: the fake backend without the resume watch; else the hidraw
  // backend and the system bus's watch when there is a system bus.
  void make(bool fake) {
    headsets::HeadsetEventHub::Options hub_options;
    hub_options.idle = std::chrono::milliseconds(600'000);
    hub_options.factory = headsets::testing::recording_adapters(journal_);
    hub_ = std::make_unique<headsets::HeadsetEventHub>(hub_options);
    messenger_ = uikit::Messenger::create();
    ui_ = std::make_unique<ScriptedUiEnd>(messenger_);
    host_.run([&] {
      native_ = std::make_unique<uikit::NativeEnd>(messenger_);
      HeadsetRegistration::Options options;
      options.hub = hub_.get();
      options.watch_resume = !fake;
      if (fake) options.make_backend = [this](HeadsetRegistration::PostToHost) {
        auto backend = std::make_unique<headsets::testing::FakeHidBackend>();
        backend_ = backend.get();
        return backend;
      };
      registration_ = std::make_unique<HeadsetRegistration>(*native_, options);
    });
  }
  void TearDown() override {
    host_.run([&] {
      registration_.reset();
      native_.reset();
    });
    ui_.reset();
    hub_.reset();
  }

  UiReply call(const std::string& method, Value args = {}) {
    const int n = ui_->invoke(uikit::kHeadsetChannel, method, std::move(args));
    EXPECT_TRUE(ui_->wait_reply(n)) << method;
    return ui_->reply(n).value_or(UiReply{});
  }
  std::vector<uikit::testing::LoggedCall> ui_calls(const std::string& method) {
    std::vector<uikit::testing::LoggedCall> out;
    for (auto& c : ui_->table(uikit::kHeadsetChannel).calls()) {
      if (c.call.method == method) out.push_back(c);
    }
    return out;
  }

  headsets::testing::AdapterJournal journal_;
  std::unique_ptr<headsets::HeadsetEventHub> hub_;
  std::shared_ptr<uikit::Messenger> messenger_;
  std::unique_ptr<ScriptedUiEnd> ui_;
  HostThread host_;
  std::unique_ptr<uikit::NativeEnd> native_;
  headsets::testing::FakeHidBackend* backend_ = nullptr;
  std::unique_ptr<HeadsetRegistration> registration_;
};

TEST_F(HeadsetRegistrationTest, AnswersTheUiAndSendsInputThroughTheRunningChannel) {
  uint64_t id = 0;
  host_.run([&] { id = backend_->add(headsets::testing::kQualcommAdkHeadset, "/dev/hidraw1", "ADK", "S", 1, 2)[0]; });

  UiReply started = call("start", map({{"jabraAppId", "J"}, {"yealinkAppId", "Y"}}));
  ASSERT_EQ(started.kind, UiReply::Kind::kSuccess);
  bool backend_started = false;
  host_.run([&] { backend_started = backend_->started; });
  EXPECT_TRUE(backend_started);
  EXPECT_EQ(call("state", map({{"ringing", true}, {"offHook", false}, {"held", false}, {"muted", false}})).kind,
            UiReply::Kind::kSuccess);
  EXPECT_EQ(call("sdkEnable", map({{"device", "jabra:1"}, {"enabled", true}})).kind, UiReply::Kind::kSuccess);
  UiReply bad = call("state", Value("ringing"));
  EXPECT_EQ(bad.kind, UiReply::Kind::kPlatformError);
  EXPECT_EQ(bad.code, "invalid_state");
  UiReply unknown = call("Start");
  EXPECT_EQ(unknown.kind, UiReply::Kind::kMissingHandler);
  EXPECT_EQ(unknown.reason, UiReply::MissingReason::kNotImplemented);

  // A report posted from another thread, as the HID reader posts it.
  std::thread reader([&] { registration_->post([&] { backend_->input(id, {0x02, 0x01, 0x00}); }); });
  reader.join();
  ASSERT_TRUE(wait_until([&] { return !ui_calls("input").empty(); }));
  const auto input = ui_calls("input").front().call;
  EXPECT_EQ(input.arguments, map({{"device", std::to_string(id)},
                                  {"usage", int32_t{0x2F}},
                                  {"pressed", true},
                                  {"relative", true}}));
  EXPECT_EQ(input.arguments.find("usage")->kind(), Value::Kind::kInt32);

  // A resume has the devices read again while started.
  host_.run([&] { registration_->resumed(); });
  EXPECT_TRUE(wait_until([&] { return !ui_calls("devicesChanged").empty(); }));
}

TEST_F(HeadsetRegistrationTest, StopsTheBackendWhenTheUiStops) {
  ASSERT_EQ(call("start").kind, UiReply::Kind::kSuccess);
  EXPECT_EQ(call("stop").kind, UiReply::Kind::kSuccess);
  bool started = true;
  host_.run([&] { started = backend_->started; });
  EXPECT_FALSE(started);
}

TEST_F(HeadsetRegistrationTest, RunsOnTheHidrawBackendWithOrWithoutASystemBus) {
  TearDown();
  make(false);
  EXPECT_EQ(call("start", map({{"jabraAppId", ""}, {"yealinkAppId", ""}})).kind, UiReply::Kind::kSuccess);
  EXPECT_EQ(call("state", map({{"ringing", false}, {"offHook", true}, {"held", false}, {"muted", false}})).kind,
            UiReply::Kind::kSuccess);
  host_.run([&] { registration_->resumed(); });
  EXPECT_EQ(call("stop").kind, UiReply::Kind::kSuccess);
}

}  // namespace
}  // namespace quillon::host
