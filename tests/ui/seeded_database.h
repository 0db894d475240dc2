/*
 * Gives tests a known SQLite database and the means to inspect it. seed_snapshot_database creates
 * the schema through the app's own storage code and fills it, and expect_seeded_snapshot checks
 * what the UI made of those rows. The two belong together: a changed value in the inserts needs
 * the matching change in the expectations. query reads any database file back as text, also while
 * an engine is using it.
 */
#pragma once

// A database in which every table the UI snapshot reads holds a row.

#include <sqlite3.h>

#include <string>

#include <gtest/gtest.h>

#include "storage/app_database.h"
#include "ui/domain/ui_snapshot.h"

namespace quillon::testing {

// ASSERT macros need a void function, and a failed one leaves only this function, not its caller.
inline void run_sql(const std::string& db, const std::string& statements) {
  sqlite3* handle = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
  char* message = nullptr;
  const int rc = sqlite3_exec(handle, statements.c_str(), nullptr, nullptr, &message);
  const std::string error = message ? message : "";
  // The message was copied first, since it is freed here. The check comes after the close, so a
  // failing statement does not leave the handle open.
  sqlite3_free(message);
  sqlite3_close(handle);
  ASSERT_EQ(rc, SQLITE_OK) << error;
}

// The rows of a query, "a|b;" each, or what went wrong.
inline std::string query(const std::string& db_path, const std::string& sql) {
  // SQLite normally hands out a handle even when opening fails. The error text is read from it,
  // and it is closed on both paths.
  sqlite3* db = nullptr;
  std::string out;
  if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    out = "open failed: " + std::string(sqlite3_errmsg(db));
  } else {
    // The engine may be writing at that moment.
    sqlite3_busy_timeout(db, 10000);
    char* message = nullptr;
    if (sqlite3_exec(
        db, sql.c_str(),
        [](void* text, int columns, char** values, char**) {
          // A NULL column becomes an empty field, so a row of 'a', NULL, 'b' gives "a||b;".
          // Returning 0 tells SQLite to go on to the next row.
          auto& s = *static_cast<std::string*>(text);
          for (int i = 0; i < columns; ++i) s += std::string(values[i] ? values[i] : "") + (i + 1 < columns ? "|" : ";");
          return 0;
        },
        &out, &message) != SQLITE_OK) {
      // Replaces any rows gathered before the failure, so a partial result is never mistaken for a
      // full one.
      out = "query failed: " + std::string(message ? message : "");
    }
    sqlite3_free(message);
  }
  sqlite3_close(db);
  return out;
}

inline void seed_snapshot_database(const std::string& db) {
  std::string error;
  ASSERT_TRUE(storage::open_app_database(db, error)) << error;
  // Calls 1 and 2 hold the same number with and without "tel:", to exercise the merging of
  // recents. Bob's missing last name and picture, and the NULL duration, cover the optional
  // columns.
  run_sql(db,
       "INSERT INTO PersonModels(Id,FirstName,LastName,ContactIdentifier,Favorite,Image) VALUES"
       "(1,'Ada','Byron','mac-contacts:7',1,x'0a1bff'),(2,'Bob',NULL,'',0,NULL);"
       "INSERT INTO PersonDetail(Id,DetailName,Detail,DetailType,PrimaryDetail,PersonModelId) VALUES"
       "(10,0,'+1 (555) 0100',0,1,1),(11,4,'ada@example.com',1,0,1),(12,2,'202',0,1,2);"
       "INSERT INTO Groups(Id,Name,GroupIdentifier) VALUES(1,'Work','g1');"
       "INSERT INTO PersonGroup(GroupIdentifier,GroupPersonModelId) VALUES('g1',1);"
       "INSERT INTO SIPAccounts(Id,ProfileId,Username,Domain,Transport,SipPort,AccountName,AccountEnabled,Config,"
       "active) VALUES(3,5,'1001','sip.example','UDP',5060,'Office',1,0,1);"
       "INSERT INTO CallSummaries(Id,Name,Number,Date,Type,DurationSeconds,LineLabel,SipAccountId,SipProfileId)"
       " VALUES(1,'x','tel:15550100','2026-01-03T10:00:00',0,42,'Office',3,5),"
       "(2,'y','15550100','2026-01-02T10:00:00',2,NULL,'Office',3,5),"
       "(3,'z','202','2026-01-01T10:00:00',1,7,'Office',3,5);"
       "INSERT INTO MessageSummaries(Id,Name,Date,Text,newMsgCnt,IsArchived,IsXmpp,XmppProfileId,Jid,IsGroupChat)"
       " VALUES(1,'Bob','2026-01-03T09:00:00Z','hi',2,0,1,4,'bob@x',0);"
       "INSERT INTO HostedProfiles(Active,ExtensionId,Extension,DisplayName,ApiUrl,SipProfileId)"
       " VALUES(1,'e1','1001','Ada','https://api.example',5);"
       "INSERT INTO Config(Id,ThemeColor,CallBtnColor) VALUES(1,'#3366cc','#00aa00');");
}

