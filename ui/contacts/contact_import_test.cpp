#include "ui/contacts/contact_import.h"

#include <gtest/gtest.h>

#include <mutex>

#include "ui/contacts/io/outlook_contacts.h"
#include "ui/contacts/contact_store_fixture.h"

namespace quillon::ui {
namespace {

using Fixture = testing::ContactStoreFixture;
using Json = nlohmann::json;

ImportedContact imported(std::string first, std::string group = "CSV", std::vector<std::string> others = {}) {
  ImportedContact c;
  c.draft.first_name = std::move(first);
  ContactDetail d;
  d.value = "100";
  d.primary = true;
  c.draft.details.push_back(d);
  c.number = "100";
  c.group_name = std::move(group);
  c.other_group_names = std::move(others);
  return c;
}

TEST(ContactImportSession, AFailedRunGoesOnFromTheContactThatFailedAndReplacesOnceAtTheEnd) {
  Fixture f;
  f.seed(Json::array({{{"id", 1}, {"firstName", "Old"}, {"groups", ""}}, {{"id", 2}, {"firstName", "Older"}, {"groups", ""}}}));
  std::vector<ImportedContact> contacts;
  for (int i = 1; i <= 100; ++i) contacts.push_back(imported("C" + std::to_string(i)));
  f.store.fail_at_save = 40;
  ContactImportSession session(contacts, *f.repository, true);
  int progress = 0;
  EXPECT_FALSE(f.run(session, &progress).ok());
  EXPECT_EQ(session.saved(), 39u);
  EXPECT_EQ(progress, 39);
  EXPECT_EQ(f.rows().size(), 2u + 39u);  // the old ones stay until the last is saved
  EXPECT_EQ(f.carrying("csv-import:"), 39u);  // and what was saved is still the import's own
  EXPECT_EQ(f.count("finishContactImport"), 0u);

  ASSERT_TRUE(f.run(session, &progress).ok());
  EXPECT_EQ(session.saved(), 100u);
  const auto rows = f.rows();
  ASSERT_EQ(rows.size(), 100u);
  EXPECT_EQ(rows.front(), "C1|g101");  // one group "CSV", created once
  EXPECT_EQ(rows.back(), "C100|g101");
  EXPECT_EQ(f.carrying("csv-import:"), 0u);
  EXPECT_EQ(f.count("saveGroup"), 1u);
  EXPECT_EQ(f.count("finishContactImport"), 1u);
  EXPECT_EQ(f.count("deleteContact"), 0u);  // the old ones go in the same write
  ASSERT_TRUE(f.run(session).ok());  // nothing is saved or removed twice
  EXPECT_EQ(f.count("finishContactImport"), 1u);
  EXPECT_EQ(f.rows().size(), 100u);
}

TEST(ContactImportSession, ASaveWithoutAnAnswerOrAFailedEndIsNeverMadeTwiceOnRetry) {
  Fixture f;
  f.seed(Json::array({{{"id", 1}, {"firstName", "Old"}, {"groups", ""}}}));
  std::vector<ImportedContact> contacts;
  for (int i = 1; i <= 5; ++i) contacts.push_back(imported("C" + std::to_string(i)));
  f.store.lose_answer_at_save = 3;
  f.store.fail_finish = 1;
  ContactImportSession session(contacts, *f.repository, true);
  EXPECT_FALSE(f.run(session).ok());  // the third was stored, its answer lost
  EXPECT_EQ(session.saved(), 2u);
  EXPECT_FALSE(f.run(session).ok());  // every contact saved, the end refused
  EXPECT_EQ(session.saved(), 5u);
  EXPECT_EQ(f.rows().size(), 1u + 5u);
  ASSERT_TRUE(f.run(session).ok());
  EXPECT_EQ(f.rows(), (std::vector<std::string>{"C1|g101", "C2|g101", "C3|g101", "C4|g101", "C5|g101"}));
  EXPECT_EQ(f.carrying("csv-import:"), 0u);
}

TEST(ContactImportSession, AnImportGivenUpKeepsWhatItSavedAndReplacesNothing) {
  Fixture f;
  f.seed(Json::array({{{"id", 1}, {"firstName", "Old"}, {"groups", ""}}}));
  f.store.fail_at_save = 3;
  ContactImportSession session({imported("A"), imported("B"), imported("C")}, *f.repository, true);
  EXPECT_FALSE(f.run(session).ok());
  std::optional<Outcome<Done>> kept;
  session.keep_saved([&](const Outcome<Done>& o) { kept = o; });
  ASSERT_TRUE(testing::wait_for([&] { return kept.has_value(); }));
  ASSERT_TRUE(kept->ok());
  EXPECT_EQ(f.rows(), (std::vector<std::string>{"Old|", "A|g101", "B|g101"}));
  EXPECT_EQ(f.carrying("csv-import:"), 0u);
}

TEST(ContactImportSession, GroupsByNameAndNoneForAnEmptyCell) {
  Fixture f;
  {
    std::lock_guard lock(f.store.mutex);
    f.store.groups = Json::array({{{"id", 5}, {"name", "Team"}, {"identifier", "gt"}}});
  }
  ContactImportSession session({imported("A", "Team", {"New", "", "Team"}), imported("B", ""), imported("C", "New")},
                               *f.repository, false);
  ASSERT_TRUE(f.run(session).ok());
  EXPECT_EQ(f.rows(), (std::vector<std::string>{"A|gt,g101", "B|", "C|g101"}));
  EXPECT_EQ(f.count("saveGroup"), 1u);

  ContactImportSession empty({}, *f.repository, false);
  const Outcome<Done> refused = f.run(empty);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "No contacts to import.");
}

ImportedContact from_outlook(const std::string& id) {
  ImportedContact c = imported("O" + id, kOutlookGroupName);
  c.draft.import_identifier = kOutlookSourcePrefix + id;
  return c;
}

TEST(MacContactImportSession, CountsWhatWasImportedBeforeAndGoesOnAfterAFailure) {
  Fixture f;
  f.seed(Json::array({{{"id", 1}, {"firstName", "Edited"}, {"groups", ""}, {"importIdentifier", "outlook-contacts:2"}}}));
  MacContactImportSession first({from_outlook("1"), from_outlook("2"), from_outlook("3")}, *f.repository,
                                kOutlookSourcePrefix, kOutlookGroupName);
  ASSERT_TRUE(f.run(first).ok());
  EXPECT_EQ(first.imported(), 2u);
  EXPECT_EQ(first.already_imported(), 1u);
  EXPECT_EQ(f.rows(), (std::vector<std::string>{"Edited|", "O1|g101", "O3|g101"}));  // the earlier copy stays as edited

  std::vector<ImportedContact> five;
  for (const char* id : {"4", "5", "6", "7", "8"}) five.push_back(from_outlook(id));
  f.store.fail_at_save = 4;  // the second of these five
  MacContactImportSession second(five, *f.repository, kOutlookSourcePrefix, kOutlookGroupName);
  EXPECT_FALSE(f.run(second).ok());
  EXPECT_EQ(second.imported(), 1u);
  ASSERT_TRUE(f.run(second).ok());
  EXPECT_EQ(second.imported(), 5u);
  EXPECT_EQ(second.already_imported(), 0u);
  EXPECT_EQ(f.count("saveGroup"), 1u);  // "Outlook Contacts" is reused
  EXPECT_EQ(f.rows().size(), 8u);
}

TEST(MacContactImportSession, RefusesContactsWithoutTheirImportIdentifierBeforeSavingAny) {
  Fixture f;
  ImportedContact stray = from_outlook("9");
  stray.draft.import_identifier = "csv:9";
  ImportedContact blank = from_outlook(" ");
  ImportedContact too_long = from_outlook(std::string(kImportIdentifierMaxLength, 'x'));
  for (const ImportedContact& bad : {stray, blank, too_long}) {
    MacContactImportSession session({from_outlook("1"), bad}, *f.repository, kOutlookSourcePrefix, kOutlookGroupName);
    const Outcome<Done> r = f.run(session);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "Invalid Mac contact import.");
  }
  EXPECT_EQ(f.count("saveContactFull"), 0u);
}

}  // namespace
}  // namespace quillon::ui
