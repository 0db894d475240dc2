#include "platform/known_folders.h"

#include <stdlib.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace quillon::platform {
namespace {

// Every test process runs with data folders of its own under the temporary
// folder (tests/environment), never the user's.
TEST(KnownFolders, TestProcessesHaveTheirOwnDataFolders) {
  const std::string temp = std::filesystem::temp_directory_path().string();
  for (const char* name : {"LOCALAPPDATA", "APPDATA", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
    const char* value = getenv(name);
    ASSERT_NE(value, nullptr) << name;
    EXPECT_EQ(std::string(value).rfind(temp + "/quillon-test-", 0), 0u) << name << "=" << value;
    EXPECT_TRUE(std::filesystem::is_directory(value)) << value;
  }
  EXPECT_EQ(local_app_data_folder(), getenv("LOCALAPPDATA"));
  EXPECT_EQ(roaming_app_data_folder(), getenv("APPDATA"));
}

// Puts the variables back as they were, so later tests keep the process's
// own folders.
class SavedEnvironment {
 public:
  SavedEnvironment() {
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "LOCALAPPDATA", "APPDATA"}) {
      const char* value = getenv(name);
      saved_[name] = value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    }
  }
  ~SavedEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(KnownFolders, PrefersOverridesThenXdgThenHome) {
  SavedEnvironment saved;
  setenv("HOME", "/home/u", 1);
  unsetenv("XDG_DATA_HOME");
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("LOCALAPPDATA");
  unsetenv("APPDATA");
  EXPECT_EQ(local_app_data_folder(), "/home/u/.local/share");
  EXPECT_EQ(roaming_app_data_folder(), "/home/u/.config");
  setenv("XDG_DATA_HOME", "/xdg/data", 1);
  setenv("XDG_CONFIG_HOME", "relative", 1);
  EXPECT_EQ(local_app_data_folder(), "/xdg/data");
  EXPECT_EQ(roaming_app_data_folder(), "/home/u/.config");
  setenv("LOCALAPPDATA", "/local", 1);
  setenv("APPDATA", "/roaming", 1);
  EXPECT_EQ(local_app_data_folder(), "/local");
  EXPECT_EQ(roaming_app_data_folder(), "/roaming");
}

}  // namespace
}  // namespace quillon::platform
