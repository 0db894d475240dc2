#include "storage/storage_helpers.h"

#include <stdexcept>
#include <system_error>

#include <gtest/gtest.h>

#include "storage/app_database.h"
#include "storage/db_test_util.h"
#include "storage/sqlite_db.h"

namespace quillon::storage {
namespace {

class StorageHelpersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    db_ = open_db(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, 3000, "x", error);
    ASSERT_TRUE(db_);
    ASSERT_EQ(sqlite3_exec(db_.get(),
                           "CREATE TABLE SIPAccounts(Id INTEGER PRIMARY KEY,EnableSipVideo INTEGER);"
                           "CREATE VIEW AudioCodecView AS SELECT 1 AS CodecName;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
  }
  Db db_;
};

TEST_F(StorageHelpersTest, Probes) {
  EXPECT_TRUE(table_exists(db_.get(), "SIPAccounts"));
  EXPECT_FALSE(table_exists(db_.get(), "AudioCodecView"));
  EXPECT_TRUE(column_exists(db_.get(), "SIPAccounts", "enablesipvideo"));
  EXPECT_FALSE(has_column(db_.get(), "SIPAccounts", "enablesipvideo"));
  EXPECT_TRUE(has_column(db_.get(), "SIPAccounts", "EnableSipVideo"));
}

TEST_F(StorageHelpersTest, EnsureColumns) {
  ensure_columns(db_.get(), "SIPAccounts", "ENABLESIPVIDEO", "INTEGER");
  EXPECT_EQ(sqlite3_exec(db_.get(), "SELECT ENABLESIPVIDEO FROM SIPAccounts", nullptr, nullptr, nullptr), SQLITE_OK);
  ensure_columns(db_.get(), "SIPAccounts", "Note", "TEXT NOT NULL DEFAULT ''");
  EXPECT_TRUE(has_column(db_.get(), "SIPAccounts", "Note"));
  try {
    ensure_columns(db_.get(), "Missing", "A", "TEXT");
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "no such table: Missing");
  }
}

TEST_F(StorageHelpersTest, ErrorTextCarriesCodes) {
  sqlite3_exec(db_.get(), "INSERT INTO SIPAccounts(Id) VALUES(1); INSERT INTO SIPAccounts(Id) VALUES(1);", nullptr,
               nullptr, nullptr);
  EXPECT_EQ(sqlite_error_text(db_.get(), "Unable to update SIP account enabled state."),
            "Unable to update SIP account enabled state. SQLite code=19 extended=1555 os=0");
}

TEST(StorageHelpers, CleanText) {
  struct Case {
    const char* text;
    bool clean;
  } kCases[] = {{"", true}, {"caf\xC3\xA9", true}, {"a\tb", false}, {"a\nb", false}, {"a\x7f", false}, {"plain", true}};
  for (const Case& c : kCases) EXPECT_EQ(is_clean_text(c.text), c.clean) << c.text;
}

TEST(StorageHelpers, Utf8ToWide) {
  EXPECT_EQ(utf8_to_wide(""), u"");
  EXPECT_EQ(utf8_to_wide("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), u"a\u00e9\u20ac\U0001F600");
  for (const char* bad : {"\xC3", "\xE2\x82", "\xC0\xAF", "\xED\xA0\x80", "\xFF"}) {
    EXPECT_THROW(utf8_to_wide(bad), std::system_error) << bad;
  }
}

TEST(StorageHelpers, DevicePreferenceColumns) {
  const auto columns = device_preference_columns();
  ASSERT_EQ(columns.size(), 20u);
  EXPECT_EQ(columns[0], "videoQuality");
  EXPECT_EQ(columns[1], "SpeakerMode");
  EXPECT_EQ(columns[2], "HeadsetPlayoutSelection_UniqueId");
  EXPECT_EQ(columns[19], "CameraDeviceSelection_MediaIndex");
}

class EnabledAccountIdsTest : public testing::StorageTest {};

TEST_F(EnabledAccountIdsTest, ActiveFirstThenById) {
  std::vector<int64_t> ids{99};
  std::string error;
  EXPECT_FALSE(read_enabled_account_ids(db_, ids, error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(ids, std::vector<int64_t>{99});
  ASSERT_TRUE(open_app_database(db_, error)) << error;
  ASSERT_TRUE(read_enabled_account_ids(db_, ids, error)) << error;
  EXPECT_TRUE(ids.empty());
  // Disabled and template rows are never started.
  exec("INSERT INTO SIPAccounts(Id,active,AccountEnabled,Config) VALUES(3,0,1,0),(5,0,1,0),(7,1,1,0),(8,0,0,0),"
       "(9,0,1,1)");
  ASSERT_TRUE(read_enabled_account_ids(db_, ids, error)) << error;
  EXPECT_EQ(ids, (std::vector<int64_t>{7, 3, 5}));
}

}  // namespace
}  // namespace quillon::storage
