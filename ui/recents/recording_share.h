#pragma once

#include <functional>
#include <string>

#include "ui/platform/app_error.h"

namespace quillon::ui {

// Shows the file in the desktop's file manager (FileManager1 ShowItems over
// the session bus), else opens its folder. Returns at once; `done` runs
// from the event loop when the file manager has answered.
void share_recording(const std::string& path, const std::string& title, std::function<void(Status)> done);

}  // namespace quillon::ui
