/*
 * Runs a real shell over the standard service set, with fake servers and scripted channel replies
 * standing in for the outside. Each test prepares replies, snapshot and services first, because
 * start() copies the services into the shell and initialises it at once. Answers arrive
 * asynchronously, so results are polled with wait_for. Each test ends by disposing the shell, and
 * several then check that the background work has stopped.
 */
#include "ui/shell/shell_services.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <mutex>

#include "ui/shell/shell_test_fixture.h"
#include "ui/testing/fake_hosted_portal.h"
#include "ui/testing/fake_team_server.h"
#include "ui/testing/manual_timers.h"

namespace quillon::ui {
namespace {

using testing::ShellFixture;
using testing::wait_for;
using uikit::MethodReply;
using uikit::Value;

// standard() replaces the fixture's whole set, including its flush counter, so the flush below
// reaches the real portal-usage service.
TEST(ShellServices, TheShellRunsAndStopsPortalUsageDelivery) {
  ShellFixture f;
  f.services = ShellServices::standard(*f.deps);
  // Must be set before start(), which hands the shell a copy; a later change to f.services would
  // not reach it.
  f.services.heartbeat = [](auto done) { done(Ok{}); };
  f.channel.table().set_reply("sipSimple", MethodReply::success(Value(R"({"reports":[]})")));
  f.start();
  EXPECT_TRUE(f.deps->portalUsage().running());
  ASSERT_TRUE(wait_for([&] { return f.channel.table().count("sipSimple") >= 1; }));
  // The method carries more than one kind of command, so the recorded calls are searched for the
  // pending-usage one instead of relying on its position.
  const auto command = f.channel.table().calls();
  bool asked = false;
  for (const auto& c : command) {
    if (c.call.method == "sipSimple") asked = asked || c.call.arguments == Value(R"({"op":"portalUsagePending"})");
  }
  EXPECT_TRUE(asked);
  // Each poll takes a new baseline and flushes again, so the wait ends only when the count rises
  // across a single flush call.
  ASSERT_TRUE(wait_for([&] {
    const size_t before = f.channel.table().count("sipSimple");
    f.services.portalUsageFlush();
    return f.channel.table().count("sipSimple") > before;
  }));
  f.shell->dispose();
  EXPECT_FALSE(f.deps->portalUsage().running());
}

// The shell starts and stops bring-your-own messaging, and a message
// notification for one of its mailboxes opens that conversation.
TEST(ShellServices, TheShellRunsBringYourOwnMessagingAndOpensItsMailboxes) {
  ShellFixture f;
  f.services = ShellServices::standard(*f.deps);
  f.services.heartbeat = [](auto done) { done(Ok{}); };
  const std::string mailbox = "0f8fad5b-d9cb-469f-a165-70867728950e";
  const nlohmann::json account = {
      {"profileId", 9},
      {"configuration",
       {{"provider", "telnyx"}, {"token", "t"}, {"mailboxid", mailbox}, {"apiurl", "https://a.example/api/v1/byo-messaging"}}}};
  // The handler answers by the command's op: the account query gets the one account, and other
  // commands on the same method, such as portal usage, get an empty object.
  f.channel.table().set_handler("sipSimple", [account](const uikit::MethodCall& call, std::unique_ptr<uikit::MethodResult> r) {
    const auto command = nlohmann::json::parse(call.arguments.as_string());
    if (command["op"] == "byoMessagingAccounts") return r->success(Value(nlohmann::json{{"accounts", {account}}}.dump()));
    r->success(Value("{}"));
  });
  // Queued before start() so that it is already pending when the shell asks. Its profileId 9 and
  // mailbox match the account above.
  f.channel.table().set_reply("takePendingAttentionNotification",
                              MethodReply::success(Value("sip-message:" + nlohmann::json{{"profileId", 9},
                                                                                         {"mailboxId", mailbox},
                                                                                         {"uri", "sip:+15550100199@x"}}
                                                                              .dump())));
  f.start();
  EXPECT_TRUE(f.deps->messaging().running());
  // pushed() also counts pages that have since closed, so 1 means that the conversation was opened
  // once, not merely that one page is open now.
  ASSERT_TRUE(wait_for([&] { return f.detail_view->pushed("/sip-message") == 1; }));
  EXPECT_EQ(f.detail_view->last("/sip-message")->properties.value("profileId").toLongLong(), 9);
  // The outer optional tells "no answer yet" from an answer that is an error. The callable still
  // works on the same messaging service as the shell's copy.
  std::optional<Result<std::vector<nlohmann::json>>> listed;
  f.services.byoAccounts([&](Result<std::vector<nlohmann::json>> r) { listed.emplace(std::move(r)); });
  ASSERT_TRUE(wait_for([&] { return listed.has_value(); }));
  ASSERT_TRUE(listed->ok());
  EXPECT_EQ(listed->value(), std::vector<nlohmann::json>{account});
  f.shell->dispose();
  EXPECT_FALSE(f.deps->messaging().running());
}

// The user is extension e-1 in the snapshot, where the name is "Me", while the directory calls the
// same extension "Mia Hosted". The header must show the directory's name, and the published
// Outlook contacts must hold only the other member, "Bob Team".
TEST(ShellServices, TheHeaderAndTheOutlookTextFollowTheHostedDirectory) {
  testing::FakeHostedPortal portal;
  const nlohmann::json members = nlohmann::json::array(
      {{{"extensionId", "e-1"}, {"extension", "101"}, {"displayName", "Mia Hosted"}, {"connected", true},
        {"avatarUrl", "https://p.example/mia.png"}},
       {{"extensionId", "e-2"}, {"extension", "102"}, {"displayName", "Bob Team"}, {"connected", true}}});
  ASSERT_TRUE(portal.start({{"GET /directory", {{"json", {{"items", members}}}}},
                            {"GET /branding", {{"json", {{"name", "Acme"}}}}}}));
  // The publish handler's state outlives the fixture that answers it.
  std::mutex mutex;
  std::vector<std::string> published;
  ShellFixture f;
  auto& office = f.channel.native->table(uikit::kOutlookChannel);
  office.set_reply("isEnabled", MethodReply::success(Value(true)));
  office.set_handler("publish", [&](const uikit::MethodCall& call, std::unique_ptr<uikit::MethodResult> r) {
    std::lock_guard lock(mutex);
    published.push_back(call.arguments.as_string());
    r->success();
  });
  AppDependenciesOptions options;
  options.snapshots.retry_delay = std::chrono::milliseconds(1);
  options.folders = {f.dir.filePath("s").toStdString(), f.dir.filePath("c").toStdString()};
  options.hosted_api.tls = portal.tls();
  f.deps = AppDependencies::production(f.channel.startup(), *f.store, options);
  // The fixture's first set points into the container just replaced, so the set is built again
  // from the new one. This also drops the fixture's heartbeat stub.
  f.services = ShellServices::standard(*f.deps);
  f.channel.table().set_reply("hostedMemberToken", MethodReply::success(Value("tok")));
  std::string snapshot = testing::account_snapshot();
  // The 20 is the length of the searched text, from the opening quote to the closing bracket, so
  // the object's final brace stays. If account_snapshot() changes its spacing, find() fails and
  // replace() throws. The sipProfileId 4 is the default profile id of the account in that
  // snapshot.
  snapshot.replace(snapshot.find(R"("hostedProfiles": [])"), 20,
                   R"("hostedProfiles": [{"id": 1, "active": true, "extensionId": "e-1", "extension": "101", )"
                   R"("displayName": "Me", "sipProfileId": 4, "apiUrl": ")" + portal.base_url() + R"("}])");
  // Also invalidates the snapshots of the container now in f.deps, so this must come after the
  // container is replaced.
  f.set_snapshot(snapshot);
  auto& shell = f.start();
  ASSERT_TRUE(wait_for([&] { return shell.header_title() == "Mia Hosted"; }));
  EXPECT_EQ(shell.header_member()["avatarUrl"], "https://p.example/mia.png");
  EXPECT_EQ(shell.header_member()["availability"], "available");
  ASSERT_TRUE(wait_for([&] {
    std::lock_guard lock(mutex);
    return !published.empty();
  }));
  std::string text;
  {
    // Copies the first publication under the lock, so the parsing below does not hold up the
    // handler.
    std::lock_guard lock(mutex);
    text = published.front();
  }
  std::vector<std::string> names;
  const nlohmann::json office_text = nlohmann::json::parse(text);
  for (const auto& entry : office_text["contacts"]) names.push_back(entry["name"].get<std::string>());
  EXPECT_EQ(names, std::vector<std::string>{"Bob Team"}) << text;  // the user is not one of the members
  f.shell->dispose();
  office.close();
}


// The realtime service gets manual timers, so its timed work waits until the test moves the clock.
// The server lists two conversations with 2 and 3 unread messages, which makes the expected sum 5.
TEST(ShellServices, EveryRealtimeTableReachesTheShellAndUnreadIsTheConversationsSum) {
  testing::FakeTeamServer server;
  ASSERT_TRUE(server.start({{"token", "rt-1"},
                            {"conversations", {{{"conversationId", "c1"}, {"unread", 2}},
                                               {{"conversationId", "c2"}, {"unread", 3}}}}}));
  ShellFixture f;
  auto timers = std::make_shared<testing::ManualTimers>();
  AppDependenciesOptions options;
  options.snapshots.retry_delay = std::chrono::milliseconds(1);
  options.folders = {f.dir.filePath("s").toStdString(), f.dir.filePath("c").toStdString()};
  options.hosted_api.tls = server.tls();
  options.realtime_port = server.websocket_port();
  options.realtime_timers = timers;
  f.deps = AppDependencies::production(f.channel.startup(), *f.store, options);
  f.services = ShellServices::standard(*f.deps);
  f.services.heartbeat = [](auto done) { done(Ok{}); };
  f.channel.table().set_reply("hostedMemberToken", MethodReply::success(Value("tok")));
  std::string snapshot = testing::account_snapshot();
  snapshot.replace(snapshot.find(R"("hostedProfiles": [])"), 20,
                   R"("hostedProfiles": [{"id": 1, "active": true, "extensionId": "e-1", "extension": "101", )"
                   R"("displayName": "Me", "sipProfileId": 4, "apiUrl": ")" + server.base_url() + R"("}])");
  f.set_snapshot(snapshot);
  auto& shell = f.start();
  // Connected before the clock moves, so that table changes waiting on a timer are still recorded.
  std::vector<std::string> tables;
  QObject::connect(&shell, &DialerShellState::realtimeChange,
                   [&](const QString& table) { tables.push_back(table.toStdString()); });
  // Waits for both a frame at the server and at least seven live timers. Advancing sooner would
  // move the clock before all the awaited timers were set.
  ASSERT_TRUE(wait_for([&] { return !server.requests("FRAME").empty() && timers->live() >= 7; }));
  timers->advance(std::chrono::milliseconds(500));
  // Comparing whole vectors checks the order too, and a table reported twice would fail.
  EXPECT_EQ(tables, HostedRealtimeService::tables(false));

  std::optional<Result<int64_t>> unread;
  f.services.hostedUnread([&](Result<int64_t> r) { unread.emplace(std::move(r)); });
  ASSERT_TRUE(wait_for([&] { return unread.has_value(); }));
  ASSERT_TRUE(unread->ok()) << unread->error().message;
  EXPECT_EQ(unread->value(), 5);
  f.shell->dispose();
  // Disposing the shell must also end the realtime connection, although the container itself lives
  // on.
  EXPECT_FALSE(f.deps->realtime().hasSocket());
}

// The header's wallboard button follows the portal's grant; a refusal (403)
// counts as no access.
TEST(ShellServices, TheWallboardButtonFollowsThePortalsGrant) {
  // The token has three parts joined by dots, and only the middle one decodes to JSON. It uses the
  // URL form of Base64 without padding, as in a JSON Web Token.
  const std::string payload = QByteArray(R"({"member_role":"admin"})")
                                  .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
                                  .toStdString();
  const nlohmann::json grant = {{"features", {"wallboard"}}, {"token", "h." + payload + ".s"}};
  // Each pass builds its own portal and fixture, so the granted access of the first cannot carry
  // over into the refused one. The portal is declared first and therefore outlives the fixture
  // that talks to it.
  for (const bool refused : {false, true}) {
    testing::FakeHostedPortal portal;
    ASSERT_TRUE(portal.start({{"GET /realtime-token",
                               refused ? nlohmann::json{{"status", 403}} : nlohmann::json{{"json", grant}}}}));
    ShellFixture f(portal.tls());
    f.services.heartbeat = [](auto done) { done(Ok{}); };
    f.channel.table().set_reply("hostedMemberToken", MethodReply::success(Value("tok")));
    std::string snapshot = testing::account_snapshot();
    snapshot.replace(snapshot.find(R"("hostedProfiles": [])"), 20,
                     R"("hostedProfiles": [{"id": 1, "active": true, "extensionId": "e-1", "extension": "101", )"
                     R"("displayName": "Me", "sipProfileId": 4, "apiUrl": ")" + portal.base_url() + R"("}])");
    f.set_snapshot(snapshot);
    auto& shell = f.start();
    // Both passes first wait until the portal has seen the token request; otherwise the refused
    // case could pass before the shell had asked.
    ASSERT_TRUE(wait_for([&] {
      for (const auto& r : portal.requests()) {
        if (r["path"] == "/realtime-token") return true;
      }
      return false;
    }));
    if (!refused) {
      EXPECT_TRUE(wait_for([&] { return shell.wallboard_access(); }));
    } else {
      // The condition is never true, so this spends the full timeout on purpose. A refusal leaves
      // no change to wait for, and the pause gives a wrong grant time to show.
      wait_for([] { return false; }, 300);
      EXPECT_FALSE(shell.wallboard_access());
    }
    f.shell->dispose();
  }
}

}  // namespace
}  // namespace quillon::ui
