/*
 * Runs an AppChannel on a host thread against the fake engine while the test plays the UI. A test
 * calls start(), sends methods with call() or send() through the scripted end, and stop() or
 * TearDown takes the channel down. Both ends share one messenger, which carries the calls one way
 * and the replies the other.
 */
#pragma once

// A main channel object on a host thread with the fake engine, and a
// scripted UI: the small fixture of the periphery's tests.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "host/app_channel.h"
#include "tests/fakes/fake_qv_engine/fake_qv_engine.h"
#include "uikit/testing/host_thread.h"
#include "uikit/testing/scripted_ends.h"

namespace quillon::host::testing {

class ChannelFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_engine::reset();
    messenger_ = uikit::Messenger::create();
    ui_ = std::make_unique<uikit::testing::ScriptedUiEnd>(messenger_);
  }
  void TearDown() override {
    stop();
    ui_.reset();
  }

  // services: the defaults, then the tweak.
  void start(std::function<void(HostServices&)> tweak = {}, bool wallboard = false) {
    HostServices services = default_host_services();
    if (tweak) tweak(services);
    // The lambda captures locals by reference and moves services out, so this relies on run()
    // returning only after it has finished.
    host_.run([&] {
      native_ = std::make_unique<uikit::NativeEnd>(messenger_);
      AppChannel::Options options;
      options.wallboard = wallboard;
      options.poll_interval_ms = 1000 * 1000;  // the tests run the poll themselves
      channel_ = std::make_unique<AppChannel>(
          *native_, nullptr, &window_, std::move(services),
          [](engine::BootstrapHost& boot) {
            std::lock_guard lock(boot.engine_mutex);
            boot.engine = fake_engine::engine();
          },
          options);
      // The first call of a test must find the engine in place, so start() waits for the
      // bootstrap.
      channel_->wait_for_bootstrap();
    });
  }
  void stop() {
    host_.run([&] {
      // The channel was built on *native_, so it goes first. Resetting an empty pointer does
      // nothing, so a test may stop early and TearDown can stop again.
      channel_.reset();
      native_.reset();
    });
  }

  int send(const std::string& method, uikit::Value args = {}) {
    return ui_->invoke(uikit::kStartupChannel, method, std::move(args));
  }
  // "ok <value>", "error <code>: <message>" or "missing".
  std::string describe(int call) {
    const uikit::UiReply r = ui_->reply(call).value_or(uikit::UiReply{});
    if (r.kind == uikit::UiReply::Kind::kSuccess) return "ok " + uikit::to_debug_string(r.result);
    if (r.kind == uikit::UiReply::Kind::kPlatformError) return "error " + r.code + ": " + r.message.value_or("");
    return "missing";
  }
  std::string call(const std::string& method, uikit::Value args = {}) {
    const int n = send(method, std::move(args));
    EXPECT_TRUE(ui_->wait_reply(n)) << method;
    return describe(n);
  }

  std::shared_ptr<uikit::Messenger> messenger_;
  std::unique_ptr<uikit::testing::ScriptedUiEnd> ui_;
  uikit::testing::HostThread host_;
  std::unique_ptr<uikit::NativeEnd> native_;
  std::unique_ptr<AppChannel> channel_;
  // The channel gets its address. Members die in reverse order, so this one would go before
  // channel_ if TearDown had not already reset it.
  WindowState window_;
};

}  // namespace quillon::host::testing
