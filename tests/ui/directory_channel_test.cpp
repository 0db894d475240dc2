// The remote phone book and the contact tab layout over the program's own
// main channel object and the real engine on a seeded database, against the
// fake portal: the engine's two contexts, a phone book pass, a tab pass, and
// the favorite contact picker over both, whose found link the engine stores.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "tests/ui/app_channel_harness.h"
#include "tests/ui/seeded_database.h"
#include "ui/contacts/favorite_contact_picker_state.h"
#include "ui/platform/channel_call.h"
#include "ui/platform/contact_tab_repository.h"
#include "ui/platform/device_contact_names.h"
#include "ui/platform/preference_store.h"
#include "ui/platform/remote_phone_book_repository.h"
#include "ui/platform/snapshot_repository.h"
#include "ui/settings/provisioning_service.h"
#include "ui/testing/fake_hosted_portal.h"
#include "uikit/testing/host_thread.h"

namespace quillon {
namespace {

using Json = nlohmann::ordered_json;
using testing::query;
using uikit::Value;
using uikit::testing::wait_until;

constexpr char kAppId[] = "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789AbCd";
// Goes into the account's settings behind the fake portal's host, and is expected back unchanged
// as the directory source of the first phone book request.
constexpr char kDirectoryPath[] = "/api/v1/cloud-contacts/directory/7?token=t";

// Puts the real engine and a fake portal at the two ends, with the phone book, tab and
// provisioning objects between them. SetUp only prepares the database and the portal; a test may
// then call make_standalone() to change the rows, and start() brings up the engine and the
// repositories. The passes and the picker need start() first.
class DirectoryChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto folder = std::filesystem::path(std::getenv("LOCALAPPDATA")) / "directory-channel";
    std::filesystem::create_directories(folder);
    db_ = (folder / "quillon-v2.sqlite3").string();
    std::filesystem::remove(db_);
    testing::seed_snapshot_database(db_);
    store_ = std::make_unique<ui::AppPreferenceStore>(dir_.filePath("prefs.json"));
    // Both phone book sources answer the same rows; the operator's tabs.
    const Json own = Json::array({{{"Id", "c1"}, {"FirstName", "Cy"}, {"LastName", "Lane"},
                                   {"WorkNumber", {"300"}}},
                                  {{"Id", "d1"}, {"FirstName", "Dee"}, {"HomeNumber", {"400", "401"}}}});
    // The blanks around the label are deliberate: the layout is expected to show it as "Acme". The
    // hidden microsoft tab checks that a visible flag of false comes through.
    const Json tabs = Json::array({{{"id", "portal"}, {"visible", true}, {"label", " Acme "}},
                                   {{"id", "microsoft"}, {"visible", false}}});
    ASSERT_TRUE(portal_.start({
        {"POST /parse/functions/RemotePhoneBook",
         {{"json", {{"result", own}}}}},
        {"POST /parse/functions/getBrevantContactTabs",
         {{"json", {{"result", {{"providerId", "acme"}, {"tabs", tabs}}}}}}},
    }));
    // The port is known only once the portal is listening, and make_standalone() and start() both
    // build on this address.
    host_ = "127.0.0.1:" + std::to_string(portal_.port());
  }
  // Users go before what they use: the picker was given the snapshots, the book and the tabs, and
  // the tabs' fetch function calls into provisioning_. The harness goes last, as the others talk
  // through its startup object.
  void TearDown() override {
    picker_.reset();
    tabs_.reset();
    book_.reset();
    provisioning_.reset();
    snapshots_.reset();
    harness_.reset();
  }

