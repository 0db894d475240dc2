#include "ui/contacts/contact_import.h"

#include <gtest/gtest.h>

#include <mutex>

#include "ui/contacts/io/outlook_contacts.h"
#include "ui/testing/scripted_channel.h"

namespace quillon::ui {
namespace {

using testing::wait_for;
using Json = nlohmann::json;

// The native program's contacts and groups, kept by the scripted channel.
struct Store {
  std::mutex mutex;
  Json contacts = Json::array();
  Json groups = Json::array();
  int64_t next_id = 100;
  int saves = 0;
  int fail_at_save = 0;  // this save (1-based) fails once
};

struct Fixture {
  testing::ScriptedChannel channel;
  Store store;
  DeviceContactNames names;
  std::unique_ptr<NativeUiSnapshotRepository> repository;

  Fixture() {
    auto& table = channel.table();
    table.set_handler("uiSnapshot", [this](const uikit::MethodCall&, std::unique_ptr<uikit::MethodResult> r) {
      std::lock_guard lock(store.mutex);
      r->success(uikit::Value(Json{{"contacts", store.contacts}, {"groups", store.groups}}.dump()));
    });
    table.set_handler("saveContactFull", [this](const uikit::MethodCall& call, std::unique_ptr<uikit::MethodResult> r) {
      std::lock_guard lock(store.mutex);
      if (++store.saves == store.fail_at_save) {
        store.fail_at_save = 0;
        return r->error("contact_failed", "The contact could not be saved.");
      }
      Json c = Json::parse(*call.arguments.get_if<std::string>());
      Json row = {{"id", ++store.next_id}, {"firstName", c["firstName"]}, {"lastName", c["lastName"]},
                  {"importIdentifier", c.value("importIdentifier", "")}, {"details", c["details"]}};
      std::string groups;
      for (const auto& g : c.value("groups", Json::array())) groups += (groups.empty() ? "" : ",") + g.get<std::string>();
      row["groups"] = groups;
      store.contacts.push_back(row);
      r->success(uikit::Value(store.next_id));
    });
    table.set_handler("saveGroup", [this](const uikit::MethodCall& call, std::unique_ptr<uikit::MethodResult> r) {
      std::lock_guard lock(store.mutex);
      const auto* args = call.arguments.get_if<uikit::ValueMap>();
      const int64_t id = ++store.next_id;
      store.groups.push_back({{"id", id}, {"name", args->find("name")->as_string()}, {"identifier", "g" + std::to_string(id)}});
      r->success(uikit::Value(id));
    });
    table.set_handler("deleteContact", [this](const uikit::MethodCall& call, std::unique_ptr<uikit::MethodResult> r) {
      std::lock_guard lock(store.mutex);
      const int64_t id = call.arguments.is_int32() ? call.arguments.as_int32() : *call.arguments.get_if<int64_t>();
      Json kept = Json::array();
      for (const auto& c : store.contacts) {
        if (c["id"] != id) kept.push_back(c);
      }
      store.contacts = kept;
      r->success(uikit::Value(true));
    });
    SnapshotRepositoryOptions options;
    options.retry_delay = std::chrono::milliseconds(1);
    repository = std::make_unique<NativeUiSnapshotRepository>(channel.startup(), names, options);
  }
  ~Fixture() { channel.close(); }

  void seed(Json contacts) {
    std::lock_guard lock(store.mutex);
    store.contacts = std::move(contacts);
  }
  // "first|groups" of each stored contact.
  std::vector<std::string> rows() {
    std::lock_guard lock(store.mutex);
    std::vector<std::string> out;
    for (const auto& c : store.contacts) {
      out.push_back(c["firstName"].get<std::string>() + "|" + c["groups"].get<std::string>());
    }
    return out;
  }
  size_t count(const std::string& method) { return channel.table().count(method); }

  template <class Session>
  Outcome<Done> run(Session& session, int* progress = nullptr) {
    std::optional<Outcome<Done>> outcome;
    session.run([progress] { if (progress) ++*progress; }, [&](const Outcome<Done>& o) { outcome = o; });
    EXPECT_TRUE(wait_for([&] { return outcome.has_value(); }));
    return outcome.value_or(Outcome<Done>(UiError::state("no answer")));
  }
};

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
  EXPECT_EQ(f.count("deleteContact"), 0u);

  ASSERT_TRUE(f.run(session, &progress).ok());
  EXPECT_EQ(session.saved(), 100u);
  const auto rows = f.rows();
  ASSERT_EQ(rows.size(), 100u);
  EXPECT_EQ(rows.front(), "C1|g101");  // one group "CSV", created once
  EXPECT_EQ(rows.back(), "C100|g101");
  EXPECT_EQ(f.count("saveGroup"), 1u);
  EXPECT_EQ(f.count("deleteContact"), 2u);
  ASSERT_TRUE(f.run(session).ok());  // nothing is saved or removed twice
  EXPECT_EQ(f.count("deleteContact"), 2u);
  EXPECT_EQ(f.rows().size(), 100u);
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
