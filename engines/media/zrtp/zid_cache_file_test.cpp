#include "engines/media/zrtp/zid_cache_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "engines/media/zrtp/zrtp_test_support.h"

namespace quillon::media {
namespace {

using testing::ScratchFolder;

std::vector<uint8_t> read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_all(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string error_of(const std::string& path) {
  try {
    open_zrtp_trust_storage(path);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

const uint8_t kPeer[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
const uint8_t kOtherPeer[12] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};

TEST(ZidCacheFileTest, CreatesFolderAndOwnRecord) {
  ScratchFolder folder;
  const std::string path = folder.path() + "/deep/zrtp/7.zid";
  auto cache = open_zrtp_trust_storage(path);
  const auto bytes = read_all(path);
  ASSERT_EQ(bytes.size(), 128u);
  EXPECT_EQ(bytes[0], 0x02);
  EXPECT_EQ(bytes[1], 0x20);
  EXPECT_EQ(std::memcmp(bytes.data() + 4, cache->own_zid(), 12), 0);
  // Reopening keeps the same identity.
  cache.reset();
  auto again = open_zrtp_trust_storage(path);
  EXPECT_EQ(std::memcmp(bytes.data() + 4, again->own_zid(), 12), 0);
}

TEST(ZidCacheFileTest, UnwritableFolderIsAnOpenFailure) {
  // Nothing can be created in /proc, whoever runs the test.
  ZIDCacheFile cache;
  EXPECT_EQ(cache.open("/proc/quillon-zid-test.zid"), -1);
  try {
    open_zrtp_trust_storage("/proc/quillon-zid-test.zid");
    ADD_FAILURE() << "opened";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Cannot open ZRTP trust storage");
  }
}

TEST(ZidCacheFileTest, RefusesDamagedFilesAndLeavesThemAlone) {
  ScratchFolder folder;
  std::vector<uint8_t> flags_0x21(128, 0);
  flags_0x21[0] = 2;
  flags_0x21[1] = 0x21;
  std::vector<uint8_t> good(130, 0);
  good[0] = 2;
  good[1] = 0x20;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* error;
  } cases[] = {
      {"130 bytes", good, "ZRTP trust storage is truncated"},
      {"empty", {}, "ZRTP trust storage is invalid"},
      {"own record flags 0x21", flags_0x21, "ZRTP trust storage is invalid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder.path() + "/bad.zid";
    write_all(path, c.bytes);
    EXPECT_EQ(error_of(path), c.error);
    EXPECT_EQ(read_all(path), c.bytes);
  }
  EXPECT_EQ(error_of(""), "ZRTP trust storage is unavailable");
}

TEST(ZidCacheFileTest, EquivalentPathsShareOneCache) {
  ScratchFolder folder;
  auto a = open_zrtp_trust_storage(folder.path() + "/zrtp/1.zid");
  auto b = open_zrtp_trust_storage(folder.path() + "/zrtp/./1.zid");
  auto c = open_zrtp_trust_storage(folder.path() + "//zrtp//1.zid");
  EXPECT_EQ(a.get(), b.get());
  EXPECT_EQ(a.get(), c.get());
}

TEST(ZidCacheFileTest, PeerRecordsAppendFindAndSave) {
  ScratchFolder folder;
  const std::string path = folder.path() + "/1.zid";
  auto cache = open_zrtp_trust_storage(path);
  auto first = cache->get_record(kPeer);
  auto other = cache->get_record(kOtherPeer);
  auto* record = dynamic_cast<ZIDRecordFile*>(first.get());
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->offset(), 128);
  EXPECT_EQ(dynamic_cast<ZIDRecordFile*>(other.get())->offset(), 256);
  auto before = read_all(path);
  ASSERT_EQ(before.size(), 384u);
  EXPECT_EQ(before[129], 0x01);
  EXPECT_EQ(std::memcmp(before.data() + 132, kPeer, 12), 0);
  EXPECT_EQ(dynamic_cast<ZIDRecordFile*>(cache->get_record(kPeer).get())->offset(), 128);

  // Marking verified changes exactly one bit of the file.
  first->set_sas_verified();
  EXPECT_EQ(cache->save_record(*first), 1);
  auto after = read_all(path);
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) {
    if (i == 129) EXPECT_EQ(after[i], before[i] | 0x02);
    else EXPECT_EQ(after[i], before[i]) << "byte " << i;
  }
  // Closing and reopening the file finds the record as it was saved.
  first.reset();
  other.reset();
  cache.reset();
  auto reopened = open_zrtp_trust_storage(path);
  EXPECT_TRUE(reopened->get_record(kPeer)->is_sas_verified());
}

TEST(ZidCacheFileTest, RetainedSecretRules) {
  ZIDRecordFile record;
  uint8_t one[32], two[32];
  std::memset(one, 1, 32);
  std::memset(two, 2, 32);
  record.set_new_rs1(one, -1);
  EXPECT_TRUE(record.is_rs1_valid());
  EXPECT_TRUE(record.is_rs1_not_expired());
  EXPECT_FALSE(record.is_rs2_valid());
  record.set_new_rs1(two, 0);
  EXPECT_EQ(std::memcmp(record.rs1(), two, 32), 0);
  EXPECT_EQ(std::memcmp(record.rs2(), one, 32), 0);
  // The older secret stays usable as rs2, with its expiry.
  EXPECT_TRUE(record.is_rs2_valid());
  EXPECT_TRUE(record.is_rs2_not_expired());
  EXPECT_FALSE(record.is_rs1_not_expired());  // expiry 0 means expired
  record.set_new_rs1(one, 3600);
  EXPECT_TRUE(record.is_rs1_not_expired());
  EXPECT_FALSE(record.is_rs2_not_expired());
  record.set_sas_verified();
  record.set_own_zid_record();
  EXPECT_TRUE(record.is_own_zid_record());
  EXPECT_FALSE(record.is_sas_verified());
}

TEST(ZidCacheFileTest, FileSurvivesACrashWhileSaving) {
  // A child saves in a loop and is killed at random moments; every time the
  // file must still be whole: the old contents or the new.
  ScratchFolder folder;
  const std::string path = folder.path() + "/crash.zid";
  {
    auto cache = open_zrtp_trust_storage(path);
    cache->get_record(kPeer);
  }
  const auto original = read_all(path);
  ASSERT_EQ(original.size(), 256u);
  int rounds_with_new_secret = 0;
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int saved[2];
    ASSERT_EQ(pipe(saved), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      auto cache = open_zrtp_trust_storage(path);
      auto record = cache->get_record(kPeer);
      uint8_t secret[32];
      for (int i = 0;; ++i) {
        std::memset(secret, i & 0xFF, 32);
        record->set_new_rs1(secret, -1);
        cache->save_record(*record);
        if (i == 0) {
          const char one = 1;
          (void)!write(saved[1], &one, 1);
        }
      }
    }
    // The kill lands after the child's first save however busy the machine
    // is, and at a moment that varies within the save loop.
    ::close(saved[1]);
    char one = 0;
    const ssize_t got = read(saved[0], &one, 1);
    ::close(saved[0]);
    if (got != 1) kill(child, SIGKILL);
    ASSERT_EQ(got, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(1 + round * 3));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    const auto now = read_all(path);
    ASSERT_EQ(now.size(), 256u);
    EXPECT_EQ(std::memcmp(now.data(), original.data(), 128), 0);
    EXPECT_EQ(std::memcmp(now.data() + 132, kPeer, 12), 0);
    // RS1 is one of the values the child wrote whole: all 32 bytes alike.
    for (int i = 1; i < 32; ++i) ASSERT_EQ(now[128 + 24 + i], now[128 + 24]);
    if (now[128 + 1] & 0x04) ++rounds_with_new_secret;
    EXPECT_EQ(error_of(path), "");
  }
  EXPECT_GT(rounds_with_new_secret, 0);
}

TEST(ZidCacheFileTest, OpeningRemovesTemporariesACrashLeftBehind) {
  namespace fs = std::filesystem;
  ScratchFolder folder;
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(1);
  struct Case {
    const char* name;
    bool old;
    bool kept;
  } kCases[] = {
      {".zid-Ab12Cd", true, false},      // a save's temporary
      {".zid-new-Ab12Cd", true, false},  // a creation's temporary
      {".zid-Xy34Zw", false, true},      // may be another process's write in flight
      {".zid-notours", true, true},      // not our name pattern
      {"7.zid", true, true},
  };
  for (const auto& c : kCases) {
    const std::string path = folder.path() + "/" + c.name;
    write_all(path, std::vector<uint8_t>(128, 0));
    if (c.old) fs::last_write_time(path, old_time);
  }
  open_zrtp_trust_storage(folder.path() + "/1.zid");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fs::exists(folder.path() + "/" + c.name), c.kept);
  }
}

}  // namespace
}  // namespace quillon::media
