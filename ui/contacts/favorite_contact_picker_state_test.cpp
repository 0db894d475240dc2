/*
 * Runs the picker state against real repositories, fed by a scripted channel, a local portal and a
 * layout given by the test. The tests cover which contacts are offered, the search, the link from
 * a phone book entry to a saved favorite, a failed read, and the way from a chosen row to the
 * closing page. start_book() and start_tabs() have to run before open(), which hands the picker
 * whichever repositories exist by then. Answers may come later, so the tests wait for a state
 * before they check it.
 */
#include "ui/contacts/favorite_contact_picker_state.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "ui/contacts/contact_page_test_host.h"
#include "ui/platform/contact_tab_repository.h"
#include "ui/platform/remote_phone_book_repository.h"
#include "ui/platform/snapshot_repository.h"
#include "ui/testing/fake_hosted_portal.h"
#include "ui/testing/scripted_channel.h"

namespace quillon::ui {
namespace {

using Json = nlohmann::ordered_json;
using testing::FakeHostedPortal;
using testing::ScriptedChannel;
using testing::wait_for;
using uikit::MethodReply;
using uikit::Value;

// One contact for each case: Ann is a favorite with one number, Cy has two numbers, contact 3 has
// none, and contact 4 has an xmppJid and is left out in spite of its number.
constexpr char kSnapshot[] = R"({"accounts": [], "hostedProfiles": [], "contacts": [
  {"id": 1, "firstName": "Ann", "lastName": "Lee", "number": "201", "favorite": true,
   "details": [{"id": 11, "label": 2, "value": "201", "type": 0}]},
  {"id": 2, "firstName": "Cy", "number": "300",
   "details": [{"id": 21, "label": 0, "value": "300", "type": 0}, {"id": 22, "label": 1, "value": "301", "type": 0}]},
  {"id": 3, "firstName": "No", "lastName": "Number"},
  {"id": 4, "firstName": "Buddy", "number": "400", "xmppJid": "b@x.example"}]})";

// Members are destroyed in reverse order, so the picker and the repositories go before the channel
// and the names they were built on.
struct PickerTest : ::testing::Test {
  QTemporaryDir dir;
  ScriptedChannel channel;
  FakeHostedPortal portal;
  DeviceContactNames names;
  std::unique_ptr<NativeUiSnapshotRepository> snapshots;
  std::unique_ptr<AppRemotePhoneBookRepository> book;
  std::unique_ptr<AppPreferenceStore> store;
  std::unique_ptr<AppContactTabRepository> tabs;
  std::unique_ptr<FavoriteContactPickerState> picker;

  PickerTest() {
    channel.table().set_reply("uiSnapshot", MethodReply::success(Value(std::string(kSnapshot))));
    // Answers the call that stores a found favorite link; one test counts these calls.
    channel.table().set_reply("sipSimple", MethodReply::success(Value("{}")));
    snapshots = std::make_unique<NativeUiSnapshotRepository>(channel.startup(), names);
    store = std::make_unique<AppPreferenceStore>(dir.filePath("prefs.json"));
  }
  ~PickerTest() override {
    // The picker goes before the channel closes, so an answer that still arrives finds its guard
    // empty.
    picker.reset();
    channel.close();
  }