  // An operator of its own (no hosted profile) whose account has a phone
  // book and the portal's shared directory.
  void make_standalone() {
    // Has to run before start(), so that the engine opens a database which already has these rows.
    // The settings are stored for profile 5, the one the context later reports together with the
    // password set here on account 3. The JSON is spliced into a quoted SQL literal, so its values
    // must hold no single quote.
    testing::run_sql(db_,
        "DELETE FROM HostedProfiles;"
        "UPDATE Config SET operatorcode='acme',initialised=1,provisioningusername='prov',"
        "provisioningpassword='prov-secret';"
        "UPDATE SIPAccounts SET Password='sip-secret' WHERE Id=3;"
        "CREATE TABLE IF NOT EXISTS ProvisionedAccountSettings(ProfileId INTEGER PRIMARY KEY,SettingsJson TEXT);"
        "INSERT INTO ProvisionedAccountSettings VALUES(5,'" +
            Json{{"provisioning",
                  {{"remotephonebookenabled", "Enabled"},
                   {"remotephonebookurl", "https://book.example/x"},
                   {"remotephonebookdisplayname", "Office book"},
                   {"managedcontactsurl", "https://" + host_ + kDirectoryPath}}}}
                .dump() +
            "');"
            // A favorite with one number and no recorded source: the book's Cy Lane.
            "INSERT INTO PersonModels(Id,FirstName,LastName,ContactIdentifier,Favorite) VALUES(3,'Cy','Lane','',1);"
            "INSERT INTO PersonDetail(Id,DetailName,Detail,DetailType,PrimaryDetail,PersonModelId)"
            " VALUES(13,2,'300',0,1,3);");
  }
  void start() {
    // Made here and not in SetUp, so that a test can still change the database before the engine
    // opens it.
    harness_ = std::make_unique<testing::AppChannelHarness>(db_);
    // The engine starts in the background: until then the contexts answer nothing.
    ASSERT_TRUE(wait_until([&] { return call("provisioningRefreshContext").has_value(); }, 120000));
    snapshots_ = std::make_unique<ui::NativeUiSnapshotRepository>(harness_->startup(), names_);
    ui::AppRemotePhoneBookRepository::Options options;
    options.portal = {host_, kAppId, portal_.tls()};
    options.cache_folder = dir_.filePath("remote-phonebook-cache");
    book_ = std::make_unique<ui::AppRemotePhoneBookRepository>(snapshots_.get(), harness_->startup(), options);
    ui::ProvisioningService::Options settings;
    settings.portal = {host_, kAppId, portal_.tls()};
    provisioning_ = std::make_unique<ui::ProvisioningService>(harness_->startup(), *store_, false, settings);
    // The repository gets its policy through a function, here the provisioning service's; the test
    // below hands a second repository one that never answers by itself.
    tabs_ = std::make_unique<ui::AppContactTabRepository>(
        [this](const std::string& code, ui::ResultCallback<Json> done) {
          provisioning_->contactTabsPolicy(code, std::move(done));
        },
        snapshots_.get(), ui::provisioning_operator_code(harness_->startup()), *store_);
  }
  // Gives the reply's text, or nullopt on a timeout, an error or a reply that is not text. An
  // empty context is therefore "{}" and stays distinct from no answer at all.
  std::optional<std::string> call(const std::string& method) {
    std::optional<ui::Result<Value>> reply;
    ui::call_method(harness_->startup(), method, {}, [&](ui::Result<Value> r) { reply.emplace(std::move(r)); });
    if (!wait_until([&] { return reply.has_value(); }, 60000) || !reply->ok()) return std::nullopt;
    const auto* text = reply->value().get_if<std::string>();
    return text ? std::optional<std::string>(*text) : std::nullopt;
  }
  // Waits for the pass to call back, so the contacts and the portal's request list are settled
  // when the test looks at them. The flag is a local captured by reference, which is why the
  // helper stays until it is set.
  void book_pass() {
    bool done = false;
    book_->refresh(true, [&] { done = true; });
    ASSERT_TRUE(wait_until([&] { return done; }, 60000));
  }
  void tab_pass() {
    bool done = false;
    tabs_->refresh([&] { done = true; });
    ASSERT_TRUE(wait_until([&] { return done; }, 60000));
  }
  // Keeps the order in which the portal recorded the requests; the test relies on it to tell the
  // shared directory's request from the account's.
  std::vector<Json> requests_to(const std::string& path) const {
    std::vector<Json> out;
    for (const auto& r : portal_.requests()) {
      if (r["path"] == path) out.push_back(r);
    }
    return out;
  }

