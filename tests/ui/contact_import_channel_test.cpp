// Contact import and export through the program's own main channel object
// and the real engine on a seeded database: a CSV file imported with
// replacement and exported again, and the Outlook companion's contacts.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>

#include "engine/core/killed_child_test_util.h"
#include "engine/core/qv_engine.h"
#include "storage/app_database.h"
#include "tests/ui/app_channel_harness.h"
#include "tests/ui/seeded_database.h"
#include "ui/contacts/contact_import.h"
#include "ui/contacts/io/contact_csv.h"
#include "ui/contacts/io/outlook_contacts.h"
#include "ui/platform/device_contact_names.h"
#include "ui/platform/snapshot_repository.h"
#include "uikit/testing/host_thread.h"

namespace quillon {
namespace {

using testing::query;
using uikit::testing::wait_until;

// Seeds a fresh database file for each test and starts the app's channel on it, so that an import
// session goes through the repository to the real engine. Results are looked at from two sides:
// query() reads the database file itself, while snapshot() asks the engine through the same
// repository the session used.
class ContactImportChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto folder = std::filesystem::path(std::getenv("LOCALAPPDATA")) / "contact-import";
    std::filesystem::create_directories(folder);
    db_ = (folder / "quillon-v2.sqlite3").string();
    // A file left by an earlier test or run would bring its own contacts and spoil the exact
    // counts below. The seed is written before the harness is made, so the engine opens a finished
    // database.
    std::filesystem::remove(db_);
    testing::seed_snapshot_database(db_);
    harness_ = std::make_unique<testing::AppChannelHarness>(db_);
    repository_ = std::make_unique<ui::NativeUiSnapshotRepository>(harness_->startup(), names_);
  }
  void TearDown() override {
    // The repository was built on the harness's startup object, so it goes first.
    repository_.reset();
    harness_.reset();
  }

  // Drives either kind of session, CSV or Outlook, to its end. An ASSERT leaves only this helper,
  // so after a failure here the calling test still goes on to its own checks.
  template <class Session>
  void run(Session& session) {
    std::optional<ui::Outcome<ui::Done>> outcome;
    session.run({}, [&](const ui::Outcome<ui::Done>& o) { outcome = o; });
    ASSERT_TRUE(wait_until([&] { return outcome.has_value(); }, 120000));
    ASSERT_TRUE(outcome->ok()) << outcome->error().message;
  }
  // Checks with EXPECT because gtest's ASSERT macros need a void function. On a timeout or an
  // error the result is an empty snapshot, which the caller's check of the contact count then
  // catches.
  ui::UiSnapshot snapshot() {
    std::optional<ui::Outcome<ui::UiSnapshot>> outcome;
    repository_->invalidate();
    repository_->snapshot([&](const ui::Outcome<ui::UiSnapshot>& o) { outcome = o; });
    EXPECT_TRUE(wait_until([&] { return outcome.has_value(); }, 120000));
    EXPECT_TRUE(outcome && outcome->ok());
    return outcome && outcome->ok() ? outcome->value() : ui::UiSnapshot{};
  }

  std::string db_;
  std::unique_ptr<testing::AppChannelHarness> harness_;
  ui::DeviceContactNames names_;
  std::unique_ptr<ui::NativeUiSnapshotRepository> repository_;
};

// Names and details of what was read, one line a contact.
std::vector<std::string> lines(const std::vector<ui::ImportedContact>& contacts) {
  std::vector<std::string> out;
  for (const auto& c : contacts) {
    std::string line = c.draft.first_name + "|" + c.draft.last_name + "|" + c.number;
    // A detail with label 2, value 301 and the primary flag adds "|2:301*"; without the flag the
    // star is missing. Groups follow as "|@Odd", so a contact that lost its group gives a
    // different line.
    for (const auto& d : c.draft.details) line += "|" + std::to_string(d.label) + ":" + d.value + (d.primary ? "*" : "");
    for (const auto& g : c.group_names()) line += "|@" + g;
    out.push_back(line);
  }
  return out;
}

