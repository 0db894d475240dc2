#include "platform/known_folders.h"

#include <stdlib.h>

#include <gtest/gtest.h>

namespace quillon::platform {
namespace {

TEST(KnownFolders, PrefersOverridesThenXdgThenHome) {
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
