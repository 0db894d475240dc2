// Contact import and export through the program's own main channel object
// and the real engine on a seeded database: a CSV file imported with
// replacement and exported again, and the Outlook companion's contacts.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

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

class ContactImportChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto folder = std::filesystem::path(std::getenv("LOCALAPPDATA")) / "contact-import";
    std::filesystem::create_directories(folder);
    db_ = (folder / "quillon-v2.sqlite3").string();
    std::filesystem::remove(db_);
    testing::seed_snapshot_database(db_);
    harness_ = std::make_unique<testing::AppChannelHarness>(db_);
    repository_ = std::make_unique<ui::NativeUiSnapshotRepository>(harness_->startup(), names_);
  }
  void TearDown() override {
    repository_.reset();
    harness_.reset();
  }

  template <class Session>
  void run(Session& session) {
    std::optional<ui::Outcome<ui::Done>> outcome;
    session.run({}, [&](const ui::Outcome<ui::Done>& o) { outcome = o; });
    ASSERT_TRUE(wait_until([&] { return outcome.has_value(); }, 120000));
    ASSERT_TRUE(outcome->ok()) << outcome->error().message;
  }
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
    for (const auto& d : c.draft.details) line += "|" + std::to_string(d.label) + ":" + d.value + (d.primary ? "*" : "");
    for (const auto& g : c.group_names()) line += "|@" + g;
    out.push_back(line);
  }
  return out;
}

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
  EXPECT_EQ(query(db_, "SELECT count(*) FROM PersonDetail"), "300;");
  EXPECT_EQ(query(db_, "SELECT Name FROM Groups ORDER BY Name"), "Even;Odd;Work;");
  EXPECT_EQ(query(db_, "SELECT count(*) FROM PersonGroup"), "100;");

  const ui::UiSnapshot s = snapshot();
  ASSERT_EQ(s.contacts.size(), 100u);
  const ui::ContactCsvResult again = ui::parseContactCsv(ui::encodeContactCsv(s.contacts, s.groups));
  ASSERT_TRUE(again.ok()) << again.error;
  std::vector<std::string> want = lines(parsed.contacts), got = lines(again.contacts);
  std::sort(want.begin(), want.end());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, want);
}

TEST_F(ContactImportChannelTest, OutlookContactsAreImportedOnceUnderTheirIdentifiers) {
  QTemporaryDir dir;
  const std::string document = dir.filePath("contacts.json").toStdString();
  std::ofstream(document) << R"({"status":"granted","contacts":[
    {"identifier":"AAA1","firstName":"Olga","lastName":"Kim","details":[{"value":"301","label":2,"type":0}]},
    {"identifier":"AAA2","organization":"Acme","details":[{"value":"acme@example.org","label":4,"type":1}],"image":null}]})";
  qputenv("FAKE_CORVANE_DOCUMENT", QByteArray::fromStdString(document));
  ui::CorvaneOptions options;
  options.program = QStringLiteral(FAKE_CORVANE);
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
  EXPECT_EQ(query(db_, "SELECT p.FirstName,p.ContactIdentifier,g.Name FROM PersonModels p JOIN PersonGroup pg ON "
                       "pg.GroupPersonModelId=p.Id JOIN Groups g ON g.GroupIdentifier=pg.GroupIdentifier WHERE "
                       "p.ContactIdentifier LIKE 'outlook-contacts:%' ORDER BY p.Id"),
            "Olga|outlook-contacts:AAA1|Outlook Contacts;Acme|outlook-contacts:AAA2|Outlook Contacts;");
  EXPECT_EQ(query(db_, "SELECT count(*) FROM Groups WHERE Name='Outlook Contacts'"), "1;");
  EXPECT_EQ(query(db_, "SELECT count(*) FROM PersonModels"), "4;");  // Ada and Bob stay
}

}  // namespace
}  // namespace quillon