// A round trip: parse, import, read back from the engine, export, parse again. The database is
// checked in between, so that a fault in the import can be told from one in the export.
TEST_F(ContactImportChannelTest, AFileImportedWithReplacementExportsToTheSameContacts) {
  std::string file = "First Name,Last Name,Group,Mobile,Work Phone,Email\r\n";
  for (int i = 1; i <= 100; ++i) {
    const std::string n = std::to_string(i);
    file += "Person" + n + ",\"Last \"\"" + n + "\"\", Jr.\"," + (i % 2 ? "Odd" : "Even") + ",+1 555 " + n + ",20" + n +
            ",p" + n + "@example.org\r\n";
  }
  const ui::ContactCsvResult parsed = ui::parseContactCsv(file);
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  ASSERT_EQ(parsed.contacts.size(), 100u);
  ui::ContactImportSession session(parsed.contacts, *repository_, true);
  run(session);
  EXPECT_EQ(session.saved(), 100u);

  // Ada and Bob, the app's own contacts before, are gone; the groups were made once.
  EXPECT_EQ(query(db_, "SELECT count(*) FROM PersonModels"), "100;");
  EXPECT_EQ(query(db_, "SELECT count(*) FROM PersonModels WHERE FirstName IN ('Ada','Bob')"), "0;");
  // Three details a row (mobile, work phone, email) for 100 rows; details left behind by the
  // replaced contacts would push the count higher.
  EXPECT_EQ(query(db_, "SELECT count(*) FROM PersonDetail"), "300;");
  // Work is not in the file: it comes from the seed, as replacement takes the old contacts away
  // but leaves their groups. Odd and Even appear once although 50 rows name each.
  EXPECT_EQ(query(db_, "SELECT Name FROM Groups ORDER BY Name"), "Even;Odd;Work;");
  EXPECT_EQ(query(db_, "SELECT count(*) FROM PersonGroup"), "100;");

  const ui::UiSnapshot s = snapshot();
  ASSERT_EQ(s.contacts.size(), 100u);
  const ui::ContactCsvResult again = ui::parseContactCsv(ui::encodeContactCsv(s.contacts, s.groups));
  ASSERT_TRUE(again.ok()) << again.error;
  std::vector<std::string> want = lines(parsed.contacts), got = lines(again.contacts);
  // The order of the exported contacts is not part of the promise, so both sides are sorted and
  // compared as sets of lines.
  std::sort(want.begin(), want.end());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, want);
}

