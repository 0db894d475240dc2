/*
 * Exercises the file-backed store on temporary folders, covering write order, malformed files,
 * failed writes and the default location. Results arrive through posted callbacks, so each test
 * waits for them while running events. Reopening the same path with a second store shows what
 * really reached the file.
 */
#include "ui/platform/preference_store.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "ui/testing/scripted_channel.h"

namespace quillon::ui {
namespace {

using testing::wait_for;

TEST(AppPreferenceStore, WritesPersistInCallOrder) {
  QTemporaryDir dir;
  // The nested folder does not exist yet, so the first write has to create it.
  const QString path = dir.path() + "/nested/app_preferences.json";
  {
    AppPreferenceStore store(path);
    bool loaded = false, ok = false;
    store.load([&](bool result) {
      loaded = true;
      ok = result;
    });
    ASSERT_TRUE(wait_for([&] { return loaded; }));
    EXPECT_TRUE(ok);  // no file yet is an empty store
    EXPECT_FALSE(store.get("a"));
    std::vector<int> finished;
    for (int i = 0; i < 50; ++i)
      store.set("counter", i, [&finished, i](bool written) {
        EXPECT_TRUE(written);
        finished.push_back(i);
      });
    store.set("appearance_theme_mode", "dark", {});
    store.set("gone", true, {});
    store.remove("gone", [&](bool written) { finished.push_back(-1); EXPECT_TRUE(written); });
    EXPECT_EQ(store.get("counter"), PreferenceStore::Json(49));  // memory first
    // Fifty counter writes and the removal report back; the two writes between them pass no
    // callback.
    ASSERT_TRUE(wait_for([&] { return finished.size() == 51; }));
    for (int i = 0; i < 50; ++i) EXPECT_EQ(finished[i], i);
    EXPECT_EQ(finished.back(), -1);
  }
  // The first store is destroyed by now, so these values can come only from the file.
  AppPreferenceStore again(path);
  EXPECT_EQ(again.get("counter"), PreferenceStore::Json(49));
  EXPECT_EQ(again.get_string("appearance_theme_mode"), "dark");
  EXPECT_FALSE(again.get("gone"));
  EXPECT_FALSE(again.get_string("counter"));  // not a string
}

// The broken text makes the load report failure, yet the store stays usable and its next write
// replaces the file.
TEST(AppPreferenceStore, MalformedFileReadsAsEmptyAndIsReplaced) {
  QTemporaryDir dir;
  const QString path = dir.path() + "/app_preferences.json";
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("{not json");
  file.close();
  AppPreferenceStore store(path);
  bool loaded = false, ok = true;
  store.load([&](bool result) {
    loaded = true;
    ok = result;
  });
  ASSERT_TRUE(wait_for([&] { return loaded; }));
  EXPECT_FALSE(ok);
  EXPECT_TRUE(store.keys().empty());
  bool written = false;
  store.set("k", "v", [&](bool) { written = true; });
  ASSERT_TRUE(wait_for([&] { return written; }));
  // A fresh store reads the file anew, so the value is not just the first store's memory.
  EXPECT_EQ(AppPreferenceStore(path).get_string("k"), "v");
}

// A regular file sits where the parent folder should be, so creating the folder fails and the
// callback gets false. The change in memory is not rolled back.
TEST(AppPreferenceStore, FailedWriteIsReported) {
  QTemporaryDir dir;
  QFile blocker(dir.path() + "/file");
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  AppPreferenceStore store(dir.path() + "/file/app_preferences.json");  // a file where the folder should be
  std::optional<bool> result;
  store.set("k", 1, [&](bool ok) { result = ok; });
  ASSERT_TRUE(wait_for([&] { return result.has_value(); }));
  EXPECT_FALSE(*result);
  EXPECT_EQ(store.get("k"), PreferenceStore::Json(1));  // memory keeps the value
}

TEST(AppPreferenceStore, DefaultFileIsInTheApplicationSupportFolder) {
  EXPECT_EQ(AppPreferenceStore().path(), app_support_folder() + "/app_preferences.json");
  EXPECT_TRUE(app_support_folder().startsWith(qEnvironmentVariable("APPDATA")));
}

}  // namespace
}  // namespace quillon::ui
