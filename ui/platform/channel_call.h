#pragma once

// A main-channel call whose reply arrives as a Result.

#include <functional>
#include <string>

#include "ui/platform/app_error.h"
#include "uikit/channel.h"

namespace quillon::ui {

using ValueCallback = std::function<void(Result<uikit::Value>)>;

// A platform error becomes kPlatform, a missing handler or a not-implemented
// answer kMissingHandler; on_reply runs later on the GUI thread.
void call_method(uikit::UiChannel& channel, std::string method, uikit::Value arguments, ValueCallback on_reply);

Result<uikit::Value> to_result(const uikit::UiReply& reply);

}  // namespace quillon::ui