TEST_F(ContactImportChannelTest, OutlookContactsAreImportedOnceUnderTheirIdentifiers) {
  QTemporaryDir dir;
  const std::string document = dir.filePath("contacts.json").toStdString();
  // The second contact has an organization but no first or last name; the organization is expected
  // as its FirstName further down.
  std::ofstream(document) << R"({"status":"granted","contacts":[
    {"identifier":"AAA1","firstName":"Olga","lastName":"Kim","details":[{"value":"301","label":2,"type":0}]},
    {"identifier":"AAA2","organization":"Acme","details":[{"value":"acme@example.org","label":4,"type":1}],"image":null}]})";
  // The fake program runs as a child process and finds its document through this inherited
  // variable, so it is set before the first read.
  qputenv("FAKE_CORVANE_DOCUMENT", QByteArray::fromStdString(document));
  ui::CorvaneOptions options;
  options.program = QStringLiteral(FAKE_CORVANE);
  // The second round reads the document again and builds a new session, so what was already
  // imported can only be known from the stored identifiers, not from the session's memory.
  for (int round = 0; round < 2; ++round) {
    std::optional<ui::CorvaneRead> read;
    ui::readCorvane([&](ui::CorvaneRead r) { read = std::move(r); }, options);
    ASSERT_TRUE(wait_until([&] { return read.has_value(); }, 120000));
    ASSERT_TRUE(read->ok()) << read->message;
    const ui::MacContactsParse parsed =
        ui::parseMacContactsForImport(*read->object, ui::kOutlookSourcePrefix, ui::kOutlookGroupName);
    ASSERT_TRUE(parsed.data) << parsed.error;
    ui::MacContactImportSession session(parsed.data->contacts, *repository_, ui::kOutlookSourcePrefix,
                                        ui::kOutlookGroupName);
    run(session);
    EXPECT_EQ(session.imported(), round == 0 ? 2u : 0u);
    EXPECT_EQ(session.already_imported(), round == 0 ? 0u : 2u);
  }
  qunsetenv("FAKE_CORVANE_DOCUMENT");
  // The join gives one row per membership, so a contact put into the group twice would show up
  // twice here.
  EXPECT_EQ(query(db_, "SELECT p.FirstName,p.ContactIdentifier,g.Name FROM PersonModels p JOIN PersonGroup pg ON "
                       "pg.GroupPersonModelId=p.Id JOIN Groups g ON g.GroupIdentifier=pg.GroupIdentifier WHERE "
                       "p.ContactIdentifier LIKE 'outlook-contacts:%' ORDER BY p.Id"),
            "Olga|outlook-contacts:AAA1|Outlook Contacts;Acme|outlook-contacts:AAA2|Outlook Contacts;");
  EXPECT_EQ(query(db_, "SELECT count(*) FROM Groups WHERE Name='Outlook Contacts'"), "1;");
  EXPECT_EQ(query(db_, "SELECT count(*) FROM PersonModels"), "4;");  // Ada and Bob stay
}

// A file import with replacement killed at random moments: the next start
// finds the contacts as they were before it or as the file gave them, each
// once, never a mix.
constexpr const char* kKillChildVariable = "QV_CONTACT_IMPORT_KILL_CHILD";
// Used by the child to build a file and by the parent to check it, so both must see the same
// number.
constexpr int kFileContacts = 30;

// The body of the process that gets killed. It imports one generated file after another, each
// replacing the one before, and has no end of its own: it stops by the kill or by a failed
// assertion.
TEST(ContactImportKillChild, ImportsUntilKilled) {
  std::string db;
  int journal = -1;
  if (!engine::testing::killed_child_setting(kKillChildVariable, db, journal)) {
    GTEST_SKIP() << "only run by ContactImportKill";
  }
  testing::AppChannelHarness harness(db);
  ui::DeviceContactNames names;
  ui::NativeUiSnapshotRepository repository(harness.startup(), names);
  for (int g = 0;; ++g) {
    // The process id keeps names apart between rounds and the counter within one: process 4711
    // gives G4711x0, then G4711x1. All contacts of a file share that first name, so the parent can
    // tell from it which file a row came from.
    const std::string generation = std::to_string(::getpid()) + "x" + std::to_string(g);
    std::vector<ui::ImportedContact> contacts(kFileContacts);
    for (int k = 0; k < kFileContacts; ++k) {
      contacts[k].draft.first_name = "G" + generation;
      contacts[k].draft.last_name = std::to_string(k);
      ui::ContactDetail detail;
      detail.value = "1" + std::to_string(k);
      contacts[k].draft.details.push_back(detail);
      contacts[k].group_name = "CSV";
    }
    // Noted before the import starts and, below, again after it succeeded. A kill between the
    // commit and the second note leaves a finished import with only its B line, which the parent
    // has to allow for.
    engine::testing::note_line(journal, "B G" + generation);
    ui::ContactImportSession session(contacts, repository, true);
    std::optional<ui::Outcome<ui::Done>> outcome;
    session.run({}, [&](const ui::Outcome<ui::Done>& o) { outcome = o; });
    ASSERT_TRUE(wait_until([&] { return outcome.has_value(); }, 120000));
    ASSERT_TRUE(outcome->ok()) << outcome->error().message;
    engine::testing::note_line(journal, "D G" + generation);
  }
}

