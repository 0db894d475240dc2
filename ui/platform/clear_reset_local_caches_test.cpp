/*
 * Runs the reset on a temporary tree that mixes entries to delete, a neighbour to keep and
 * symbolic links to outside folders. The preference store is replaced by lambdas that record keys
 * or fail, so both stages can be checked separately.
 */
#include "ui/platform/clear_reset_local_caches.h"

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace quillon::ui {
namespace {

namespace fs = std::filesystem;

// Creates the parent folders first, because ofstream does not create them and would fail to open
// without reporting it.
void write(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "x";
}

TEST(ClearResetLocalCaches, RemovesTheKeysAndEntriesAndNothingBehindALink) {
  QTemporaryDir temp;
  const fs::path top = temp.path().toStdString();
  const LocalCacheFolders folders{(top / "support").string(), (top / "cache").string()};
  write(top / "support/hosted-message-cache/a/b.json");
  write(top / "support/hosted-message-outbox.json");
  write(top / "support/hosted-message-outbox.json.tmp");
  write(top / "support/branding-cache/logo.image");  // not the reset's
  write(top / "cache/voicemail-audio/1.wav");
  // Links: one where a folder is expected, one inside a folder that is removed.
  write(top / "elsewhere/keep.txt");
  write(top / "elsewhere2/keep.txt");
  // The link stands under the name of a cache folder, so it exercises the top-level check; the
  // next one is met by remove_all during its walk.
  fs::create_symlink(top / "elsewhere", top / "cache/message-media");
  fs::create_symlink(top / "elsewhere2", top / "support/hosted-message-cache/link");

  std::vector<std::string> removed_keys;
  const Status status = clearResetLocalCaches(folders, [&](const std::string& key) -> Status {
    removed_keys.push_back(key);
    return Ok{};
  });
  ASSERT_TRUE(status.ok());
  // The comparison covers the order of the keys as well as their names.
  EXPECT_EQ(removed_keys, (std::vector<std::string>{"contacts.favorites.v1", "quillon.pendingProviderSetup"}));
  for (const char* gone : {"support/hosted-message-cache", "support/hosted-message-outbox.json",
                           "support/hosted-message-outbox.json.tmp", "cache/voicemail-audio"}) {
    // exists on a bare path would follow a link; going through symlink_status also catches a link
    // that was left behind.
    EXPECT_FALSE(fs::exists(fs::symlink_status(top / gone))) << gone;
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(top / "cache/message-media")));
  EXPECT_TRUE(fs::exists(top / "elsewhere/keep.txt"));
  EXPECT_TRUE(fs::exists(top / "elsewhere2/keep.txt"));
  EXPECT_TRUE(fs::exists(top / "support/branding-cache/logo.image"));

  // Missing entries are fine; a failing preference store is the caller's.
  EXPECT_TRUE(clearResetLocalCaches(folders, [](const std::string&) -> Status { return Ok{}; }).ok());
  // The first key already fails, and that error comes back as the result of the whole reset.
  const Status failed = clearResetLocalCaches(folders, [](const std::string&) -> Status {
    return AppError::of(AppError::Kind::kOther, "The preferences could not be written.");
  });
  EXPECT_FALSE(failed.ok());
}

}  // namespace
}  // namespace quillon::ui
