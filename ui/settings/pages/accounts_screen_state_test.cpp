// The accounts page's state, opened through the shell over the scripted
// main channel: the dial-out choice, the account and XMPP rows, the polls
// and the add flow.

#include "ui/settings/pages/accounts_screen_state.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <mutex>

#include "ui/platform/user_facing_error.h"
#include "ui/settings/onboarding/provider_sign_in_state.h"
#include "ui/shell/shell_test_fixture.h"
#include "ui/testing/fake_hosted_portal.h"
#include "ui/testing/value_json.h"

namespace quillon::ui {
namespace {

using testing::ShellFixture;
using testing::value_json;
using testing::wait_for;
using uikit::MethodReply;
using uikit::Value;
using Json = nlohmann::json;

// Builds one account as JSON by plain concatenation. Nothing is escaped, so a name with a quote or
// backslash would break the snapshot. The username is "10" followed by the id: id 4 gives "104",
// which the row test expects in the subtitle "104 · pbx.example".
std::string account(int id, const std::string& name, bool enabled, bool active) {
  return R"({"id": )" + std::to_string(id) + R"(, "name": ")" + name +
         R"(", "username": "10)" + std::to_string(id) + R"(", "domain": "pbx.example", "transport": "UDP", "enabled": )" +
         (enabled ? "true" : "false") + R"(, "active": )" + (active ? "true" : "false") + "}";
}

// The separator goes in only once the list holds something, so an empty vector yields "accounts":
// [], the snapshot of a user without SIP accounts. Entries keep the order given, which matters
// where the first active account wins.
std::string snapshot_of(const std::vector<std::string>& accounts) {
  std::string list;
  for (const auto& a : accounts) list += (list.empty() ? "" : ", ") + a;
  return R"({"accounts": [)" + list + R"(], "hostedProfiles": []})";
}

// Lets the GUI thread run for a while: for what must not happen.
void settle(int ms) { wait_for([] { return false; }, ms); }

// The shell with the accounts page open on it.
struct AccountsFixture {
  ShellFixture f;
  std::unique_ptr<AccountsScreenState> page;

  // The replies and the poll interval are in place before open() starts the shell. The default
  // registration names account 4, so tests that look at a row's status give that id to their
  // account.
  explicit AccountsFixture(const std::string& snapshot, const std::string& registration = R"({"accountId": 4, "state": 4})") {
    f.set_snapshot(snapshot);
    f.channel.table().set_reply("accountRegistrationStatus", MethodReply::success(Value(registration)));
    f.channel.table().set_reply("xmpp", MethodReply::success(Value(R"({"xmppEnabled": false, "accounts": []})")));
    // Polls come every 20 ms so that waiting for several of them stays short. The settle() times
    // in the tests are longer than this interval, which leaves room for at least one more poll to
    // fall due.
    f.timings.settings_poll = std::chrono::milliseconds(20);
  }
  // The page goes first, while the shell it was made from still exists: this body runs before the
  // members are destroyed. The page is null if a test never opened it.
  ~AccountsFixture() {
    if (page) page->dispose();
    page.reset();
  }
  // Starts the shell only if the test has not done so, which lets a test replace handlers,
  // dependencies or services between the constructor and this call. It returns after the snapshot
  // and a first registration have arrived, but it does not wait for the XMPP accounts: tests that
  // need those wait for them on their own. A timeout is recorded as a failure and the page is
  // still returned.
  AccountsScreenState& open() {
    if (!f.shell) f.start();
    page.reset(static_cast<AccountsScreenState*>(f.shell->makeAccountsState()));
    page->start();
    EXPECT_TRUE(wait_for([&] { return page->loaded() && page->registration(); }));
    return *page;
  }
  // An index past the end gives an empty map instead of an error, so a wait can ask for a row's
  // fields before the row exists.
  QVariantMap row(int i) const { return page->account_rows().value(i).toMap(); }
  QVariantMap item(int i) const { return page->dial_out_items().value(i).toMap(); }
  size_t sent(const char* method) { return f.channel.table().count(method); }
};