  // A phone book of Ann (the local favorite's source), a Microsoft and a Google entry.
  void start_book() {
    // Ann's entry names no source, so the picker counts it as webService. Its number sip:201 has
    // to be linked to the saved 201 in spite of the prefix, and its lower case name tells the two
    // Anns apart in the checks.
    const nlohmann::json rows = nlohmann::json::array(
        {{{"Id", "a"}, {"FirstName", "ann lee"}, {"WorkNumber", {"sip:201"}}},
         {{"Id", "m"}, {"FirstName", "Mo"}, {"MobileNumber", {"500", "501"}}, {"ContactSource", "microsoft"}},
         {{"Id", "g"}, {"FirstName", "Gus"}, {"HomeNumber", {"600"}}, {"ContactSource", "google"}}});
    ASSERT_TRUE(portal.start({{"POST /parse/functions/RemotePhoneBook", {{"json", rows}}}}));
    AppRemotePhoneBookRepository::Options options;
    options.portal = {"127.0.0.1:" + std::to_string(portal.port()), "app-id-1", portal.tls()};
    options.cache_folder = dir.filePath("cache");
    book = std::make_unique<AppRemotePhoneBookRepository>(nullptr, channel.startup(), options);
    const Json context = {{"operatorCode", "acme"},
                          {"accounts", Json::array({{{"profileId", 4}, {"source", "https://book.example/x"}}})}};
    channel.table().set_reply("remotePhoneBookContext", MethodReply::success(Value(context.dump())));
    bool done = false;
    book->refresh(true, [&] { done = true; });
    ASSERT_TRUE(wait_for([&] { return done; }));
    // All three entries reach the book, Google's too; hiding by source is left to the picker.
    ASSERT_EQ(book->state().contacts.size(), 3u);
  }
  // The lambda stands in for the server: it answers at once with the given layout and returns the
  // code it was asked for as the provider.
  void start_tabs(const Json& layout) {
    channel.table().set_reply("provisioningRefreshContext", MethodReply::success(Value(R"({"operatorCode":"acme"})")));
    tabs = std::make_unique<AppContactTabRepository>(
        [layout](const std::string& code, ResultCallback<Json> done) { done(Json{{"providerId", code}, {"tabs", layout}}); },
        nullptr, provisioning_operator_code(channel.startup()), *store);
    bool done = false;
    tabs->refresh([&] { done = true; });
    ASSERT_TRUE(wait_for([&] { return done; }));
  }
  // Builds a new picker each time, so a second call takes up a repository started in between.
  // Waiting for loading() works only for a new picker, since a reload doesn't raise it again. A
  // repository not started is passed as null.
  void open() {
    picker = std::make_unique<FavoriteContactPickerState>(*snapshots, book.get(), tabs.get());
    picker->load();
    ASSERT_TRUE(wait_for([&] { return !picker->loading(); }));
  }
  // The names in row order, so a comparison checks the sorting as well as the choice of contacts.
  std::vector<std::string> shown() const {
    std::vector<std::string> out;
    for (const auto& row : picker->rows()) out.push_back(row.toMap()["name"].toString().toStdString());
    return out;
  }
};

TEST_F(PickerTest, OffersContactsWithNumbersAndSearchesNamesAndNumbers) {
  open();
  EXPECT_EQ(shown(), (std::vector<std::string>{"Ann Lee", "Cy"}));  // no number, no buddy
  const auto rows = picker->rows();
  EXPECT_EQ(rows[0].toMap()["detail"].toString().toStdString(), "201");
  EXPECT_EQ(rows[1].toMap()["detail"].toString().toStdString(), "2 numbers");
  // The blanks are trimmed, and "30" is found in Cy's 300 and 301 but not in Ann's 201.
  picker->setSearch("  30");
  EXPECT_EQ(shown(), std::vector<std::string>{"Cy"});
  // Upper case input finds "Ann Lee", as both sides are lowered.
  picker->setSearch("ANN");
  EXPECT_EQ(shown(), std::vector<std::string>{"Ann Lee"});
  picker->setSearch("zz");
  EXPECT_EQ(picker->empty_text().toStdString(), "No matching contacts");
  EXPECT_FALSE(picker->load_failed());
}

TEST_F(PickerTest, SaysSoWithoutContactsWithNumbers) {
  // Replaces the fixture's reply before open() reads it; the one contact left has no number.
  channel.table().set_reply("uiSnapshot", MethodReply::success(Value(std::string(
                                              R"({"accounts": [], "hostedProfiles": [], "contacts": [{"id": 3}]})"))));
  open();
  EXPECT_TRUE(shown().empty());
  EXPECT_EQ(picker->empty_text().toStdString(), "No contacts with phone numbers");
}

TEST_F(PickerTest, RemoteEntriesFollowTheLayoutAndLinkedFavoritesAreFound) {
  start_book();
  open();
  // Ann's favorite stands for the book's Ann, which is offered in its place;
  // Google stays hidden without a layout.
  EXPECT_EQ(shown(), (std::vector<std::string>{"ann lee", "Cy", "Mo"}));
  EXPECT_EQ(channel.table().count("sipSimple"), 1u);  // the found link was stored

  // A copy of the list, so the references into it below hold whatever the picker does.
  const auto offered = picker->shown();
  ASSERT_TRUE(picker->begin_choice());
  EXPECT_FALSE(picker->begin_choice());  // busy
  const ContactSummary& book_ann = offered[0];
  const auto chosen = picker->finish_choice(book_ann, favoriteContactNumbers(book_ann).front());
  ASSERT_TRUE(chosen.existing_favorite);
  // The book's Ann was chosen, yet the favorite found is the saved contact 1 that is linked to
  // her.
  EXPECT_EQ(chosen.existing_favorite->id, 1);
  EXPECT_FALSE(picker->busy());
  const auto local = picker->finish_choice(offered[1], favoriteContactNumbers(offered[1]).back());
  EXPECT_EQ(local.existing_favorite->id, 2);  // a saved contact is its own favorite
  // Mo is only in the phone book, with no saved contact behind him.
  EXPECT_FALSE(picker->finish_choice(offered[2], favoriteContactNumbers(offered[2]).front()).existing_favorite);

  // Turns both defaults round: Google is shown and Microsoft hidden. webService isn't listed, and
  // its Ann still appears.
  start_tabs(Json::array({{{"id", "google"}, {"visible", true}}, {{"id", "microsoft"}, {"visible", false}}}));
  open();
  EXPECT_EQ(shown(), (std::vector<std::string>{"ann lee", "Cy", "Gus"}));
}

