#include "storage/member_tokens.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/safe_file.h"
#include "storage/db_test_util.h"

namespace quillon::storage {
namespace {

namespace fs = std::filesystem;

class MemberTokensTest : public testing::StorageTest {
 protected:
  std::string tokens() const { return root_ + "/local/quillon/tokens"; }
  std::string legacy_tokens() const { return root_ + "/roaming/quillon/tokens"; }
  void write(const std::string& path, const std::string& bytes) const {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string read(const std::string& path) {
    std::string bytes;
    platform::read_file(path, bytes);
    return bytes;
  }
  std::function<int()> reset_ok = [] { return 0; };
};

TEST_F(MemberTokensTest, KeyAndPath) {
  EXPECT_EQ(member_token_key("ext:42/a"), "hosted-member-token_ext_42_a");
  EXPECT_EQ(member_token_path("ext:42/a"), tokens() + "/hosted-member-token_ext_42_a.dpapi");
  EXPECT_EQ(member_token_path(""), "");
}

TEST_F(MemberTokensTest, SavesProtectedAndLoads) {
  ASSERT_TRUE(save_member_token("ext-1", "tok-secret-1"));
  const std::string path = member_token_path("ext-1");
  EXPECT_EQ(read(path).find("tok-secret-1"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(load_member_token("ext-1"), "tok-secret-1");
  ASSERT_TRUE(save_member_token("ext-1", "tok-2"));
  EXPECT_EQ(load_member_token("ext-1"), "tok-2");
  EXPECT_FALSE(save_member_token("ext-1", ""));
  EXPECT_FALSE(save_member_token("", "x"));
  EXPECT_EQ(load_member_token("ext-1"), "tok-2");
  EXPECT_EQ(load_member_token("unknown"), "");
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(tokens())) files += entry.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1u);  // no temporary file left
}

TEST_F(MemberTokensTest, UnreadableProtectedFileHidesTheLegacyOne) {
  write(member_token_path("ext-1"), "damaged blob");
  write(legacy_tokens() + "/hosted-member-token_ext-1.tok", "legacy");
  EXPECT_EQ(load_member_token("ext-1"), "");
  write(member_token_path("ext-1"), "");
  EXPECT_EQ(load_member_token("ext-1"), "");
}

TEST_F(MemberTokensTest, LegacyPlainTokenMovesIntoAProtectedFile) {
  const std::string legacy = legacy_tokens() + "/hosted-member-token_ext-1.tok";
  write(legacy, "\xEF\xBB\xBF  legacy-token\r\n");
  EXPECT_EQ(load_member_token("ext-1"), "legacy-token");
  EXPECT_FALSE(fs::exists(legacy));
  EXPECT_EQ(read(member_token_path("ext-1")).find("legacy-token"), std::string::npos);
  EXPECT_EQ(load_member_token("ext-1"), "legacy-token");
}

TEST_F(MemberTokensTest, WipeRemovesOnlyTokenFiles) {
  ASSERT_TRUE(save_member_token("a", "1"));
  ASSERT_TRUE(save_member_token("b", "2"));
  write(tokens() + "/hosted-member-token_x.txt", "keep");
  write(tokens() + "/other.dpapi", "keep");
  write(legacy_tokens() + "/hosted-member-token_c.tok", "plain");
  write(legacy_tokens() + "/notes.tok", "keep");
  std::string error;
  int resets = 0;
  ASSERT_TRUE(wipe_account_storage([&] { return ++resets, 0; }, root_ + "/local/quillon", error)) << error;
  EXPECT_EQ(resets, 1);
  EXPECT_FALSE(fs::exists(member_token_path("a")));
  EXPECT_FALSE(fs::exists(member_token_path("b")));
  EXPECT_TRUE(fs::exists(tokens() + "/hosted-member-token_x.txt"));
  EXPECT_TRUE(fs::exists(tokens() + "/other.dpapi"));
  EXPECT_FALSE(fs::exists(legacy_tokens() + "/hosted-member-token_c.tok"));
  EXPECT_TRUE(fs::exists(legacy_tokens() + "/notes.tok"));
  EXPECT_EQ(load_member_token("c"), "");
}

TEST_F(MemberTokensTest, WipeRefusals) {
  std::string error;
  EXPECT_FALSE(wipe_account_storage(nullptr, root_ + "/local/quillon", error));
  EXPECT_EQ(error, "Account storage is not ready.");
  EXPECT_FALSE(wipe_account_storage(reset_ok, "relative/quillon", error));
  EXPECT_EQ(error, "Account storage is not ready.");
  ASSERT_TRUE(save_member_token("a", "1"));
  EXPECT_FALSE(wipe_account_storage([] { return -2; }, root_ + "/local/quillon", error));
  EXPECT_EQ(error, "Unable to clear account storage. Please try again.");
  EXPECT_TRUE(fs::exists(member_token_path("a")));
  // No tokens folder at all.
  EXPECT_TRUE(wipe_account_storage(reset_ok, root_ + "/elsewhere", error)) << error;
  // A tokens folder that is a link elsewhere is left alone.
  fs::create_directories(root_ + "/linked");
  fs::create_directory_symlink(tokens(), root_ + "/linked/tokens");
  EXPECT_FALSE(wipe_account_storage(reset_ok, root_ + "/linked", error));
  EXPECT_EQ(error, "The saved credentials folder is invalid.");
  EXPECT_TRUE(fs::exists(member_token_path("a")));
}

}  // namespace
}  // namespace quillon::storage
