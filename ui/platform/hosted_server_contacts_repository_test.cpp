/*
 * Checks the parsing of contact replies on its own, then the repository with a fake portal, a
 * scripted channel and a preference store in a temporary directory. The fixture builds the API
 * client first, then the store, then the repository that uses both. Counting the portal's requests
 * shows when a load came from the cache, and marks written straight to the store show how the
 * user's choices are laid over the portal's flags.
 */
#include "ui/platform/hosted_server_contacts_repository.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <optional>

#include "ui/testing/fake_hosted_portal.h"
#include "ui/testing/scripted_channel.h"

namespace quillon::ui {
namespace {

using nlohmann::json;
using testing::FakeHostedPortal;
using testing::ScriptedChannel;
using testing::wait_for;
using uikit::MethodReply;
using uikit::Value;

std::vector<std::string> ids(const HostedContacts& c) {
  std::vector<std::string> out;
  for (const auto& contact : c.contacts) out.push_back(contact.contact_id);
  return out;
}

// Covers what is dropped and what is kept: the contact without an id goes, and the unknown source
// "exchange" becomes empty, but neither fails the reply.
TEST(ParseHostedContacts, ReadsContactsGroupsAndTheCloudTab) {
  const json reply = {
      {"contacts",
       json::array({
           {{"contactId", "c2"}, {"displayName", "bea"}, {"groupName", "Sales"}, {"contactSource", "google"},
            {"numbers", json::array({{{"number", "100"}}, {{"number", "200"}, {"main", true}, {"type", "work"}},
                                     {{"number", ""}}, "skip"})}},
           {{"contactId", ""}, {"displayName", "dropped"}},
           {{"contactId", "c1"}, {"firstName", "Al"}, {"lastName", "Ex"}, {"groupName", "sales"},
            {"contactSource", "exchange"}, {"favorite", true}, {"numbers", json::array({{{"number", "100"}}})}},
           {{"contactId", "c3"}, {"displayName", "Cy"}, {"groupName", "Sales"}},
       })},
      {"groups", json::array({"Board", "", 7, "Sales"})},
      {"cloudTabName", "  Company  "}};
  const auto parsed = parseHostedContacts(reply);
  ASSERT_TRUE(parsed.ok()) << parsed.error().message;
  const HostedContacts& c = parsed.value();
  EXPECT_EQ(ids(c), (std::vector<std::string>{"c1", "c2", "c3"}));  // "al ex", "bea", "cy"
  EXPECT_EQ(c.contacts[0].contact_source, "");
  EXPECT_EQ(c.contacts[0].primary_number(), "100");
  EXPECT_TRUE(c.contacts[0].favorite);
  EXPECT_EQ(c.contacts[1].contact_source, "google");
  // Of the four entries, the one with an empty number and the plain string are skipped.
  EXPECT_EQ(c.contacts[1].numbers.size(), 2u);
  // The number marked as main is chosen although "100" comes first; c1 above has no main number
  // and gives its single one.
  EXPECT_EQ(c.contacts[1].primary_number(), "200");
  EXPECT_EQ(c.contacts[1].numbers[1].type, "work");
  // The reply's list gives Board and Sales, passing over the empty name and the 7. The contacts
  // then add "sales" as a name of its own, and it follows "Sales" because the two sort as equal.
  EXPECT_EQ(c.group_names, (std::vector<std::string>{"Board", "Sales", "sales"}));
  EXPECT_EQ(c.tab_name, std::optional<std::string>("Company"));
}

TEST(ParseHostedContacts, EmptyOrFailingReplies) {
  // One more than the longest tab name allowed; the table also holds a name of exactly 40, which
  // is kept.
  const std::string long_name(41, 'x');
  // The table sets two kinds of wrong type against each other. A bad "cloudTabName" or a
  // "contacts" that is not a list is passed over, while a bad value inside a contact, or inside
  // one of its numbers, fails the reply.
  struct Case {
    json reply;
    bool ok;
    size_t contacts;
    std::optional<std::string> tab;
  } const kCases[] = {
      {json::array({1}), true, 0, std::nullopt},
      {{{"contacts", json::object()}}, true, 0, std::nullopt},
      {{{"cloudTabName", long_name}}, true, 0, std::nullopt},
      {{{"cloudTabName", std::string(40, 'y')}}, true, 0, std::string(40, 'y')},
      {{{"cloudTabName", "Com\tpany"}}, true, 0, std::nullopt},
      {{{"cloudTabName", "   "}}, true, 0, std::nullopt},
      {{{"cloudTabName", 5}}, true, 0, std::nullopt},
      {{{"contacts", json::array({{{"contactId", 5}}})}}, false, 0, std::nullopt},
      {{{"contacts", json::array({{{"contactId", "a"}, {"favorite", "yes"}}})}}, false, 0, std::nullopt},
      {{{"contacts", json::array({{{"contactId", "a"}, {"numbers", json::array({{{"number", 100}}})}}})}}, false, 0,
       std::nullopt},
      {{{"contacts", json::array({{{"contactId", "a"}, {"numbers", "100"}}})}}, false, 0, std::nullopt},
  };
  for (const auto& c : kCases) {
    const auto parsed = parseHostedContacts(c.reply);
    ASSERT_EQ(parsed.ok(), c.ok) << c.reply.dump();
    // A failed result has no value to look at, so the checks below are for successes.
    if (!c.ok) continue;
    EXPECT_EQ(parsed.value().contacts.size(), c.contacts) << c.reply.dump();
    EXPECT_EQ(parsed.value().tab_name, c.tab) << c.reply.dump();
  }
}

class ServerContactsTest : public ::testing::Test {
 protected:
  // The portal has to run first, since its address goes into the profile and, through scope(),
  // into the keys of the marks.
  void start(const json& routes) {
    ASSERT_TRUE(portal_.start(routes));
    profiles_ = {{true, "ext-7", portal_.base_url()}};
    channel_.table().set_reply("hostedMemberToken", MethodReply::success(Value("tok-1")));
    HostedApiClient::Options options;
    options.tls = portal_.tls();
    // Reads profiles_ at each call, so a test can clear the list later to act as a user without a
    // hosted profile.
    api_ = std::make_unique<HostedApiClient>([this](ProfilesCallback done) { done(profiles_); }, channel_.startup(),
                                             options);
    store_ = std::make_unique<AppPreferenceStore>(dir_.filePath("prefs.json"));
    repo_ = std::make_unique<AppServerContactsRepository>(*api_, DesktopListPreferences(store_.get()));
  }

