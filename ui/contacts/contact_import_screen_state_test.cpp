#include "ui/contacts/contact_import_screen_state.h"

#include <gtest/gtest.h>

#include "ui/contacts/contact_store_fixture.h"
#include "ui/contacts/outlook_contact_import_state.h"

namespace quillon::ui {
namespace {

using testing::wait_for;

// The page's dialogs and closing, answered by the test.
struct Page : testing::ContactStoreFixture {
  std::map<std::string, std::string> files;  // path → bytes
  std::optional<std::string> pick;           // the open dialog's answer
  std::vector<std::string> dialogs;
  int confirmations = 0;
  bool confirm = true;
  std::vector<QString> messages;
  std::vector<bool> closed;

  ContactImportInputs inputs() {
    ContactImportInputs in;
    in.repository = repository.get();
    in.open_file = [this](const std::string& title, const std::vector<std::string>& extensions, auto done) {
      dialogs.push_back(title + ":" + (extensions.empty() ? "" : extensions[0]));
      done(pick);
    };
    in.read_file = [this](const std::string& path) -> std::optional<std::string> {
      const auto found = files.find(path);
      if (found == files.end()) return std::nullopt;
      return found->second;
    };
    in.confirm_replace = [this](auto done) {
      ++confirmations;
      done(confirm);
    };
    in.show_message = [this](const QString& m) { messages.push_back(m); };
    in.close = [this](bool result) { closed.push_back(result); };
    return in;
  }
  void choose(ContactImportScreenState& s, std::optional<std::string> path) {
    pick = std::move(path);
    s.browse();
    EXPECT_FALSE(s.busy());  // the injected dialog answers at once
  }
};

std::string csv(int rows) {
  std::string out = "Name,Phone\n";
  for (int i = 1; i <= rows; ++i) out += "P" + std::to_string(i) + "," + std::to_string(100 + i) + "\n";
  return out;
}

TEST(ContactImportScreenState, PicksPreviewsAndRefusesFiles) {
  Page page;
  page.files = {{"/d/six.csv", csv(6)}, {"/d/five.csv", csv(5)}, {"/d/bad.csv", "Name\n\"x"}};
  ContactImportScreenState s(page.inputs());
  page.choose(s, "/d/six.csv");
  EXPECT_EQ(page.dialogs, std::vector<std::string>{"Import contacts:csv"});
  EXPECT_EQ(s.file_name(), "six.csv");
  EXPECT_EQ(s.ready_text(), "6 contacts ready to import");
  ASSERT_EQ(s.preview().size(), 5);
  EXPECT_EQ(s.preview()[0].toMap()["name"], "P1");
  EXPECT_EQ(s.preview()[0].toMap()["subtitle"], "101");
  EXPECT_EQ(s.preview()[0].toMap()["group"], "CSV");
  EXPECT_EQ(s.more_text(), "and 1 more");

  page.choose(s, std::nullopt);  // cancelled: the preview stays
  EXPECT_EQ(s.file_name(), "six.csv");
  page.choose(s, "/d/five.csv");
  EXPECT_EQ(s.more_text(), "");
  page.choose(s, "/d/bad.csv");
  EXPECT_EQ(s.error(), "An unfinished quoted field was found in the CSV file.");
  EXPECT_EQ(s.file_name(), "");
  EXPECT_TRUE(s.preview().isEmpty());
  EXPECT_FALSE(s.can_import());
  page.choose(s, "/d/gone.csv");
  EXPECT_EQ(s.error(), "Unable to open contact file.");
}

TEST(ContactImportScreenState, ReplacementIsAskedOnceAndRetryGoesOn) {
  Page page;
  page.seed(Json::array({{{"id", 1}, {"firstName", "Old"}, {"groups", ""}}}));
  page.files = {{"/d/c.csv", csv(3)}};
  ContactImportScreenState s(page.inputs());
  page.choose(s, "/d/c.csv");
  s.setReplace(true);
  page.confirm = false;
  s.startImport();  // "Cancel" in the question: nothing happens
  EXPECT_EQ(page.confirmations, 1);
  EXPECT_FALSE(s.session_started());

  page.confirm = true;
  page.store.fail_at_save = 2;
  s.startImport();
  ASSERT_TRUE(wait_for([&] { return !s.busy() && !s.error().isEmpty(); }));
  EXPECT_EQ(s.error(), "Import stopped. Retry to continue from the last saved contact.");
  EXPECT_EQ(s.import_label(), "Retry");
  EXPECT_EQ(s.progress_text(), "Saved 1 of 3 contacts");
  EXPECT_DOUBLE_EQ(s.progress(), 1.0 / 3);
  EXPECT_FALSE(s.choosing());
  s.setReplace(false);  // fixed once a session exists
  EXPECT_TRUE(s.replace());

  s.startImport();
  ASSERT_TRUE(wait_for([&] { return !page.closed.empty(); }));
  EXPECT_EQ(page.confirmations, 2);  // Retry did not ask again
  EXPECT_EQ(page.closed, std::vector<bool>{true});
  EXPECT_EQ(page.messages, std::vector<QString>{"Imported 3 contacts."});
  EXPECT_EQ(page.rows(), (std::vector<std::string>{"P1|g101", "P2|g101", "P3|g101"}));
}

TEST(ContactImportScreenState, CancelTellsWhetherAnythingMayHaveBeenSaved) {
  Page page;
  page.files = {{"/d/c.csv", csv(2)}};
  ContactImportScreenState before(page.inputs());
  before.cancel();
  ContactImportScreenState after(page.inputs());
  page.choose(after, "/d/c.csv");
  page.store.fail_at_save = 2;
  after.startImport();
  ASSERT_TRUE(wait_for([&] { return !after.busy() && after.session_started(); }));
  after.cancel();
  EXPECT_EQ(page.closed, (std::vector<bool>{false, true}));
  // What was saved stays as a contact of its own, not as an unfinished import.
  ASSERT_TRUE(wait_for([&] { return page.carrying("csv-import:") == 0; }));
  EXPECT_EQ(page.rows(), std::vector<std::string>{"P1|g101"});
}

nlohmann::ordered_json document(const std::string& status, nlohmann::ordered_json contacts) {
  return {{"status", status}, {"contacts", std::move(contacts)}};
}

nlohmann::ordered_json outlook_contact(const std::string& id, const std::string& first) {
  return {{"identifier", id}, {"firstName", first}, {"lastName", "Kim"},
          {"details", nlohmann::ordered_json::array({{{"value", "30" + id}, {"label", 2}, {"type", 0}}})}};
}

TEST(OutlookContactImportState, ReadsShowsEachFailureAndImportsTheTickedOnes) {
  Page page;
  std::optional<CorvaneRead> answer;
  bool back = false;
  OutlookImportInputs in;
  in.repository = page.repository.get();
  in.read = [&](auto done) { done(*answer); };
  in.back_to_csv = [&] { back = true; };
  in.show_message = [&](const QString& m) { page.messages.push_back(m); };
  in.close = [&](bool r) { page.closed.push_back(r); };
  OutlookContactImportState s(in);

  const std::pair<CorvaneRead, std::string> failures[] = {
      {{document("notRunning", nlohmann::ordered_json::array()), false, {}},
       "Open classic Outlook and its contacts folder, then try again. New Outlook does not support local contact "
       "import."},
      {{document("limited", nlohmann::ordered_json::array()), false, {}},
       "Outlook contacts are unavailable. Close any Outlook dialogs and try again."},
      {{std::nullopt, false, "No such file"}, "Unable to read Outlook contacts. Please try again."},
      {{std::nullopt, true, "Outlook read failed"}, "Outlook read failed"},
      {{document("granted", nlohmann::ordered_json::array({{{"identifier", ""}}})), false, {}},
       "Unable to identify a Mac contact."},
  };
  for (const auto& [read, error] : failures) {
    answer = read;
    s.read();
    EXPECT_EQ(s.error().toStdString(), error);
    EXPECT_FALSE(s.nothing_found());
  }
  answer = CorvaneRead{document("granted", nlohmann::ordered_json::array()), false, {}};
  s.read();
  EXPECT_TRUE(s.nothing_found());

  answer = CorvaneRead{document("granted", {outlook_contact("1", "Olga"), outlook_contact("2", "Ian"),
                                            outlook_contact("3", "Uma")}),
                       false, {}};
  s.read();
  ASSERT_EQ(s.contacts().size(), 3);
  EXPECT_EQ(s.contacts()[0].toMap()["title"], "Olga Kim");
  EXPECT_EQ(s.contacts()[0].toMap()["number"], "301");
  EXPECT_FALSE(s.can_import());
  s.selectAll(true);
  EXPECT_TRUE(s.all_selected());
  s.setSelected("outlook-contacts:2", false);
  EXPECT_FALSE(s.all_selected());
  EXPECT_EQ(s.import_label(), "Import 2 contacts");

  page.store.fail_at_save = 2;
  s.importSelected();
  ASSERT_TRUE(wait_for([&] { return !s.busy() && !s.error().isEmpty(); }));
  EXPECT_EQ(s.error(), "Import stopped. Retry to continue from the last saved contact.");
  EXPECT_EQ(s.import_label(), "Retry import");
  s.importCsvInstead();  // not while a session exists
  EXPECT_FALSE(back);
  s.importSelected();
  ASSERT_TRUE(wait_for([&] { return !page.closed.empty(); }));
  EXPECT_EQ(page.messages, std::vector<QString>{"Imported 2 contacts. 0 already imported."});
  EXPECT_EQ(page.rows(), (std::vector<std::string>{"Olga|g101", "Uma|g101"}));
}

}  // namespace
}  // namespace quillon::ui
