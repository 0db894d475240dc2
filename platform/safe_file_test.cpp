#include "platform/safe_file.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

namespace quillon::platform {
namespace {

class SafeFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qv-sf-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  size_t entries() const {
    size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(root_)) {
      (void)entry;
      ++n;
    }
    return n;
  }
  std::string root_;
};

TEST_F(SafeFileTest, ReplacesWholeFileWithMode) {
  const std::string path = root_ + "/f.bin";
  std::string error, bytes;
  ASSERT_TRUE(replace_file(path, std::string("one\0two", 7), 0600, "bvt", error)) << error;
  ASSERT_TRUE(replace_file(path, "second", 0600, "bvt", error)) << error;
  ASSERT_TRUE(read_file(path, bytes));
  EXPECT_EQ(bytes, "second");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(entries(), 1u);
}

TEST_F(SafeFileTest, FailedReplaceKeepsOldFileAndLeavesNoTemporary) {
  const std::string path = root_ + "/target";
  std::string error, bytes;
  ASSERT_TRUE(replace_file(path, "old", 0600, "bvt", error));
  // A folder in the way of the rename makes the last step fail.
  std::filesystem::create_directory(root_ + "/dir");
  std::filesystem::create_directory(root_ + "/dir/x");
  EXPECT_FALSE(replace_file(root_ + "/dir", "new", 0600, "bvt", error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(replace_file(root_ + "/missing/f", "new", 0600, "bvt", error));
  ASSERT_TRUE(read_file(path, bytes));
  EXPECT_EQ(bytes, "old");
  EXPECT_EQ(entries(), 2u);  // target and dir
}

TEST_F(SafeFileTest, MakesNestedFolders) {
  std::string error;
  ASSERT_TRUE(make_folders(root_ + "/a/b/c", 0700, error)) << error;
  EXPECT_TRUE(std::filesystem::is_directory(root_ + "/a/b/c"));
  ASSERT_TRUE(make_folders(root_ + "/a/b/c", 0700, error));
  ASSERT_TRUE(replace_file(root_ + "/file", "x", 0600, "t", error));
  EXPECT_FALSE(make_folders(root_ + "/file/sub", 0700, error));
}

}  // namespace
}  // namespace quillon::platform