// What the UI decodes of that database's snapshot; `text` for messages.
inline void expect_seeded_snapshot(const ui::UiSnapshot& s, ui::RecentIds& ids, bool images, const std::string& text) {
  // Sizes are asserted before any element is read, so a short list ends the check instead of
  // indexing past its end.
  ASSERT_EQ(s.contacts.size(), 2u) << text;
  const ui::ContactSummary& ada = s.contacts[0];
  EXPECT_EQ(ada.name(), "Ada Byron");
  // The phone detail is chosen as the number, not the e-mail address, and keeps its formatting.
  EXPECT_EQ(ada.number, "+1 (555) 0100");
  EXPECT_EQ(ada.groups, (std::vector<std::string>{"g1"}));
  EXPECT_TRUE(ada.favorite);
  EXPECT_EQ(ada.details.size(), 2u);
  EXPECT_EQ(ada.import_identifier, "mac-contacts:7");
  if (images) {
    EXPECT_EQ(ada.image_bytes, (ui::Bytes{0x0A, 0x1B, 0xFF}));
  } else {
    EXPECT_FALSE(ada.image_bytes);
  }
  ASSERT_EQ(s.groups.size(), 1u);
  EXPECT_EQ(s.groups[0].identifier, "g1");

  // Two rows of the same number on the same line merge; the contact names them.
  ASSERT_EQ(s.recents.size(), 2u) << text;
  // The merged entry takes id 2 although call 1 is newer, while its legs run newest first: leg 0
  // is call 1 with 42 seconds, leg 1 is call 2. Ada is found although her number is stored as "+1
  // (555) 0100" and the calls hold 15550100.
  EXPECT_EQ(s.recents[0].id, 2);
  EXPECT_EQ(s.recents[0].name, "Ada Byron");
  EXPECT_EQ(s.recents[0].account_id, 3);
  EXPECT_EQ(s.recents[0].profile_id, 5);
  EXPECT_TRUE(s.recents[0].has_missed);
  ASSERT_EQ(s.recents[0].legs.size(), 2u);
  EXPECT_EQ(s.recents[0].legs[0].duration, 42);
  EXPECT_TRUE(s.recents[0].legs[0].duration_known);
  // A NULL duration must stay unknown and not turn into a call of zero seconds.
  EXPECT_FALSE(s.recents[0].legs[1].duration_known);
  EXPECT_EQ(ids[2], (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(s.recents[1].name, "Bob");
  // This is the number of call 1 as stored, with its "tel:" prefix still on.
  EXPECT_EQ(s.last_outbound_number(), "tel:15550100");

  ASSERT_EQ(s.messages.size(), 1u);
  EXPECT_EQ(s.messages[0].unread, 2);
  EXPECT_TRUE(s.messages[0].date);
  ASSERT_EQ(s.accounts.size(), 1u);
  EXPECT_EQ(s.accounts[0].name, "Office");
  EXPECT_EQ(s.accounts[0].transport, "UDP");
  EXPECT_TRUE(s.accounts[0].enabled && s.accounts[0].active);
  ASSERT_EQ(s.hosted_profiles.size(), 1u);
  EXPECT_EQ(s.hosted_profiles[0].api_url, "https://api.example");
  EXPECT_EQ(s.branding.theme_color, "#3366cc");
  EXPECT_EQ(s.branding.button_color, "#00aa00");
  // The seeded Config row sets only the two colours, so this value has to come from a default.
  EXPECT_EQ(s.preferences.video_quality.empty(), false);
}

}  // namespace quillon::testing