  // Declared first and so destroyed last, after the preference store, whose file lies in it.
  QTemporaryDir dir_;
  ui::testing::FakeHostedPortal portal_;
  std::string host_;
  std::string db_;
  std::unique_ptr<testing::AppChannelHarness> harness_;
  std::unique_ptr<ui::AppPreferenceStore> store_;
  ui::DeviceContactNames names_;
  std::unique_ptr<ui::NativeUiSnapshotRepository> snapshots_;
  std::unique_ptr<ui::AppRemotePhoneBookRepository> book_;
  std::unique_ptr<ui::ProvisioningService> provisioning_;
  std::unique_ptr<ui::AppContactTabRepository> tabs_;
  std::unique_ptr<ui::FavoriteContactPickerState> picker_;
};

// The seeded database has a hosted profile, and make_standalone() is left out. Both passes must
// still call back, but with nothing to show and without a single request to the portal.
TEST_F(DirectoryChannelTest, AHostedProfileGivesNeitherContextAndNothingIsAsked) {
  start();
  EXPECT_EQ(call("remotePhoneBookContext"), "{}");
  EXPECT_EQ(call("provisioningRefreshContext"), "{}");
  book_pass();
  EXPECT_FALSE(book_->state().available);
  EXPECT_TRUE(book_->contacts().empty());
  tab_pass();
  EXPECT_FALSE(tabs_->tabs());
  EXPECT_TRUE(portal_.requests().empty());
}

