#pragma once

// The factory the entry hands to the start-up page for its home page.

#include "ui/app/shell_host.h"
#include "ui/shell/dialer_shell_state.h"

namespace quillon::ui {

// The shell's QML types are registered on first use.
ShellFactory dialer_shell_factory(ShellTimings timings = {}, std::optional<ShellServices> services = std::nullopt);

}  // namespace quillon::ui
