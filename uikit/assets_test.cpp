/*
 * Checks asset lookup against a real folder tree in the temporary directory, rebuilt for each test
 * and removed afterwards. The tree holds one readable asset, a file beside the asset folder, and a
 * link inside the folder that points to that file.
 */
#include "uikit/assets.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace quillon::uikit {
namespace {

namespace fs = std::filesystem;

class AssetFolderTest : public ::testing::Test {
 protected:
  AssetFolderTest() {
    // The process id keeps test processes running at the same time out of each other's trees.
    top_ = fs::temp_directory_path() / ("quillon_assets_" + std::to_string(::getpid()));
    fs::remove_all(top_);
    fs::create_directories(top_ / "assets" / "assets" / "licenses");
    write(top_ / "assets" / "assets" / "licenses" / "zrtpcpp.txt", "licence text");
    write(top_ / "secret.txt", "outside");
    fs::create_symlink(top_ / "secret.txt", top_ / "assets" / "leak.txt");
  }
  ~AssetFolderTest() override { fs::remove_all(top_); }

  static void write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

  fs::path top_;
};

TEST_F(AssetFolderTest, ReadsAFileByItsKey) {
  const AssetFolder assets(top_ / "assets");
  std::string bytes;
  std::string error;
  ASSERT_TRUE(assets.read("assets/licenses/zrtpcpp.txt", bytes, error)) << error;
  EXPECT_EQ(bytes, "licence text");
  fs::path path;
  ASSERT_TRUE(assets.resolve("assets/licenses/zrtpcpp.txt", path, error));
  EXPECT_EQ(path, fs::canonical(top_ / "assets" / "assets" / "licenses" / "zrtpcpp.txt"));
}

TEST_F(AssetFolderTest, RefusesKeysThatLeaveTheFolder) {
  const AssetFolder assets(top_ / "assets");
  // Some keys fail on their text alone; "leak.txt" and "missing.txt" are well formed and fail only
  // once the disk is consulted.
  const char* const refused[] = {"",      "/etc/passwd", "../secret.txt", "assets/../../secret.txt",
                                 "./x",   "assets//licenses/zrtpcpp.txt", "assets\\licenses",
                                 "leak.txt", "missing.txt", "assets/licenses/"};
  for (const char* key : refused) {
    SCOPED_TRACE(key);
    std::string bytes;
    std::string error;
    EXPECT_FALSE(assets.read(key, bytes, error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(bytes.empty());
  }
  std::string bytes;
  std::string error;
  // The explicit length 3 keeps the NUL and the "b"; built from the literal alone, the string
  // would end after "a".
  EXPECT_FALSE(assets.read(std::string("a\0b", 3), bytes, error));
  EXPECT_FALSE(AssetFolder(top_ / "none").read("x", bytes, error));
}

}  // namespace
}  // namespace quillon::uikit
