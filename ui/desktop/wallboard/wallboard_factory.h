#pragma once

// The factory the entry hands to the wallboard application for its screen.

#include "ui/app/app_main.h"
#include "ui/desktop/wallboard/wallboard_screen_state.h"

namespace quillon::ui {

// The screen's QML types are registered on first use. The screen follows
// the container's realtime changes.
WallboardFactory wallboard_screen_factory(WallboardTimings timings = {}, std::function<int64_t()> now = {});

}  // namespace quillon::ui
