#pragma once

// The native program's local message threads (the message summaries of the
// UI snapshot), read through `messageThread` on the main channel.

#include <cstdint>
#include <vector>

#include "ui/messaging/model/messaging_records.h"
#include "ui/platform/contacts_services.h"
#include "uikit/channel.h"

namespace quillon::ui {

class NativeMessageRepository {
 public:
  explicit NativeMessageRepository(uikit::UiChannel& channel) : channel_(channel) {}

  // The thread in reply order; empty when the native side has none. A
  // channel error, bad JSON or a member of the wrong kind fails the load.
  void loadThread(int64_t conversation_id, ResultCallback<std::vector<MessageEntry>> done);

 private:
  uikit::UiChannel& channel_;
};

}  // namespace quillon::ui
