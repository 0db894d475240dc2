#pragma once

// The program's own main channel object on a host thread, with the real
// engine on one database file, and the UI end of the same messenger, as the
// `app` has it.

#include <functional>
#include <memory>
#include <string>

#include "engine/core/bootstrap.h"
#include "host/app_channel.h"
#include "uikit/channel.h"
#include "uikit/endpoint.h"
#include "uikit/testing/host_thread.h"

namespace quillon::testing {

class AppChannelHarness {
 public:
  // extend changes the host's services as the program's main does (the
  // sound server's volume, say).
  explicit AppChannelHarness(std::string db, std::function<void(host::HostServices&)> extend = {})
      : db_(std::move(db)) {
    messenger_ = uikit::Messenger::create();
    ui_end_ = std::make_unique<uikit::UiEnd>(messenger_);
    host_.run([&] {
      native_ = std::make_unique<uikit::NativeEnd>(messenger_);
      host::HostServices services = host::default_host_services();
      if (extend) extend(services);
      channel_ = std::make_unique<host::AppChannel>(
          *native_, &links_, &window_, std::move(services),
          [this](engine::BootstrapHost& boot) {
            const std::string none;
            engine::run_engine_bootstrap(boot, &none, &db_);
          },
          host::AppChannel::Options{});
      // The engine starts on its own thread; the UI's first reads give up
      // after a few seconds, which a busy machine can spend starting it.
      channel_->wait_for_bootstrap();
    });
    startup_ = std::make_unique<uikit::UiChannel>(*ui_end_, uikit::kStartupChannel);
  }
  ~AppChannelHarness() {
    startup_.reset();
    host_.run([&] {
      channel_.reset();
      native_.reset();
    });
    ui_end_.reset();
  }

  uikit::UiChannel& startup() { return *startup_; }
  // What the command line and a second instance queue.
  host::LaunchLinkQueues& links() { return links_; }
  const std::string& db() const { return db_; }

 private:
  std::string db_;
  std::shared_ptr<uikit::Messenger> messenger_;
  std::unique_ptr<uikit::UiEnd> ui_end_;
  std::unique_ptr<uikit::UiChannel> startup_;
  uikit::testing::HostThread host_;
  std::unique_ptr<uikit::NativeEnd> native_;
  std::unique_ptr<host::AppChannel> channel_;
  host::LaunchLinkQueues links_;
  host::WindowState window_;
};

}  // namespace quillon::testing