TEST(ContactImportKill, KilledAtRandomMomentsLeavesTheContactsBeforeOrAfterTheImport) {
  QTemporaryDir dir;
  const std::string db = dir.filePath("quillon-v2.sqlite3").toStdString();
  const std::string journal = dir.filePath("journal").toStdString();
  std::string error;
  ASSERT_TRUE(storage::open_app_database(db, error)) << error;
  testing::run_sql(db, "INSERT INTO PersonModels(Id,FirstName,ContactIdentifier,Favorite) VALUES(1,'Ada','c1',0),"
                       "(2,'Bob','c2',0);"
                       "INSERT INTO PersonDetail(DetailName,Detail,DetailType,PrimaryDetail,PersonModelId) VALUES"
                       "(1,'100',0,1,1),(1,'200',0,1,2);");
  std::ofstream(journal).close();
  std::mt19937 random(std::random_device{}());
  std::string previous = "Ada;Bob;", previous_ended = "seed";  // what the round before left
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    engine::testing::run_and_kill_child(kKillChildVariable, db, journal, "ContactImportKillChild.ImportsUntilKilled",
                                        random, 300, 3000);
    // A fatal failure inside the helper returns only from the helper, so the loop has to stop here
    // itself.
    if (HasFatalFailure()) return;
    qv_engine_config config{16, QV_ENGINE_CONFIG_VERSION, db.c_str()};
    // Creating and destroying the engine does its start-up work on the file the kill left, and
    // closes it again before the checks read it.
    qv_engine_destroy(qv_engine_create(&config));  // the next start

    EXPECT_EQ(query(db, "PRAGMA integrity_check"), "ok;");
    std::string begun = "seed", ended = "seed";
    std::ifstream in(journal);
    // The last line of each kind wins. "B G4711x1" sets begun to G4711x1, as substr(2) drops the
    // letter and the space; "seed" remains where no such line exists.
    for (std::string line; std::getline(in, line);) (line[0] == 'B' ? begun : ended) = line.substr(2);
    // One whole file gives a single name. A mix of two would read "G4711x0;G4711x1;" and match
    // none of the allowed forms.
    const std::string names = query(db, "SELECT DISTINCT FirstName FROM PersonModels ORDER BY FirstName");
    if (names == "Ada;Bob;") {
      // The seeded contacts may only remain while no import has ever ended; after a D line they
      // must not come back.
      EXPECT_EQ(ended, "seed");
      EXPECT_EQ(query(db, "SELECT count(*) FROM PersonModels"), "2;");
    } else {
      // One whole file, each contact once with its detail, and no longer the import's own: the file
      // begun last or ended last, or, when this round's child ended no import, what the round
      // before left (it can hold an import finished but killed before it was noted).
      EXPECT_TRUE(names == ended + ";" || names == begun + ";" || (names == previous && ended == previous_ended))
          << names << " begun " << begun << " ended " << ended << " before " << previous;
      // 30 different last names in 30 rows rule out both a missing and a doubled contact. LIKE
      // yields 0 or 1, so the sum counts rows still carrying the import's own identifier prefix;
      // the expected text is "30|30|0;".
      EXPECT_EQ(query(db, "SELECT count(DISTINCT LastName),count(*),sum(ContactIdentifier LIKE 'csv-import:%') FROM "
                          "PersonModels"),
                std::to_string(kFileContacts) + "|" + std::to_string(kFileContacts) + "|0;");
      EXPECT_EQ(query(db, "SELECT count(*) FROM PersonDetail"), std::to_string(kFileContacts) + ";");
    }
    // Carried over for the case of a file that was committed but not noted in one round, followed
    // by a child killed before it finished any import: the names then match neither begun nor
    // ended of the new round.
    previous = names;
    previous_ended = ended;
  }
}

}  // namespace
}  // namespace quillon
