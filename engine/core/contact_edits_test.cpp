// Contact saves of the C interface on the real database file: the full
// save from the UI's JSON and the one-number save.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/engine_test_util.h"
#include "storage/storage_helpers.h"

namespace quillon::engine {
namespace {

using testing::query;
using testing::sql;

// Fixture with an engine on a database file of its own. The tests save through the C interface and
// then read the tables straight from the file, so they check what was really stored and not what
// the engine reports.
class ContactSaveTest : public ::testing::Test {
 protected:
  // The three columns have to be there before a test runs: contacts() selects BusyLamp and the
  // buddy test inserts PresenceEnabled and XmppJid. This connection is closed again before the
  // engine is created on the file.
  void SetUp() override {
    folder_.prepare(false);
    // The buddy columns the messaging store adds.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(folder_.db().c_str(), &db), SQLITE_OK);
    storage::ensure_columns(db, "PersonModels", "BusyLamp", "INTEGER NOT NULL DEFAULT 0");
    storage::ensure_columns(db, "PersonModels", "PresenceEnabled", "INTEGER NOT NULL DEFAULT 0");
    storage::ensure_columns(db, "PersonModels", "XmppJid", "TEXT NOT NULL DEFAULT ''");
    sqlite3_close(db);
    engine_ = folder_.create();
    ASSERT_NE(engine_, nullptr);
  }

  // Gives the result as text, with columns split by "|" and a ";" after each row, so two rows of
  // one column read "a;b;".
  std::string q(const std::string& text) { return query(folder_.db(), text); }
  // One text of the contact, detail and membership rows. Two equal texts mean that no row was
  // added or removed and no selected column changed. FavoriteSource is not selected, so a change
  // there would go unseen.
  std::string contacts() {
    return q("SELECT Id,FirstName,LastName,ContactIdentifier,Favorite,BusyLamp,hex(Image) FROM PersonModels "
             "ORDER BY Id") +
           q("SELECT Id,DetailName,Detail,DetailType,PrimaryDetail,FavoriteDetail,PersonModelId FROM PersonDetail "
             "ORDER BY Id") +
           q("SELECT GroupIdentifier,GroupPersonModelId FROM PersonGroup ORDER BY GroupIdentifier");
  }
  // Returns the contact's id, which is above 0, or a negative code: -1 for a null argument, -2
  // when the database cannot be opened, -3 for refused data.
  int64_t save(const std::string& json) { return qv_engine_save_contact_full(engine_.get(), json.c_str()); }
  // Without a buffer the call only tells the size. The tests compare two sizes to see whether a
  // cached snapshot was dropped and built anew, so the data between them must change in length.
  size_t snapshot_size() { return qv_engine_copy_ui_snapshot(engine_.get(), nullptr, 0); }