TEST(AccountsScreen, DialOutValueIsTheActiveAccountOrTheOnlyOne) {
  struct Case {
    const char* name;
    std::vector<std::string> accounts;
    // The expected account id, or 0 for no choice. A single account is taken even if it is
    // inactive or disabled. With several accounts only an active one counts, and the first in list
    // order wins: of 4 inactive, 5 active and 6 active the value is 5.
    int value;
  } const cases[] = {
      {"one inactive account", {account(4, "Desk", true, false)}, 4},
      {"one disabled inactive account", {account(4, "Desk", false, false)}, 4},
      {"several, none active", {account(4, "Desk", true, false), account(5, "Home", true, false)}, 0},
      {"the first active", {account(4, "Desk", true, false), account(5, "Home", true, true), account(6, "Lab", true, true)}, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AccountsFixture a(snapshot_of(c.accounts));
    auto& page = a.open();
    EXPECT_EQ(page.dial_out_value(), c.value);
    // The key joins the value with the changing flag, so it reads "dial-out-5-false" at rest.
    // During a change its last part turns to true, as the test of a running change checks.
    EXPECT_EQ(page.dial_out_key(), QStringLiteral("dial-out-%1-false").arg(c.value));
    EXPECT_EQ(page.dial_out_items().size(), static_cast<qsizetype>(c.accounts.size()));
  }
}

TEST(AccountsScreen, DisabledAccountsAreMarkedAndCannotBeChosenAndTheCurrentOneSendsNothing) {
  AccountsFixture a(snapshot_of({account(4, "Desk", true, true), account(5, "Lab", false, false)}));
  auto& page = a.open();
  EXPECT_EQ(a.item(0).value("text").toString(), "Desk");
  EXPECT_TRUE(a.item(0).value("enabled").toBool());
  EXPECT_EQ(a.item(1).value("text").toString(), "Lab (Disabled)");
  EXPECT_FALSE(a.item(1).value("enabled").toBool());
  // The label comes from the account being disabled, not from the registration reply, which speaks
  // of account 4 alone.
  EXPECT_EQ(a.row(1).value("statusLabel").toString(), "Disabled");
  EXPECT_EQ(a.row(1).value("statusCode").toInt(), 0);

  // Three choices that must be refused, each for its own reason: 4 is already the dial-out
  // account, 5 is disabled and 99 is not in the list.
  page.chooseDialOut(4);
  page.chooseDialOut(5);
  page.chooseDialOut(99);
  EXPECT_FALSE(page.changing_account());
  // A call would reach the channel only later, so the count is read after 100 ms. Read at once, it
  // could be 0 even if a call were on its way.
  settle(100);
  EXPECT_EQ(a.sent("setActiveSipAccount"), 0u);
}

TEST(AccountsScreen, ADialOutChangeSendsTheIntegerIdWaitsAndReadsEverythingAgain) {
  std::mutex mutex;  // these outlive the fixture, which waits for its handlers
  std::vector<std::unique_ptr<uikit::MethodResult>> held;
  AccountsFixture a(snapshot_of({account(4, "Desk", true, true), account(5, "Home", true, false)}));
  // The result is kept instead of answered, which holds the change open until the test releases
  // it. The lock guards the list here, in the wait below and at the release.
  a.f.channel.table().set_handler("setActiveSipAccount", [&](const uikit::MethodCall&, std::unique_ptr<uikit::MethodResult> r) {
    std::lock_guard lock(mutex);
    held.push_back(std::move(r));
  });
  auto& page = a.open();
  page.chooseDialOut(5);
  EXPECT_TRUE(page.changing_account());
  EXPECT_EQ(page.dial_out_helper(), "Changing account…");
  // The key still names account 4: the choice is not shown ahead of time but follows the next
  // snapshot. Only the flag has changed.
  EXPECT_EQ(page.dial_out_key(), "dial-out-4-true");
  // Meanwhile neither another change nor an account page starts.
  page.chooseDialOut(4);
  page.openAccount(4);
  ASSERT_TRUE(wait_for([&] {
    std::lock_guard lock(mutex);
    return !held.empty();
  }));
  // The calls are copied into a local so that both iterators below, and the one found, belong to
  // the same container.
  const auto calls = a.f.channel.table().calls();
  const auto sent = std::find_if(calls.begin(), calls.end(), [](const auto& c) { return c.call.method == "setActiveSipAccount"; });
  ASSERT_NE(sent, calls.end());
  // The kind is checked apart from the value, since a comparison of JSON numbers would also accept
  // 5.0. Either integer width will do.
  EXPECT_TRUE(sent->call.arguments.kind() == Value::Kind::kInt32 || sent->call.arguments.kind() == Value::Kind::kInt64);
  EXPECT_EQ(value_json(sent->call.arguments), 5);
  EXPECT_EQ(a.f.detail_view->pushed("/sip-account"), 0);

  const size_t snapshots = a.sent("uiSnapshot");
  // The new snapshot has to be in place before the held reply is released. In the other order the
  // page could read the old one, with account 4 still active, and the wait below would depend on a
  // further read.
  a.f.set_snapshot(snapshot_of({account(4, "Desk", true, false), account(5, "Home", true, true)}));
  {
    std::lock_guard lock(mutex);
    // The lock ends with this block, before the test goes back to waiting.
    held.front()->success();
  }
  ASSERT_TRUE(wait_for([&] { return !page.changing_account() && page.dial_out_value() == 5; }));
  EXPECT_GT(a.sent("uiSnapshot"), snapshots);
  EXPECT_EQ(page.dial_out_helper(), "");
  // The choice made during the change was dropped, not queued: still one call after the first one
  // has finished.
  EXPECT_EQ(a.sent("setActiveSipAccount"), 1u);
  EXPECT_FALSE(a.f.messenger.showing());
}

TEST(AccountsScreen, AFailedDialOutChangeShowsASnackBarAndReadsAgain) {
  struct Case {
    // The reply to the change and the snack bar text it must lead to. An error's own message is
    // shown as it is; an error with an empty message and a missing method both fall back to the
    // page's general text.
    MethodReply reply;
    const char* text;
  } const cases[] = {
      {MethodReply::error("account_change_failed", "Unable to select the dial-out account. Check that it is enabled."),
       "Unable to select the dial-out account. Check that it is enabled."},
      {MethodReply::error("account_unavailable", ""), "Unable to change the dial-out account"},
      {MethodReply::not_implemented(), "Unable to change the dial-out account"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    AccountsFixture a(snapshot_of({account(4, "Desk", true, true), account(5, "Home", true, false)}));
    a.f.channel.table().set_reply("setActiveSipAccount", c.reply);
    auto& page = a.open();
    const size_t snapshots = a.sent("uiSnapshot");
    page.chooseDialOut(5);
    ASSERT_TRUE(wait_for([&] { return a.f.messenger.showing(); }));
    EXPECT_EQ(a.f.messenger.text().toStdString(), c.text);
    // A failed change also ends with a fresh snapshot read, so the field shows what is really
    // active. The snapshot here was not altered, hence the value stays 4.
    ASSERT_TRUE(wait_for([&] { return !page.changing_account() && a.sent("uiSnapshot") > snapshots; }));
    EXPECT_EQ(page.dial_out_value(), 4);
  }
}

TEST(AccountsScreen, RowsCarryKeysTitlesAndTheRegistrationOfEachAccount) {
  struct Case {
    // The raw reply and what the row makes of it. The status code is passed on only for a failure:
    // 200 with state 4 becomes 0, while 403 with state 5 stays 403. In the fourth case the top
    // level names account 0, so the state has to be found in the "accounts" list by id.
    const char* registration;
    const char* label;
    int code;
  } const cases[] = {
      {R"({"accountId": 4, "state": 4, "statusCode": 200})", "Registered", 0},
      {R"({"accountId": 4, "state": 2})", "Registering", 0},
      {R"({"accountId": 4, "state": 5, "statusCode": 403})", "Registration failed", 403},
      {R"({"accountId": 0, "state": 0, "accounts": [{"accountId": 4, "state": 5, "statusCode": 0}]})",
       "Registration failed", 0},
      {"not json", "Status unavailable", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.registration);
    AccountsFixture a(snapshot_of({account(4, "Desk", true, true)}), c.registration);
    // Opened by hand because open() insists on a registration, while one case answers with text
    // that cannot be parsed. Counting the reads works for every case.
    a.f.start();
    a.page.reset(static_cast<AccountsScreenState*>(a.f.shell->makeAccountsState()));
    a.page->start();
    ASSERT_TRUE(wait_for([&] { return a.page->loaded() && a.sent("accountRegistrationStatus") >= 2; }));
    ASSERT_TRUE(wait_for([&] { return a.row(0).value("statusLabel").toString() == c.label; }));
    EXPECT_EQ(a.row(0).value("key").toString(), "sip-account-4");
    EXPECT_EQ(a.row(0).value("title").toString(), "Desk");
    EXPECT_EQ(a.row(0).value("subtitle").toString(), "104 · pbx.example");
    EXPECT_EQ(a.row(0).value("statusCode").toInt(), c.code);
  }
}

TEST(AccountsScreen, NoSipAccountIsAnEmptyListOnceTheSnapshotArrives) {
  AccountsFixture a(snapshot_of({}));
  auto& page = a.open();
  // loaded() is what tells an empty list from one that has not been read yet; the rows alone look
  // the same in both states.
  EXPECT_TRUE(page.loaded());
  EXPECT_TRUE(page.account_rows().isEmpty());
  EXPECT_EQ(page.dial_out_value(), 0);
}

TEST(AccountsScreen, AnEqualRegistrationReadRebuildsNothingAndAChangeRebuildsOnce) {
  AccountsFixture a(snapshot_of({account(4, "Desk", true, true)}));
  // A failed XMPP poll rebuilds nothing, so only registration reads could.
  a.f.channel.table().set_reply("xmpp", MethodReply::success(Value(R"({"error": "down"})")));
  auto& page = a.open();
  // Calls are answered in order: by the third poll the first load is in.
  ASSERT_TRUE(a.f.wait_calls("xmpp", 3));
  // The spy starts only now, so the changes of the first load are not counted.
  QSignalSpy rebuilds(&page, &AccountsScreenState::changed);
  ASSERT_TRUE(a.f.wait_calls("accountRegistrationStatus", 4));
  // The count above covers calls made, not answers handled. The pause gives the last answer time
  // to cause a rebuild, if it were going to.
  settle(30);
  EXPECT_EQ(rebuilds.count(), 0);

  a.f.channel.table().set_reply("accountRegistrationStatus",
                                MethodReply::success(Value(R"({"accountId": 4, "state": 5, "statusCode": 401})")));
  ASSERT_TRUE(wait_for([&] { return a.row(0).value("statusLabel").toString() == "Registration failed"; }));
  // Further reads bring the same 401 reply again. The spy has not been cleared, so a count of 1
  // covers both stretches: none for the equal reads, one for the change, none for its repeats.
  ASSERT_TRUE(a.f.wait_calls("accountRegistrationStatus", 4));
  settle(30);
  EXPECT_EQ(rebuilds.count(), 1);
  EXPECT_EQ(a.row(0).value("statusCode").toInt(), 401);
}

TEST(AccountsScreen, XmppRowsFallBackToTheAddressThenToXmpp) {
  AccountsFixture a(snapshot_of({account(4, "Desk", true, true)}));
  // Each entry tests a step of the title: a name is used if it has one, a name of blanks counts as
  // none and gives way to the address, and with neither the title is "XMPP". The string at the end
  // is not an object and is skipped, which leaves three rows. "enabled" arrives as 1 or 0 and is
  // read as a boolean.
  a.f.channel.table().set_reply("xmpp", MethodReply::success(Value(R"({"xmppEnabled": true, "accounts": [
      {"id": 1, "name": "Work", "jid": "ada@chat.example", "state": "Connected", "enabled": 1},
      {"id": 2, "name": "  ", "jid": "bob@chat.example", "state": "Disconnected", "enabled": 0},
      {"id": 3, "name": "", "jid": "", "state": "Disconnected", "enabled": 1},
      "not a row"]})")));
  auto& page = a.open();
  ASSERT_TRUE(wait_for([&] { return page.xmpp_rows().size() == 3; }));
  const auto rows = page.xmpp_rows();
  const char* titles[] = {"Work", "bob@chat.example", "XMPP"};
  for (int i = 0; i < 3; ++i) {
    const QVariantMap row = rows[i].toMap();
    EXPECT_EQ(row.value("key").toString(), QStringLiteral("xmpp-account-%1").arg(i + 1));
    EXPECT_EQ(row.value("title").toString(), titles[i]);
  }
  EXPECT_EQ(rows[1].toMap().value("subtitle").toString(), "bob@chat.example · Disconnected");
  EXPECT_FALSE(rows[1].toMap().value("enabled").toBool());
  EXPECT_TRUE(rows[2].toMap().value("enabled").toBool());

  // The id is handed over as text although the reply carries the number 2, so the page has to
  // match across the two forms.
  page.openXmppAccount("2");
  ASSERT_EQ(a.f.detail_view->pushed("/xmpp-account"), 1);
  const auto* pushed = a.f.detail_view->last("/xmpp-account");
  EXPECT_EQ(pushed->properties.value("qml").toString(), "qrc:/qt/qml/Quillon/Shell/XmppAccountScreen.qml");
  EXPECT_EQ(pushed->properties.value("account").toMap().value("jid").toString(), "bob@chat.example");
}

TEST(AccountsScreen, AFailedXmppReadShowsNoXmppSection) {
  AccountsFixture a(snapshot_of({account(4, "Desk", true, true)}));
  a.f.channel.table().set_reply("xmpp", MethodReply::success(Value(R"({"error": "XMPP is not ready."})")));
  auto& page = a.open();
  // The rows are also empty before any reply, so the check has to wait until reads have taken
  // place to mean something.
  ASSERT_TRUE(a.f.wait_calls("xmpp", 2));
  EXPECT_TRUE(page.xmpp_rows().isEmpty());
}

TEST(AccountsScreen, TheXmppPollRestsWhileAnotherPageCoversTheAccounts) {
  AccountsFixture a(snapshot_of({account(4, "Desk", true, true)}));
  auto& page = a.open();
  ASSERT_TRUE(a.f.wait_calls("xmpp", 3));
  // Covered by its own account page, then by a page the view reports. One
  // read may be under way when the cover comes; none starts after it.
  page.openAccount(4);
  ASSERT_EQ(a.f.detail_view->pushed("/sip-account"), 1);
  size_t covered_at = a.sent("xmpp");
  // The registration poll goes on while the page is covered and serves as the clock here. Five of
  // its reads leave ample time for XMPP reads to show up if that poll had not stopped.
  ASSERT_TRUE(a.f.wait_calls("accountRegistrationStatus", 5));
  EXPECT_LE(a.sent("xmpp"), covered_at + 1);
  a.f.detail_view->close_last("/sip-account");
  ASSERT_TRUE(a.f.wait_calls("xmpp", 2));

  // The second way of being covered: the view reports it, without a page that this state opened
  // itself. The limit of one late read is the same, and uncovering starts the poll again.
  page.setCovered(true);
  covered_at = a.sent("xmpp");
  ASSERT_TRUE(a.f.wait_calls("accountRegistrationStatus", 5));
  EXPECT_LE(a.sent("xmpp"), covered_at + 1);
  page.setCovered(false);
  EXPECT_TRUE(a.f.wait_calls("xmpp", 2));
}

TEST(AccountsScreen, AnAccountPageThatClosesWithTrueReloadsThePage) {
  AccountsFixture a(snapshot_of({account(4, "Desk", true, true)}));
  auto& page = a.open();
  // The first round closes without a result and must not reload; the second closes with true and
  // must. Both use the same page state, so the first closing has to leave it ready to open the
  // account again.
  for (const bool deleted : {false, true}) {
    page.openAccount(4);
    const auto* pushed = a.f.detail_view->last("/sip-account");
    ASSERT_NE(pushed, nullptr);
    EXPECT_EQ(pushed->properties.value("qml").toString(), "qrc:/qt/qml/Quillon/Shell/SipAccountDetailsScreen.qml");
    EXPECT_EQ(pushed->properties.value("account").toMap().value("id").toLongLong(), 4);
    // Counted after the page has opened, so only reads that follow the closing can raise it.
    const size_t snapshots = a.sent("uiSnapshot");
    // The closing is played by hand because the result matters here: the fake's page is marked
    // closed, then the shell is told with the chosen value.
    a.f.detail_view->pages.back().open = false;
    a.f.shell->detail().pageClosed(pushed->id, deleted ? QVariant(true) : QVariant());
    settle(60);
    EXPECT_EQ(a.sent("uiSnapshot") > snapshots, deleted);
  }
}

TEST(AccountsScreen, TheAddSheetOffersXmppOnlyWhenXmppIsExactlyOn) {
  struct Case {
    const char* snapshot;  // null: no XMPP handler at all
    // Only the JSON value true turns XMPP on. The number 1, the string "true" and an absent field
    // all leave it off, and so does a channel without the method, where the sheet still opens.
    bool xmpp;
  } const cases[] = {
      {R"({"xmppEnabled": true, "domain": "chat.example", "accounts": []})", true},
      {R"({"xmppEnabled": 1, "accounts": []})", false},
      {R"({"xmppEnabled": "true", "accounts": []})", false},
      {R"({"accounts": []})", false},
      {nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.snapshot ? c.snapshot : "no handler");
    AccountsFixture a(snapshot_of({account(4, "Desk", true, true)}));
    if (c.snapshot) {
      a.f.channel.table().set_reply("xmpp", MethodReply::success(Value(c.snapshot)));
    } else {
      a.f.channel.table().remove("xmpp");
    }
    auto& page = a.open();
    page.add();
    EXPECT_TRUE(page.adding());
    page.add();  // ignored while the first runs
    // add() sets the flag at once, but the sheet opens only after an XMPP read has been answered,
    // so this needs a wait.
    ASSERT_TRUE(wait_for([&] { return page.add_sheet_open(); }));
    EXPECT_EQ(page.add_sheet_xmpp(), c.xmpp);
    if (c.xmpp) {
      page.answerAddSheet("XMPP");
      const auto* pushed = a.f.detail_view->last("/xmpp-account");
      ASSERT_NE(pushed, nullptr);
      // The domain comes from the XMPP reply and is passed to the new account's page. The flow
      // stays under way until that page closes, so a second add() cannot start beside it.
      EXPECT_EQ(pushed->properties.value("defaultDomain").toString(), "chat.example");
      EXPECT_TRUE(page.adding());
      a.f.detail_view->close_last("/xmpp-account");
      ASSERT_TRUE(wait_for([&] { return !page.adding(); }));
    } else {
      // XMPP is not offered, so it cannot be chosen.
      page.answerAddSheet("XMPP");
      EXPECT_EQ(a.f.detail_view->pushed("/xmpp-account"), 0);
      EXPECT_FALSE(page.adding());
    }
  }
}

TEST(AccountsScreen, DismissingTheAddSheetChangesNothing) {
  AccountsFixture a(snapshot_of({account(4, "Desk", true, true)}));
  auto& page = a.open();
  page.add();
  ASSERT_TRUE(wait_for([&] { return page.add_sheet_open(); }));
  page.answerAddSheet("");
  // Checked without a wait: the answer closes the sheet and ends the flow within the call itself.
  EXPECT_FALSE(page.add_sheet_open());
  EXPECT_FALSE(page.adding());
  EXPECT_TRUE(a.f.detail_view->pages.empty());
}

TEST(AccountsScreen, AFailedXmppReadBeforeTheSheetShowsItsMessage) {
  struct Case {
    MethodReply reply;
    const char* text;
  } const cases[] = {
      {MethodReply::success(Value(R"({"error": "XMPP storage is busy."})")), "XMPP storage is busy."},
      {MethodReply::success(Value("not json")), "Unable to complete the XMPP action."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    AccountsFixture a(snapshot_of({account(4, "Desk", true, true)}));
    auto& page = a.open();
    // Replaced only after the page is open, so the failure meets the read made for the sheet. An
    // error text in the reply is shown as it is, and an unreadable reply gets the general message.
    // Unlike a missing method, both keep the sheet shut.
    a.f.channel.table().set_reply("xmpp", c.reply);
    page.add();
    ASSERT_TRUE(wait_for([&] { return a.f.messenger.showing(); }));
    EXPECT_EQ(a.f.messenger.text().toStdString(), c.text);
    EXPECT_FALSE(page.add_sheet_open());
    EXPECT_FALSE(page.adding());
  }
}

constexpr char kAppId[] = "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789AbCd";

TEST(AccountsScreen, AddingBySetupLinkOpensSignInInAddAccountModeAndEndsAtTheMissingNativeMethod) {
  // The portal's answer for one operator with a single SIP account. Json::array is spelled out
  // because nlohmann otherwise decides from the braces whether a list or an object is meant.
  const Json reply = {{"result",
                       {{"operatorcode", "acme"},
                        {"version", 1},
                        {"settings",
                         {{"miscellaneous", {{"autoprov", "Enabled"}}},
                          {"provisioning",
                           {{"providername", "Acme"},
                            {"transport", "udp"},
                            {"externalsip", Json::array({{{"sipusername", "carol"},
                                                          {"sippassword", "carolpw"},
                                                          {"domain", "127.0.0.1"}}})}}}}}}}};
  // Declared before the fixture and therefore destroyed after it, so the portal outlives the
  // services that call it.
  testing::FakeHostedPortal portal;
  ASSERT_TRUE(portal.start({{"POST /parse/functions/autoProvisioning", {{"json", reply}}}}));
  AccountsFixture a(snapshot_of({account(4, "Desk", true, true)}));
  AppDependenciesOptions options;
  options.snapshots.retry_delay = std::chrono::milliseconds(1);
  options.snapshots.attempts = 2;
  options.folders = {a.f.dir.filePath("s").toStdString(), a.f.dir.filePath("c").toStdString()};
  options.provisioning.portal = {"127.0.0.1:" + std::to_string(portal.port()), kAppId, portal.tls()};
  // The dependencies and services are swapped before open() starts the shell. The heartbeat is
  // answered on the spot and the usage flush does nothing, which keeps both out of the run.
  a.f.deps = AppDependencies::production(a.f.channel.startup(), *a.f.store, options);
  auto page_services = ShellServices::standard(*a.f.deps);
  page_services.heartbeat = [](auto done) { done(Ok{}); };
  page_services.portalUsageFlush = [] {};
  a.f.services = page_services;
  // Replies are scripted for these two methods but not for addProvisionedAccounts. That gap is
  // where the sign-in has to end.
  a.f.channel.table().set_reply("networkPath", MethodReply::success());
  a.f.channel.table().set_reply("saveRemotePhoneBookIdentity", MethodReply::success(Value(true)));
  auto& page = a.open();

  page.add();
  ASSERT_TRUE(wait_for([&] { return page.add_sheet_open(); }));
  page.answerAddSheet("QR");
  const auto* pushed = a.f.detail_view->last("/add-account");
  ASSERT_NE(pushed, nullptr);
  EXPECT_EQ(pushed->properties.value("qml").toString(), kAddAccountSignInPage);
  // The accounts page passes itself as the provisioning object, and the sign-in state below is
  // made by calling that same object.
  EXPECT_EQ(pushed->properties.value("provisioning").value<QObject*>(), &page);
  EXPECT_TRUE(pushed->properties.value("addAccountMode").toBool());

  // The page's own state, as the sign-in view makes it.
  std::unique_ptr<ProviderSignInState> sign_in(static_cast<ProviderSignInState*>(page.makeSignInState("", true)));
  ASSERT_NE(sign_in, nullptr);
  EXPECT_TRUE(sign_in->add_account_mode());
  sign_in->start();
  ASSERT_TRUE(sign_in->link_dialog_open());
  // The blanks around the link must not matter: the run still gets through the portal's answer to
  // the native call.
  sign_in->closeLinkDialog(" bvsc:acme:pw ");
  ASSERT_TRUE(wait_for([&] { return !sign_in->failure_message().isEmpty(); }));
  EXPECT_EQ(sign_in->failure_message().toStdString(), kDefaultErrorFallback);
  // Adding goes through its own method, once. applyProvisioning must stay unused, as this flow
  // adds to the existing accounts.
  EXPECT_EQ(a.sent("addProvisionedAccounts"), 1u);
  EXPECT_EQ(a.sent("applyProvisioning"), 0u);
  sign_in->dispose();

  // Closing with true (an account added) reloads; the add flow ends either way.
  const size_t snapshots = a.sent("uiSnapshot");
  a.f.detail_view->pages.back().open = false;
  a.f.shell->detail().pageClosed(pushed->id, QVariant(true));
  ASSERT_TRUE(wait_for([&] { return !page.adding() && a.sent("uiSnapshot") > snapshots; }));
}

}  // namespace
}  // namespace quillon::ui