// One long walk in which the steps build on each other: the contexts, the book pass, the tab pass,
// a second tab repository on what was stored, and at the end the picker over the book and tabs
// already loaded.
TEST_F(DirectoryChannelTest, AStandaloneOperatorsBookAndTabsComeFromThePortal) {
  make_standalone();
  start();
  // Without a reply the text "null" is parsed in its place, so the next assertion fails with a
  // message where an empty string would make the parser throw.
  const Json context = Json::parse(call("remotePhoneBookContext").value_or("null"));
  ASSERT_TRUE(context.is_object()) << context.dump();
  EXPECT_EQ(context["operatorCode"], "acme");
  EXPECT_EQ(context["username"], "prov");
  EXPECT_EQ(context["password"], "prov-secret");
  ASSERT_EQ(context["accounts"].size(), 1u);
  EXPECT_EQ(context["accounts"][0]["profileId"], 5);
  EXPECT_EQ(context["accounts"][0]["password"], "sip-secret");
  EXPECT_EQ(context["accounts"][0]["source"], "https://book.example/x");
  EXPECT_EQ(context["accounts"][0]["enabled"], true);
  EXPECT_EQ(Json::parse(call("provisioningRefreshContext").value_or("null"))["operatorCode"], "acme");

  // The phone book pass: the shared directory, then the account's own book,
  // each with the operator's and the account's credentials in the body only.
  book_pass();
  const auto sent = requests_to("/parse/functions/RemotePhoneBook");
  // An ASSERT, as the next lines index both requests.
  ASSERT_EQ(sent.size(), 2u);
  const Json first = Json::parse(sent[0]["body"].get<std::string>());
  EXPECT_EQ(first["directorySource"], "https://" + host_ + kDirectoryPath);
  const Json second = Json::parse(sent[1]["body"].get<std::string>());
  // The account's own book is asked for without a directorySource; the presence of that field is
  // what tells the two requests apart.
  EXPECT_FALSE(second.contains("directorySource"));
  for (const Json& body : {first, second}) {
    EXPECT_EQ(body["username"], "prov");
    EXPECT_EQ(body["accountName"], "acme");
    EXPECT_EQ(body["sipusername"], "1001");
    EXPECT_EQ(body["sippassword"], "sip-secret");
    EXPECT_EQ(body["sipdomain"], "sip.example");
  }
  EXPECT_TRUE(book_->state().available);
  EXPECT_FALSE(book_->state().failed);
  EXPECT_EQ(book_->state().display_name, "Office book");
  std::vector<std::string> names;
  for (const auto& c : book_->contacts()) names.push_back(c.name());
  // The portal answers both requests with the same two rows, yet each person is listed once. Dee
  // has no last name, and her name carries no trailing blank.
  EXPECT_EQ(names, (std::vector<std::string>{"Cy Lane", "Dee"}));

  // The tab pass: the operator's layout, kept for the next start.
  tab_pass();
  ASSERT_TRUE(tabs_->tabs());
  EXPECT_EQ(tabs_->tabs()->label(), "Acme");
  EXPECT_FALSE(tabs_->tabs()->visible("microsoft"));
  const auto policy = requests_to("/parse/functions/getBrevantContactTabs");
  ASSERT_EQ(policy.size(), 1u);
  EXPECT_EQ(Json::parse(policy[0]["body"].get<std::string>())["providerId"], "acme");
  const auto stored = store_->get(std::string(ui::kContactTabsKeyPrefix) + "Brevant:acme");
  ASSERT_TRUE(stored && stored->is_string());
  // The store holds the layout as a string of JSON text and not as an object, so the text is taken
  // out first and then parsed.
  EXPECT_EQ(ui::ContactTabLayout::parse(Json::parse(stored->get<std::string>())).value(), tabs_->tabs());
  // The next start shows it before the portal answers.
  std::vector<ui::ResultCallback<Json>> unanswered;
  // Shares the preference store with the first repository, but its fetch function only puts the
  // callback aside. Once the request is seen to be waiting, any layout it shows can only have come
  // from the store.
  ui::AppContactTabRepository next(
      [&](const std::string&, ui::ResultCallback<Json> done) { unanswered.push_back(std::move(done)); }, nullptr,
      ui::provisioning_operator_code(harness_->startup()), *store_);
  next.refresh();
  ASSERT_TRUE(wait_until([&] { return !unanswered.empty(); }, 60000));
  EXPECT_EQ(next.tabs(), tabs_->tabs());
  next.stop();
  // Answers the held request after stop(), so a late reply meets a repository that has already
  // been stopped.
  unanswered.front()(Json::object());

  // The picker over both: the book's Cy Lane stands in for the local favorite,
  // whose source the engine now records.
  picker_ = std::make_unique<ui::FavoriteContactPickerState>(*snapshots_, book_.get(), tabs_.get());
  picker_->load();
  ASSERT_TRUE(wait_until([&] { return !picker_->loading(); }, 60000));
  std::vector<std::string> offered;
  // An identifier marks an entry taken from the book; the local contacts are expected to have
  // none.
  for (const auto& c : picker_->shown()) offered.push_back(c.name() + (c.identifier.empty() ? "" : " (book)"));
  // Cy Lane is both local row 3 and a book contact with the same number, 300, but is offered once,
  // as the book's entry. Without that match there would be five names.
  EXPECT_EQ(offered, (std::vector<std::string>{"Ada Byron", "Bob", "Cy Lane (book)", "Dee (book)"}));
  const std::string source = query(db_, "SELECT FavoriteSource FROM PersonModels WHERE Id=3");
  // rfind with position 0 tests for a prefix: the source must name the web service directory,
  // while the rest of the value is left open. The row was inserted without a source, so the text
  // can only have been written since.
  EXPECT_EQ(source.rfind("device:directory:webService:", 0), 0u) << source;
}

}  // namespace
}  // namespace quillon