  // Declared before the engine, so it is destroyed after it and the folder outlives the engine
  // that uses it.
  testing::EngineFolder folder_;
  testing::EnginePtr engine_;
};

// Contact 1 (detail 10 a favourite phone, detail 11 a mail, group g) and
// contact 2 (detail 20).
constexpr char kTwoContacts[] =
    "INSERT INTO PersonModels(Id,FirstName,LastName,ContactIdentifier,Image) VALUES(1,'Ann','Lee','c1',x'0102'),"
    "(2,'Bo','','c2',NULL);"
    "INSERT INTO PersonDetail(Id,DetailName,Detail,DetailType,PrimaryDetail,FavoriteDetail,PersonModelId) VALUES"
    "(10,2,'100',0,1,1,1),(11,3,'a@x',1,0,0,1),(20,2,'200',0,1,0,2);"
    "INSERT INTO PersonGroup(GroupIdentifier,GroupPersonModelId) VALUES('g',1);";

// Refused data has to leave the tables, the cached snapshot and the returned code in a fixed
// state, whatever rule was broken.
TEST_F(ContactSaveTest, InvalidDataWritesNothing) {
  sql(folder_.db(), kTwoContacts);
  const std::string before = contacts();
  // Contact 1 and details 10 and 20 come from kTwoContacts, and the cases that name them depend on
  // those rows. An id that is not stored, such as 99, counts as invalid data here and gives -3,
  // while the one-number save answers -4 for a contact that is gone.
  const char* cases[] = {
      R"({"details":[]})",                                                // no names, no details
      R"({"firstName":"a"})",                                             // no details key
      R"({"firstName":"a","details":{}})",                                // details not an array
      R"({"firstName":"a","details":[],"groups":"g"})",                   // groups not an array
      R"({"id":-1,"firstName":"a","details":[]})",                        // negative id
      R"({"id":"1","firstName":"a","details":[]})",                       // id as text
      R"({"firstName":"a","details":[],"imageHex":"abc"})",               // odd length
      R"({"firstName":"a","details":[],"imageHex":"0g"})",                // not hex
      R"({"firstName":"a","details":[{"value":" \t\r\n"}]})",             // blank value
      R"({"firstName":"a","details":[{"id":-5,"value":"1"}]})",           // negative detail id
      R"({"firstName":"a","details":[{"value":"1","favorite":1},{"value":"2","favorite":true}]})",
      R"({"firstName":"a","details":[{"value":"m@x","type":1,"favorite":1}]})",  // favourite on a mail
      R"({"firstName":"a","details":[{"value":"1","favorite":2}]})",
      // Detail 10 keeps its stored favourite, which counts.
      R"({"id":1,"firstName":"a","details":[{"id":10,"value":"100"},{"value":"3","favorite":1}]})",
      R"({"id":1,"firstName":"a","details":[{"id":20,"value":"200"}]})",  // another contact's detail
      R"({"firstName":"a","details":[{"id":10,"value":"100"}]})",         // a new contact with a stored detail
      R"({"id":1,"firstName":"a","details":[{"id":10,"value":"1"},{"id":10,"value":"2"}]})",  // repeated id
      R"({"id":99,"firstName":"a","details":[]})",                        // a contact that is gone
      R"({"id":1,"firstName":"a","details":[],"importIdentifier":"mac-contacts:x"})",  // import on update
      R"({"firstName":"a","details":[],"importIdentifier":"mac-contacts: \t "})",
      R"({"firstName":"a","details":[],"importIdentifier":"mac-contacts:"})",
      R"({"firstName":"a","details":[],"importIdentifier":"outlook-contacts: "})",
      R"({"firstName":"a","details":[],"importIdentifier":"other:x"})",
      R"({"firstName":"a","details":[],"importIdentifier":"mac-contacts:a\u0000b"})",
      R"({"firstName":"a","details":[],"importIdentifier":5})",
      R"({"firstName":"a","details":[],"importIdentifier":"mac-contacts:x","groups":["g",""]})",
      R"({"firstName":"a","details":[)",                                   // not JSON
  };
  // Builds the snapshot before the first bad save, so there is a cached one that a wrong
  // invalidation could drop.
  const size_t kept = snapshot_size();
  for (const char* json : cases) {
    // Cleared in each round, or the message of the case before would satisfy the check below.
    set_engine_last_error(*engine_, "");
    EXPECT_EQ(save(json), -3) << json;
    EXPECT_EQ(engine_last_error(*engine_), "Invalid contact data.") << json;
  }
  EXPECT_EQ(contacts(), before);
  // Written past the engine, which therefore does not notice it. "Zed" is one letter longer than
  // "Bo", so a snapshot built anew would have another size; the same size shows that the cached
  // one is still served.
  sql(folder_.db(), "UPDATE PersonModels SET FirstName='Zed' WHERE Id=2");
  EXPECT_EQ(snapshot_size(), kept);  // no failed save emptied the kept snapshot

  // Null arguments give -1, apart from the -3 for JSON that was read and refused.
  EXPECT_EQ(qv_engine_save_contact_full(engine_.get(), nullptr), -1);
  EXPECT_EQ(qv_engine_save_contact_full(nullptr, "{}"), -1);
}

// Follows one contact through creation, an update that leaves keys out, and an update that empties
// its lists. Each step starts from the rows the step before left behind.
TEST_F(ContactSaveTest, NewContactThenUpdates) {
  // Only group g is stored, yet the contact joins a and b below: a membership needs no matching
  // row in Groups.
  sql(folder_.db(), "INSERT INTO Groups(Name,GroupIdentifier) VALUES('G','g')");
  // Taken before the save so that a snapshot is cached. The larger size afterwards proves that the
  // save dropped it.
  const size_t empty = snapshot_size();
  // The input mixes spellings on purpose: flags as true and as 1, hex digits in both cases, group
  // b twice, and a last detail without a type, which is stored as type 0.
  const int64_t id = save(
      R"({"firstName":"Ann","lastName":"Lee","imageHex":"00fFA0","favorite":true,"blf":1,"favoriteSource":"ui",)"
      R"("groups":["b","a","b"],"details":[{"label":2,"value":"100","type":0},)"
      R"({"label":3,"value":"a@x","type":1,"primary":true},{"label":4,"value":"200","primary":1,"favorite":1}]})");
  ASSERT_GT(id, 0) << engine_last_error(*engine_);
  EXPECT_GT(snapshot_size(), empty);
  // No import identifier was given, so the engine makes one itself.
  const std::string identifier = q("SELECT ContactIdentifier FROM PersonModels");
  EXPECT_EQ(identifier.size(), 33u) << identifier;  // 32 hex digits and ";"
  EXPECT_EQ(identifier.find_first_not_of("0123456789abcdef;"), std::string::npos) << identifier;
  EXPECT_EQ(q("SELECT FirstName,LastName,hex(Image),Favorite,BusyLamp,FavoriteSource FROM PersonModels"),
            "Ann|Lee|00FFA0|1|1|ui;");
  // The last phone marked primary wins; the mail's wish does not count.
  EXPECT_EQ(q("SELECT DetailName,Detail,DetailType,PrimaryDetail,FavoriteDetail FROM PersonDetail ORDER BY Id"),
            "2|100|0|0|0;3|a@x|1|0|0;4|200|0|1|1;");
  // The repeated b is stored once.
  EXPECT_EQ(q("SELECT GroupIdentifier FROM PersonGroup ORDER BY GroupIdentifier"), "a;b;");

  // Leaves out the mail and the groups key, clears the image, keeps the
  // flags and detail 200's stored favourite; no phone marked primary.
  const std::string first = q("SELECT Id FROM PersonDetail WHERE Detail='100'");
  const std::string second = q("SELECT Id FROM PersonDetail WHERE Detail='200'");
  // Each id was read as a row, for example "1;", so the last character is cut off before it goes
  // into the JSON.
  const std::string update = R"({"id":)" + std::to_string(id) + R"(,"firstName":"Ann","details":[{"id":)" +
                             first.substr(0, first.size() - 1) + R"(,"label":5,"value":"101"},{"id":)" +
                             second.substr(0, second.size() - 1) + R"(,"label":4,"value":"200"}]})";
  // Caches the state before the update, for the comparison after it.
  const size_t saved = snapshot_size();
  EXPECT_EQ(save(update), id) << engine_last_error(*engine_);
  EXPECT_NE(snapshot_size(), saved);
  // A missing last name is stored as empty and a missing image as NULL, but the missing favorite
  // and blf keys leave both flags at 1.
  EXPECT_EQ(q("SELECT FirstName,LastName,Image IS NULL,Favorite,BusyLamp FROM PersonModels"), "Ann||1|1|1;");
  // With no phone marked, primary goes to the first phone: it moves from 200 to 101, although 200
  // held it before. The mail's row is gone because the list did not name it.
  EXPECT_EQ(q("SELECT DetailName,Detail,PrimaryDetail,FavoriteDetail FROM PersonDetail ORDER BY Id"),
            "5|101|1|0;4|200|0|1;");
  // A missing groups key keeps the memberships; only a given array replaces them.
  EXPECT_EQ(q("SELECT GroupIdentifier FROM PersonGroup ORDER BY GroupIdentifier"), "a;b;");

  // A first name alone; an empty groups array leaves no membership; the
  // favourite off turns the busy lamp off.
  EXPECT_EQ(save(R"({"id":)" + std::to_string(id) + R"(,"firstName":"A","details":[],"groups":[],"favorite":0})"),
            id);
  // The busy lamp falls to 0 although the update never named blf, because it does not stay on
  // without the favourite.
  EXPECT_EQ(q("SELECT COUNT(*) FROM PersonDetail") + q("SELECT COUNT(*) FROM PersonGroup") +
                q("SELECT Favorite,BusyLamp FROM PersonModels"),
            "0;0;0|0;");
}

// Among the phones the last one marked primary wins, and with none marked the first phone does. A
// mail is passed over even when marked, so a contact with only a mail has no primary detail.
TEST_F(ContactSaveTest, PrimaryDetailChoice) {
  struct Case {
    const char* details;
    const char* primary;  // PrimaryDetail of each detail in order
  };
  const Case cases[] = {
      {R"([{"value":"1"},{"value":"2"}])", "1;0;"},
      {R"([{"value":"1"},{"value":"2","primary":true}])", "0;1;"},
      {R"([{"value":"1","primary":true},{"value":"2","primary":1}])", "0;1;"},
      {R"([{"value":"1","primary":true},{"value":"2"}])", "1;0;"},
      {R"([{"value":"m","type":1,"primary":true},{"value":"2"}])", "0;1;"},
      {R"([{"value":"m","type":1,"primary":true}])", "0;"},
  };
  for (const Case& c : cases) {
    // Each case makes a new contact, and earlier ones stay in the table. The query below therefore
    // filters by the id returned here.
    const int64_t id = save(std::string(R"({"firstName":"x","details":)") + c.details + "}");
    ASSERT_GT(id, 0) << c.details << " " << engine_last_error(*engine_);
    EXPECT_EQ(q("SELECT PrimaryDetail FROM PersonDetail WHERE PersonModelId=" + std::to_string(id) + " ORDER BY Id"),
              c.primary)
        << c.details;
  }
}

// An import identifier works as a key: saving it a second time returns the id of the stored
// contact and ignores the names, details and groups sent with it, so a repeated import neither
// duplicates nor overwrites.
TEST_F(ContactSaveTest, ImportIdentifierAlreadyStoredChangesNothing) {
  const int64_t id = save(R"({"firstName":"Ann","details":[],"importIdentifier":"mac-contacts:ABC-1"})");
  ASSERT_GT(id, 0) << engine_last_error(*engine_);
  EXPECT_EQ(q("SELECT ContactIdentifier FROM PersonModels"), "mac-contacts:ABC-1;");
  const std::string before = contacts();
  EXPECT_EQ(save(R"({"firstName":"Other","details":[{"value":"1"}],"groups":["g"],)"
                 R"("importIdentifier":"mac-contacts:ABC-1"})"),
            id);
  EXPECT_EQ(contacts(), before);
  // The Outlook reader's contacts the same way.
  const int64_t outlook = save(R"({"firstName":"Olga","details":[],"importIdentifier":"outlook-contacts:AAA1"})");
  // A higher id shows that a new row was made and the mac-contacts one was not matched.
  ASSERT_GT(outlook, id) << engine_last_error(*engine_);
  EXPECT_EQ(save(R"({"firstName":"Olga","details":[],"importIdentifier":"outlook-contacts:AAA1"})"), outlook);
}

// Contacts of a file import carry a provisional identifier until the import is finished. Finishing
// gives them ordinary identifiers and deletes the contacts they replace; what is still provisional
// when an engine is created is discarded.
TEST_F(ContactSaveTest, AFileImportEndsInOneWriteAndOneNeverEndedIsGoneAtTheNextStart) {
  sql(folder_.db(), kTwoContacts);
  // Two imports side by side, s1 with two contacts and s2 with one, so that finishing s1 can be
  // seen to leave s2 alone.
  for (const char* json : {R"({"firstName":"N1","details":[{"value":"1"}],"importIdentifier":"csv-import:s1:0"})",
                           R"({"firstName":"N2","details":[{"value":"2"}],"importIdentifier":"csv-import:s1:1"})",
                           R"({"firstName":"M1","details":[{"value":"3"}],"importIdentifier":"csv-import:s2:0"})"}) {
    ASSERT_GT(save(json), 0) << engine_last_error(*engine_);
  }
  const std::string before = contacts();
  // Refused without writing: another source's prefix, a bare prefix, a list that is no JSON.
  for (auto [prefix, replaced] : std::vector<std::pair<const char*, const char*>>{
           {"outlook-contacts:", "[]"}, {"csv-import:", "[1]"}, {"csv-import:s1:", "[1,"}}) {
    EXPECT_LT(qv_engine_finish_contact_import(engine_.get(), prefix, replaced), 0) << prefix;
    EXPECT_EQ(contacts(), before) << prefix;
  }
  // The list holds the ids of the contacts to be replaced, here both of kTwoContacts.
  ASSERT_EQ(qv_engine_finish_contact_import(engine_.get(), "csv-import:s1:", "[1,2]"), 0) << engine_last_error(*engine_);
  // N1 and N2 now have 32-character identifiers without the prefix. M1 keeps "csv-import:s2:0",
  // which is 11 + 4 = 15 characters.
  EXPECT_EQ(q("SELECT FirstName,length(ContactIdentifier),ContactIdentifier LIKE 'csv-import:%' FROM PersonModels "
              "ORDER BY Id"),
            "N1|32|0;N2|32|0;M1|15|1;");
  // The details and the membership in g go with the deleted contacts, leaving no orphan rows.
  EXPECT_EQ(q("SELECT count(*) FROM PersonDetail WHERE PersonModelId IN (1,2)"), "0;");
  EXPECT_EQ(q("SELECT count(*) FROM PersonGroup"), "0;");

  // The old engine is destroyed first, so that two never have the file open at once.
  engine_.reset();  // s2 never ended
  engine_ = folder_.create();
  EXPECT_EQ(q("SELECT FirstName FROM PersonModels ORDER BY Id"), "N1;N2;");
  // The details of N1 and N2 remain; M1's was removed together with its contact.
  EXPECT_EQ(q("SELECT count(*) FROM PersonDetail"), "2;");
}

// Either PresenceEnabled or a non-empty XmppJid makes a contact a buddy. The save still succeeds
// and returns the id, but both flags are stored as 0; contact 3 has neither mark and gets them.
TEST_F(ContactSaveTest, BuddiesAreNeverFavourites) {
  sql(folder_.db(),
      "INSERT INTO PersonModels(Id,FirstName,ContactIdentifier,PresenceEnabled,XmppJid) VALUES"
      "(1,'p','c1',1,''),(2,'x','c2',0,'x@example.org'),(3,'f','c3',0,'');");
  for (int id : {1, 2, 3}) {
    EXPECT_EQ(save(R"({"id":)" + std::to_string(id) + R"(,"firstName":"n","details":[],"favorite":true,"blf":true})"),
              id)
        << engine_last_error(*engine_);
  }
  EXPECT_EQ(q("SELECT Id,Favorite,BusyLamp FROM PersonModels ORDER BY Id"), "1|0|0;2|0|0;3|1|1;");
}

// Id 0 creates a contact with one primary phone detail, any other id updates that contact.
TEST_F(ContactSaveTest, OneNumberSave) {
  const int64_t id = qv_engine_save_contact(engine_.get(), 0, "Ann", "Lee", "100");
  ASSERT_GT(id, 0) << engine_last_error(*engine_);
  EXPECT_EQ(q("SELECT FirstName,LastName,ContactIdentifier GLOB 'veltro-[0-9]*',Favorite FROM PersonModels"),
            "Ann|Lee|1|0;");
  EXPECT_EQ(q("SELECT DetailName,Detail,DetailType,PrimaryDetail FROM PersonDetail"), "1|100|0|1;");

  // The number replaces the primary phone detail, the mail stays.
  sql(folder_.db(), "INSERT INTO PersonDetail(DetailName,Detail,DetailType,PrimaryDetail,PersonModelId) VALUES"
                    "(3,'a@x',1,1," + std::to_string(id) + "),(2,'300',0,0," + std::to_string(id) + ")");
  const size_t kept = snapshot_size();
  EXPECT_EQ(qv_engine_save_contact(engine_.get(), id, "Ann", "", "101"), id);
  EXPECT_NE(snapshot_size(), kept);
  // The last ";" alone is the row of the now empty last name.
  EXPECT_EQ(q("SELECT Detail FROM PersonDetail ORDER BY Id") + q("SELECT LastName FROM PersonModels"),
            "101;a@x;300;;");

  // A contact deleted meanwhile: nothing written, not even a detail row.
  ASSERT_EQ(qv_engine_delete_contact(engine_.get(), id), 0);
  EXPECT_EQ(qv_engine_save_contact(engine_.get(), id, "Ann", "Lee", "100"), -4);
  EXPECT_EQ(engine_last_error(*engine_), "The contact no longer exists.");
  EXPECT_EQ(q("SELECT COUNT(*) FROM PersonModels") + q("SELECT COUNT(*) FROM PersonDetail"), "0;0;");

  // An empty last name is accepted, a null one is not.
  EXPECT_EQ(qv_engine_save_contact(engine_.get(), 0, "Ann", nullptr, "1"), -1);
  EXPECT_EQ(qv_engine_save_contact(nullptr, 0, "Ann", "", "1"), -1);
}

// Both saves return -2 when the file is missing, but only the one-number save records a message.
// The full save leaves the last error as it was, which the text "before" makes visible.
TEST_F(ContactSaveTest, OpenFailures) {
  std::filesystem::remove(folder_.db());
  set_engine_last_error(*engine_, "before");
  EXPECT_EQ(save(R"({"firstName":"a","details":[]})"), -2);
  EXPECT_EQ(engine_last_error(*engine_), "before");
  EXPECT_EQ(qv_engine_save_contact(engine_.get(), 0, "a", "", "1"), -2);
  EXPECT_EQ(engine_last_error(*engine_), "unable to open database file");
}

}  // namespace
}  // namespace quillon::engine
