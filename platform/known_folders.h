#pragma once

#include <string>

namespace quillon::platform {

// The per-user local application data folder: LOCALAPPDATA when set, else
// XDG_DATA_HOME, else ~/.local/share. Empty when none can be found.
std::string local_app_data_folder();

// The per-user roaming application data folder: APPDATA when set, else
// XDG_CONFIG_HOME, else ~/.config. Empty when none can be found.
std::string roaming_app_data_folder();

}  // namespace quillon::platform
