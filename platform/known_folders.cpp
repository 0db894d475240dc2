#include "platform/known_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace quillon::platform {
namespace {

std::string env_text(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

std::string home_folder() {
  std::string home = env_text("HOME");
  if (!home.empty()) return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* result = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result != nullptr &&
      result->pw_dir != nullptr) {
    return result->pw_dir;
  }
  return "";
}

// Only absolute folders count; a relative value would move with the
// working directory.
std::string folder(const char* override_name, const char* xdg_name, const char* home_suffix) {
  std::string value = env_text(override_name);
  if (!value.empty() && value[0] == '/') return value;
  value = env_text(xdg_name);
  if (!value.empty() && value[0] == '/') return value;
  const std::string home = home_folder();
  if (home.empty() || home[0] != '/') return "";
  return home + home_suffix;
}

}  // namespace

std::string local_app_data_folder() { return folder("LOCALAPPDATA", "XDG_DATA_HOME", "/.local/share"); }

std::string roaming_app_data_folder() { return folder("APPDATA", "XDG_CONFIG_HOME", "/.config"); }

}  // namespace quillon::platform
