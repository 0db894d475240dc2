#pragma once

// The main channel of `app` wired to a scripted native program, for tests.

#include <functional>
#include <memory>

#include "uikit/channel.h"
#include "uikit/testing/host_thread.h"
#include "uikit/testing/scripted_ends.h"

namespace quillon::ui::testing {

struct ScriptedChannel {
  ScriptedChannel()
      : messenger(uikit::Messenger::create()),
        ui(std::make_unique<uikit::UiEnd>(messenger)),
        native(std::make_unique<uikit::testing::ScriptedNativeEnd>(messenger, host)),
        channel(std::make_unique<uikit::UiChannel>(*ui, uikit::kStartupChannel)) {}
  ~ScriptedChannel() {
    channel.reset();
    native.reset();
    ui.reset();
  }

  uikit::testing::ReplyTable& table() { return native->table(); }
  // Call first in the destructor of a fixture whose handlers use its members:
  // the host thread may still be answering a poll while they are destroyed.
  void close() { native->close(); }
  uikit::UiChannel& startup() { return *channel; }

  std::shared_ptr<uikit::Messenger> messenger;
  uikit::testing::HostThread host;
  std::unique_ptr<uikit::UiEnd> ui;
  std::unique_ptr<uikit::testing::ScriptedNativeEnd> native;
  std::unique_ptr<uikit::UiChannel> channel;
};

// Runs the GUI thread's events until done holds (60 s at most).
inline bool wait_for(const std::function<bool()>& done, int limit_ms = 60000) {
  return uikit::testing::wait_until(done, limit_ms);
}

}  // namespace quillon::ui::testing
