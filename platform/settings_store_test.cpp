#include "platform/settings_store.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/safe_file.h"

namespace quillon::platform {
namespace {

class SettingsStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qv-ss-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  std::string root_;
};

TEST_F(SettingsStoreTest, KeepsTypedValuesAcrossStores) {
  const std::string path = root_ + "/cfg/quillon/settings.txt";
  std::string error;
  {
    SettingsStore store(path);
    EXPECT_FALSE(store.read_dword("Software\\Quillon\\A", "x"));
    ASSERT_TRUE(store.write_dword("Software\\Quillon\\A", "x", 1, error)) << error;
    ASSERT_TRUE(store.write_string("Software\\Quillon\\A", "text", "tab\there\nline \\ end", error)) << error;
    ASSERT_TRUE(store.write_dword("Software\\Quillon\\B", "x", 4294967295u, error)) << error;
    ASSERT_TRUE(store.write_dword("Software\\Quillon\\A", "x", 0, error)) << error;
  }
  SettingsStore store(path);
  EXPECT_EQ(store.read_dword("software\\quillon\\a", "x"), 0u) << "key paths ignore case";
  EXPECT_FALSE(store.read_dword("Software\\Quillon\\A", "X")) << "value names do not";
  EXPECT_EQ(store.read_string("Software\\Quillon\\A", "text"), "tab\there\nline \\ end");
  EXPECT_EQ(store.read_dword("Software\\Quillon\\B", "x"), 4294967295u);
  // A value of the other type does not read.
  EXPECT_FALSE(store.read_string("Software\\Quillon\\A", "x"));
  EXPECT_FALSE(store.read_dword("Software\\Quillon\\A", "text"));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SettingsStoreTest, DamagedLinesAndNumbersDoNotRead) {
  const std::string path = root_ + "/settings.txt";
  std::string error;
  ASSERT_TRUE(replace_file(path,
                           "K\tbad\td\t12x\nK\tbig\td\t4294967296\nbroken line\nK\tgood\td\t7\nK\tnotype\tq\t1\n",
                           0600, ".t", error));
  SettingsStore store(path);
  EXPECT_FALSE(store.read_dword("K", "bad"));
  EXPECT_FALSE(store.read_dword("K", "big"));
  EXPECT_FALSE(store.read_dword("K", "notype"));
  EXPECT_EQ(store.read_dword("K", "good"), 7u);
  ASSERT_TRUE(store.write_dword("K", "more", 2, error));
  EXPECT_EQ(store.read_dword("K", "good"), 7u) << "a write keeps the other values";
}

TEST_F(SettingsStoreTest, ConcurrentWritersLoseNoValue) {
  const std::string path = root_ + "/settings.txt";
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&, t] {
      SettingsStore store(path);
      std::string error;
      for (int i = 0; i < 20; ++i) store.write_dword("K", std::to_string(t) + "." + std::to_string(i), i, error);
    });
  }
  for (auto& w : writers) w.join();
  SettingsStore store(path);
  for (int t = 0; t < 4; ++t) {
    for (int i = 0; i < 20; ++i) EXPECT_EQ(store.read_dword("K", std::to_string(t) + "." + std::to_string(i)), uint32_t(i));
  }
}

TEST_F(SettingsStoreTest, DefaultPathIsInTheConfigFolder) {
  ::setenv("APPDATA", root_.c_str(), 1);
  EXPECT_EQ(SettingsStore().path(), root_ + "/quillon/settings.txt");
}

}  // namespace
}  // namespace quillon::platform
