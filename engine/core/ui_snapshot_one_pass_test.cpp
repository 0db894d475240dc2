// The snapshot reads details, groups, call details and recordings once per
// table; the contacts and recents it writes must equal what the per-row
// writers give, whose queries fetch each contact's and call's rows alone.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/core/engine_test_util.h"
#include "engine/core/ui_snapshot.h"

namespace quillon::engine {
namespace {

using testing::sql;

// A stereo 16-bit PCM WAV file with `data_bytes` of audio.
void write_wav(const std::filesystem::path& path, uint32_t data_bytes) {
  std::string h = "RIFF";
  const auto le = [&h](uint32_t v, int bytes) {
    // Low byte first, as WAV headers need on every platform: 8000 is 0x1F40, so four bytes come
    // out as 40 1F 00 00.
    for (int i = 0; i < bytes; ++i) h.push_back(static_cast<char>(v >> (8 * i)));
  };
  // RIFF counts everything after this field: 4 bytes for WAVE, 24 for the fmt chunk, 8 for the
  // data chunk's header, then the audio. 400 bytes of audio give 436 here and a 444-byte file.
  le(36 + data_bytes, 4);
  h += "WAVEfmt ";
  le(16, 4);
  le(1, 2);
  le(2, 2);
  le(8000, 4);
  // Bytes per second must agree with the fields around it: 8000 frames of 2 channels at 2 bytes
  // each make 32000, and one frame is 4 bytes.
  le(32000, 4);
  le(4, 2);
  le(16, 2);
  h += "data";
  le(data_bytes, 4);
  h.append(data_bytes, 'a');
  std::ofstream(path, std::ios::binary) << h;
}

// The text between `from` and `to` in the snapshot.
std::string between(const std::string& text, const std::string& from, const std::string& to) {
  const size_t start = text.find(from);
  // The search starts at `from`, so the first `to` after it ends the cut. The markers must
  // therefore include the opening bracket: a contact also has a "groups" key, but its value is a
  // string.
  const size_t end = text.find(to, start);
  EXPECT_NE(start, std::string::npos);
  EXPECT_NE(end, std::string::npos);
  return text.substr(start + from.size(), end - start - from.size());
}

// Gives the objects joined by commas without the array brackets, the same form that between() cuts
// out of the snapshot, so the two can be compared as plain text.
std::string per_row(const std::string& db_path, const std::string& query, JsonRowWriter writer) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  std::string out;
  std::string error;
  EXPECT_TRUE(append_json_rows(db, query.c_str(), out, writer, error)) << error;
  sqlite3_close(db);
  return out;
}

TEST(UiSnapshotOnePassTest, ContactsAndRecentsMatchThePerRowQueries) {
  testing::EngineFolder folder;
  folder.prepare(false);
  const std::filesystem::path recordings = std::filesystem::path(folder.db()).parent_path() / "recordings";
  std::filesystem::create_directories(recordings);
  for (const char* name : {"a1.wav", "a2.wav", "b.wav", "imported.wav"}) write_wav(recordings / name, 400);
  // A header with no audio after it. Call 3 lists this file beside its imported one.
  write_wav(recordings / "empty.wav", 0);
  // Rows of different owners interleaved, out of id order, with ties and
  // odd owner ids that match no row.
  sql(folder.db(),
      "ALTER TABLE CallDetail ADD COLUMN callType INTEGER;"
      "ALTER TABLE CallDetail ADD COLUMN recordFile INTEGER;"
      "ALTER TABLE CallDetail ADD COLUMN recordFileName TEXT;"
      "INSERT INTO SIPAccounts(Id,ProfileId,AccountName,Username,Config,active) VALUES(1,7,'Office','1001',0,1);"
      "INSERT INTO PersonModels(Id,FirstName,LastName,ContactIdentifier,Image) VALUES"
      "(3,'Ann','B','x',x'0AFF'),(1,'Ann','A','mac-contacts:1',NULL),(2,NULL,'C','y',x'00'),(4,'Dan','','z',NULL);"
      "INSERT INTO PersonDetail(Id,PersonModelId,DetailName,Detail,DetailType,PrimaryDetail,FavoriteDetail) VALUES"
      "(9,1,2,'+1 second',0,0,0),(4,3,1,'3 mail',1,1,0),(2,1,2,'+1 first',0,0,1),(7,3,2,'3 primary',0,1,0),"
      "(5,3,2,'3 other',0,0,0),(8,2,3,'2 mail',1,1,1),(11,1.5,2,'odd',0,1,0),(12,'3',2,'text id',0,1,0);"
      "INSERT INTO Groups(Name,GroupIdentifier) VALUES('Zed','z'),('Ay','a'),('Empty','');"
      "INSERT INTO PersonGroup(Id,GroupIdentifier,GroupPersonModelId) VALUES"
      "(5,'z',1),(2,'a',3),(9,'',1),(3,'a',1),(7,'z',3),(8,'',2);"
      "INSERT INTO CallSummaries(Id,Name,Number,Date,Type,DurationSeconds,LineLabel,SipAccountId,SipProfileId) VALUES"
      "(1,'Ann','100','2024-01-01 10:00:00',1,5,'Office \xC2\xB7 1001',1,7),"
      "(2,'Dan','200','2024-01-02 10:00:00',2,NULL,'Other',1,7),"
      "(3,NULL,NULL,'2024-01-02 10:00:00',3,7,'',0,0),"
      "(4,'Eve','400','2024-01-03 10:00:00',1,0,'',1,8);"
      "INSERT INTO CallDetail(CallSummaryId,callType,recordFile,recordFileName) VALUES"
      "(3,1,0,NULL),(1,2,0,NULL),(3,NULL,1,'imported.wav'),(1,1,1,'b.wav'),(4,1,1,'missing.wav'),('1',2,0,NULL),"
      "(2.5,2,1,'a1.wav');"
      "INSERT INTO CallRecordings(CallSummaryId,CallId,Path) VALUES"
      "(1,'c','" + (recordings / "a1.wav").string() + "'),(4,'c','/moved/b.wav'),(1,'c','a2.wav'),(3,'c','empty.wav');");

  std::string text;
  std::string error;
  // Images are asked for because the contact query below selects them too. A failed load leaves
  // the text unusable, so the test stops here.
  ASSERT_TRUE(load_ui_snapshot(folder.db(), text, error, true)) << error;

  // The column order is a contract with the writer, which gets only the statement. The number is
  // the primary detail of type 0, or the lowest Id on a tie.
  const std::string contacts = per_row(
      folder.db(),
      "SELECT p.Id,p.FirstName,p.LastName,(SELECT d.Detail FROM PersonDetail d WHERE d.PersonModelId=p.Id AND "
      "d.DetailType=0 ORDER BY d.PrimaryDetail DESC,d.Id LIMIT 1),(SELECT group_concat(g.GroupIdentifier,',') FROM "
      "PersonGroup g WHERE g.GroupPersonModelId=p.Id),hex(p.Image),p.Favorite,'',0,0,p.FavoriteSource,"
      "p.ContactIdentifier FROM PersonModels p ORDER BY p.FirstName,p.LastName,p.Id",
      write_contact_json);
  // Compared as text, not as parsed JSON, so key order, escaping and row order must match as well.
  EXPECT_EQ(between(text, "{\"contacts\":[", "],\"groups\":["), contacts);
  // The label shrinks to the account name only when it is exactly name, dot and username: 'Office
  // · 1001' becomes 'Office', while 'Other' stays. Call 4 names profile 8, so the join finds no
  // account for it.
  const std::string recents = per_row(
      folder.db(),
      "SELECT s.Id,s.Name,s.Number,s.Date,s.Type,(SELECT COUNT(*) FROM CallDetail c WHERE c.CallSummaryId=s.Id),"
      "s.SipAccountId,s.SipProfileId,CASE WHEN a.Id IS NOT NULL AND a.AccountName<>'' AND "
      "s.LineLabel=a.AccountName||' \xC2\xB7 '||a.Username THEN a.AccountName ELSE s.LineLabel END,"
      "s.DurationSeconds,(s.Type=2 OR EXISTS(SELECT 1 FROM CallDetail c WHERE c.CallSummaryId=s.Id AND "
      "c.callType=2)),s.EndReason FROM CallSummaries s LEFT JOIN SIPAccounts a ON a.Id=s.SipAccountId AND "
      "a.ProfileId=s.SipProfileId AND a.Config=0 ORDER BY s.Date DESC,s.Id DESC",
      write_recent_json);
  EXPECT_EQ(between(text, "],\"recents\":[", "],\"messages\":["), recents);

  // The fixture reaches the cases that matter.
  const auto snapshot = nlohmann::json::parse(text);
  // Contact 1 comes second because SQLite sorts the NULL first name ahead of it. The trailing
  // comma is its membership in the group with the empty identifier.
  EXPECT_EQ(snapshot["contacts"][1]["groups"], "a,z,");
  // Neither number is primary, so Id 2 wins over Id 9, although Id 9 was inserted first.
  EXPECT_EQ(snapshot["contacts"][1]["number"], "+1 first");
  // Ids 7 and 12 are both primary, and the lower one wins.
  EXPECT_EQ(snapshot["contacts"][2]["number"], "3 primary");
  EXPECT_EQ(snapshot["contacts"][2]["details"].size(), 4u);  // '3' is stored as the integer 3
  // Newest first, with the higher Id first on equal dates: 4, 3, 2, 1.
  const auto& first_call = snapshot["recents"][3];
  EXPECT_EQ(first_call["id"], 1);
  // The row inserted with the text '1' counts too, while 2.5 belongs to no call.
  EXPECT_EQ(first_call["count"], 3);
  // The call's own type is 1; the flag comes from its detail rows with callType 2.
  EXPECT_TRUE(first_call["hasMissed"]);
  ASSERT_EQ(first_call["recordings"].size(), 2u);  // the two segments joined, then the imported file
  EXPECT_NE(first_call["recordings"][0].get<std::string>().find("combined-"), std::string::npos);
  EXPECT_EQ(snapshot["recents"][0]["recordings"].size(), 1u);  // a moved folder repaired
}

}  // namespace
}  // namespace quillon::engine
