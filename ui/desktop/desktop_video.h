#pragma once

// Whether the call the native program reports (the ringing one, else the
// last) has video enabled: the contact and recent-call menus ask it before
// offering video calls.

#include <functional>

#include "ui/platform/app_error.h"
#include "uikit/channel.h"

namespace quillon::ui {

// True only for a map whose `videoEnabled` is true; no call, a platform
// error or a missing handler answer false; an answer that is neither null
// nor a map fails (kFormat).
void desktopVideoEnabled(uikit::UiChannel& channel, std::function<void(Result<bool>)> done);

}  // namespace quillon::ui