TEST_F(PickerTest, AFailedReadOfTheLocalContactsStillOffersTheBookAndRetries) {
  start_book();
  // Without the local contacts Cy is missing, while the book's Ann and Mo remain.
  channel.table().set_reply("uiSnapshot", MethodReply::error("db", "locked"));
  open();
  EXPECT_TRUE(picker->load_failed());
  EXPECT_EQ(shown(), (std::vector<std::string>{"ann lee", "Mo"}));
  channel.table().set_reply("uiSnapshot", MethodReply::success(Value(std::string(kSnapshot))));
  picker->load();
  // Waits for load_failed(), because loading() is already false and stays so during a reload.
  ASSERT_TRUE(wait_for([&] { return !picker->load_failed(); }));
  EXPECT_EQ(shown(), (std::vector<std::string>{"ann lee", "Cy", "Mo"}));
}

// A row chosen by its key: the same contact after the search moved it, and
// nothing once the search hides it.
TEST_F(PickerTest, AChoiceGoesToTheContactOfItsKey) {
  open();
  testing::ContactPageTestHost screen;
  picker->set_host(screen.host());
  // Taken from the full list, where Cy is in row 1 behind Ann.
  const QString cy = picker->row_model()->keyAt(1);
  picker->setSearch("ANN");
  // The search has hidden Cy, so the key finds no row. The picker must not become busy over it, or
  // the choice further down would be refused.
  picker->choose(cy);
  EXPECT_TRUE(screen.pushes.empty());
  picker->setSearch("30");
  // Cy has moved from row 1 to row 0 and kept the key.
  ASSERT_EQ(picker->row_model()->keyAt(0), cy);
  picker->choose(cy);
  ASSERT_EQ(screen.pushes.size(), 1u);
  EXPECT_EQ(screen.page_state<FavoriteNumberPickerState>(0)->name(), "Cy");
}

TEST_F(PickerTest, ChoosingAContactAsksForItsNumberThenClosesWithTheSelection) {
  start_book();
  open();
  testing::ContactPageTestHost screen;
  picker->set_host(screen.host());
  int closes = 0;
  QObject::connect(picker.get(), &FavoriteContactPickerState::closeRequested, [&] { ++closes; });

  // The book's Ann has one number, and is asked all the same.
  const QString ann = picker->row_model()->keyAt(0);
  picker->choose(ann);
  ASSERT_EQ(screen.pushes.size(), 1u);
  EXPECT_EQ(screen.pushes[0].route, kFavoriteNumberPickerRoute);
  EXPECT_EQ(screen.page_state<FavoriteNumberPickerState>(0)->title(), "Choose number");
  EXPECT_TRUE(picker->busy());
  // Another contact is refused as well while Ann's number page is open.
  picker->choose(picker->row_model()->keyAt(1));
  EXPECT_EQ(screen.pushes.size(), 1u);  // one number picker at a time

  screen.pushes[0].done(QVariant());  // left without a number
  EXPECT_FALSE(picker->busy());
  // Leaving the number page ended the first choice, so the same row can be chosen again.
  picker->choose(ann);
  ASSERT_EQ(screen.pushes.size(), 2u);
  // The page answers with 0, which stands for Ann's only number here.
  screen.pushes[1].done(QVariant(0));
  // closeRequested is queued, so it arrives only once the event loop runs.
  ASSERT_TRUE(wait_for([&] { return closes == 1; }));
  ASSERT_TRUE(picker->selection());
  // The prefix shows that the selection holds the book's entry and not saved contact 1, which
  // comes separately as the existing favorite.
  EXPECT_EQ(picker->selection()->contact.identifier.rfind("directory:webService:", 0), 0u);
  EXPECT_EQ(picker->selection()->contact.name(), "ann lee");
  EXPECT_EQ(picker->selection()->number.value, "sip:201");
  ASSERT_TRUE(picker->selection()->existing_favorite);
  EXPECT_EQ(picker->selection()->existing_favorite->id, 1);
  EXPECT_FALSE(picker->busy());
}

}  // namespace
}  // namespace quillon::ui