  Result<HostedContacts> load(bool refresh = false) {
    std::optional<Result<HostedContacts>> result;
    repo_->load(refresh, [&](Result<HostedContacts> r) { result.emplace(std::move(r)); });
    EXPECT_TRUE(wait_for([&] { return result.has_value(); }));
    return result ? *result : Result<HostedContacts>(AppError{});
  }
  // Takes the repository as an argument, so that a test can pass one of its own, such as the one
  // without a store.
  Status set_favorite(AppServerContactsRepository& repo, const std::string& id, bool favorite) {
    std::optional<Status> result;
    repo.setFavorite(id, favorite, [&](Result<Ok> r) { result.emplace(r); });
    EXPECT_TRUE(wait_for([&] { return result.has_value(); }));
    return result ? *result : Status(AppError{});
  }
  // Written out here rather than taken from hosted_scope(), so a change to that format shows up as
  // marks that are not found.
  std::string scope() const { return portal_.base_url() + "|ext-7"; }

  // Destruction runs from the bottom up: the repository goes before the store and the client it
  // uses, and the temporary directory goes last.
  QTemporaryDir dir_;
  ScriptedChannel channel_;
  FakeHostedPortal portal_;
  std::vector<HostedProfile> profiles_;
  std::unique_ptr<HostedApiClient> api_;
  std::unique_ptr<AppPreferenceStore> store_;
  std::unique_ptr<AppServerContactsRepository> repo_;
};

// The three contacts cover the cases of a mark: a has none and keeps the portal's true, b is
// stored as 0 and becomes false, and c is stored as 1 and becomes true without a flag from the
// portal.
TEST_F(ServerContactsTest, TheUsersMarksOverrideThePortalsFlag) {
  const json contacts = json::array({{{"contactId", "a"}, {"displayName", "A"}, {"favorite", true}},
                                     {{"contactId", "b"}, {"displayName", "B"}, {"favorite", true}},
                                     {{"contactId", "c"}, {"displayName", "C"}}});
  start({{"GET /contacts", {{"json", {{"contacts", contacts}}}}}});
  bool stored = false;
  store_->set(DesktopListPreferences::key(scope(), "favorite", "b"), 0, [&](bool ok) { stored = ok; });
  // The key is spelt out instead of built with key(), which fixes the stored format: a changed
  // format would lose the marks that users already have.
  store_->set("desktop-list:[\"" + scope() + "\",\"favorite\",\"c\"]", 1, [](bool) {});
  ASSERT_TRUE(wait_for([&] { return stored; }));

  auto first = load();
  ASSERT_TRUE(first.ok()) << first.error().message;
  EXPECT_TRUE(first.value().contacts[0].favorite);
  EXPECT_FALSE(first.value().contacts[1].favorite);
  EXPECT_TRUE(first.value().contacts[2].favorite);
  ASSERT_TRUE(load().ok());
  EXPECT_EQ(portal_.requests().size(), 1u);  // cached

  ASSERT_TRUE(set_favorite(*repo_, "a", false).ok());
  // Removing a favourite stores a 0 and does not delete the mark; without it the portal's true
  // would show again.
  EXPECT_EQ(store_->get(DesktopListPreferences::key(scope(), "favorite", "a")), PreferenceStore::Json(0));
  auto second = load();
  ASSERT_TRUE(second.ok());
  EXPECT_FALSE(second.value().contacts[0].favorite);
  EXPECT_EQ(portal_.requests().size(), 2u);  // the change dropped the cache
}

// Unlike a finished list, a failure is not cached: two plain loads make two requests. With no
// profile the load succeeds with no contacts and no tab name.
TEST_F(ServerContactsTest, AFailedLoadIsTriedAgainAndNoProfileIsEmpty) {
  start({{"GET /contacts", {{"status", 502}, {"body", "bad gateway"}}}});
  EXPECT_EQ(load().error().message, "Hosted API GET /contacts returned 502: bad gateway");
  EXPECT_FALSE(load().ok());
  EXPECT_EQ(portal_.requests().size(), 2u);

  profiles_.clear();
  const auto empty = load(true);
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty.value().contacts.empty());
  EXPECT_FALSE(empty.value().tab_name);
}

// A repository whose marks have no store behind them must report the failed save to the caller
// instead of answering with success.
TEST_F(ServerContactsTest, ARefusedWriteIsReported) {
  start({});
  AppServerContactsRepository without_store(*api_, DesktopListPreferences(nullptr));
  EXPECT_EQ(set_favorite(without_store, "a", true).error().message, "Unable to save the list change.");
}

}  // namespace
}  // namespace quillon::ui
