/*
 * Checks the exact text of the stored key, the round trip of integers through a preferences file,
 * and the answers given without a store, with a store that cannot write and for a value of another
 * type. Two helpers turn the callback interface into plain calls by waiting for the answer, so
 * each test reads as a sequence.
 */
#include "ui/platform/desktop_list_preferences.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "ui/testing/scripted_channel.h"

namespace quillon::ui {
namespace {

using testing::wait_for;

Result<std::optional<int64_t>> read_now(const DesktopListPreferences& prefs, const std::string& scope,
                                        const std::string& kind, const std::string& id) {
  // Empty until the callback runs, so the check right after the call proves that read answers
  // later and not inside itself.
  std::optional<Result<std::optional<int64_t>>> out;
  prefs.read(scope, kind, id, [&](Result<std::optional<int64_t>> r) { out.emplace(std::move(r)); });
  EXPECT_FALSE(out) << "answered inside the call";
  EXPECT_TRUE(wait_for([&] { return out.has_value(); }));
  return out ? *out : Result<std::optional<int64_t>>(AppError::of(AppError::Kind::kOther, "no answer"));
}

// Fixes scope and kind, so callers vary only the id; unlike read_now it does not care whether the
// answer came inside the call.
Status write_now(const DesktopListPreferences& prefs, const std::string& id, int64_t value) {
  std::optional<Status> out;
  prefs.write("https://p.example/|7", "conversation", id, value, [&](Status s) { out.emplace(std::move(s)); });
  EXPECT_TRUE(wait_for([&] { return out.has_value(); }));
  return out ? *out : Status(AppError::of(AppError::Kind::kOther, "no answer"));
}

TEST(DesktopListPreferences, KeyIsTheCompactJsonArray) {
  EXPECT_EQ(DesktopListPreferences::key("https://p.example/|7", "conversation", "42"),
            R"(desktop-list:["https://p.example/|7","conversation","42"])");
  // Quote and backslash escaped as JSON does, the accent kept as UTF-8.
  EXPECT_EQ(DesktopListPreferences::key("a\"b\\c\xC3\xA9", "favorite", ""),
            "desktop-list:[\"a\\\"b\\\\c\xC3\xA9\",\"favorite\",\"\"]");
}

TEST(DesktopListPreferences, ValuesRoundTripThroughTheFile) {
  QTemporaryDir dir;
  const QString path = dir.filePath("prefs.json");
  {
    AppPreferenceStore store(path);
    DesktopListPreferences prefs(&store);
    auto unwritten = read_now(prefs, "https://p.example/|7", "conversation", "42");
    ASSERT_TRUE(unwritten.ok());
    EXPECT_EQ(unwritten.value(), std::nullopt);
    ASSERT_TRUE(write_now(prefs, "42", 0).ok());
    // 2^53 + 1, the first integer a double cannot hold: a detour through floating point would give
    // back 9007199254740992.
    ASSERT_TRUE(write_now(prefs, "43", 9007199254740993).ok());
  }
  // A second store on the same path, made after the first is gone, so the values must come from
  // the file and not from memory.
  AppPreferenceStore again(path);
  DesktopListPreferences prefs(&again);
  auto zero = read_now(prefs, "https://p.example/|7", "conversation", "42");
  ASSERT_TRUE(zero.ok());
  EXPECT_EQ(zero.value(), std::optional<int64_t>(0));  // 0 is a value, not nothing
  auto big = read_now(prefs, "https://p.example/|7", "conversation", "43");
  ASSERT_TRUE(big.ok());
  EXPECT_EQ(big.value(), std::optional<int64_t>(9007199254740993));
  // Another kind or scope is another key.
  auto other = read_now(prefs, "https://p.example/|7", "favorite", "42");
  ASSERT_TRUE(other.ok());
  EXPECT_EQ(other.value(), std::nullopt);
  // Looks up the literal key, which ties what write stores to the documented key text.
  EXPECT_EQ(again.get(R"(desktop-list:["https://p.example/|7","conversation","42"])"), PreferenceStore::Json(0));
}

TEST(DesktopListPreferences, NoStoreReadsNothingAndCannotWrite) {
  DesktopListPreferences prefs(nullptr);
  auto read = read_now(prefs, "s", "favorite", "1");
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.value(), std::nullopt);
  Status written = write_now(prefs, "1", 1);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().message, "Unable to save the list change.");
}

TEST(DesktopListPreferences, RefusedWriteSaysTheListChangeWasNotSaved) {
  QTemporaryDir dir;
  // The store's folder is a plain file: every write is refused.
  QFile blocker(dir.filePath("blocked"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  // The path runs through a plain file as if it were a folder, so the preferences file cannot be
  // created there.
  AppPreferenceStore store(dir.filePath("blocked/prefs.json"));
  DesktopListPreferences prefs(&store);
  Status written = write_now(prefs, "42", 5);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().message, "Unable to save the list change.");
}

TEST(DesktopListPreferences, AValueOfAnotherTypeReadsAsNothing) {
  QTemporaryDir dir;
  AppPreferenceStore store(dir.filePath("prefs.json"));
  // Puts a string under the very key that read builds. The entry is found but is not an integer,
  // so the answer is a successful "none", not an error.
  store.set(DesktopListPreferences::key("s", "favorite", "1"), "yes", {});
  DesktopListPreferences prefs(&store);
  auto read = read_now(prefs, "s", "favorite", "1");
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.value(), std::nullopt);
}

}  // namespace
}  // namespace quillon::ui
