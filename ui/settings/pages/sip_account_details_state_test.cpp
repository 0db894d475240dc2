// A SIP account's page, opened through the shell over the scripted main
// channel: what it shows, switching the account on or off, deleting it.

#include "ui/settings/pages/sip_account_details_state.h"

#include <gtest/gtest.h>

#include "ui/shell/shell_test_fixture.h"
#include "ui/testing/value_json.h"

namespace quillon::ui {
namespace {

using testing::ShellFixture;
using testing::value_json;
using testing::wait_for;
using uikit::MethodReply;
using uikit::Value;

// The stored account as the native side reports it; desk() holds the same values as the page
// argument.
constexpr char kDesk[] =
    R"({"id": 3, "name": "Desk", "username": "300", "domain": "pbx.example", "transport": "TCP", "sipPort": 5070, "enabled": true, "active": true})";

// Joins raw JSON: accounts is one or more objects without the brackets, hosted a whole array. The
// default "[]" is what makes the page show its switch.
std::string snapshot_with(const std::string& accounts, const std::string& hosted = "[]") {
  return R"({"accounts": [)" + accounts + R"(], "hostedProfiles": )" + hosted + "}";
}

// Has to agree with kDesk, because a shown value follows the snapshot only while it equals the
// last one read.
SessionProfile desk(bool enabled = true) {
  SessionProfile a;
  a.id = 3;
  a.name = "Desk";
  a.username = "300";
  a.domain = "pbx.example";
  a.transport = "TCP";
  a.sip_port = 5070;
  a.enabled = enabled;
  a.active = true;
  return a;
}

// The predicate never holds, so the full time passes. It goes before checks that something did not
// happen, to give a wrong call the time to show up.
void settle(int ms) { wait_for([] { return false; }, ms); }

// Sets up the scripted replies, opens the page through the shell and records its close results and
// dialog requests, so that a test can answer a dialog by its id.
struct DetailsFixture {
  ShellFixture f;
  std::unique_ptr<SipAccountDetailsState> page;
  std::vector<QVariant> closes;
  // The dialogs the page asked the app's stack for: id, title, text.
  std::vector<std::tuple<int, QString, QString>> dialogs;

  explicit DetailsFixture(const std::string& registration = R"({"accountId": 3, "state": 4})",
                          const std::string& snapshot = snapshot_with(kDesk)) {
    f.set_snapshot(snapshot);
    f.channel.table().set_reply("accountRegistrationStatus", MethodReply::success(Value(registration)));
    // A short poll lets tests see several registration reads without waiting for the one-second
    // default.
    f.timings.settings_poll = std::chrono::milliseconds(20);
    QObject::connect(&f.app_pages, &PageStack::dialogRequested,
                     [this](int id, const QString& title, const QString& text, const QString&, const QString&, bool) {
                       dialogs.emplace_back(id, title, text);
                     });
  }
  // The page is disposed and deleted while the shell fixture is still alive, since dispose()
  // disconnects from the app's snapshot repository.
  ~DetailsFixture() {
    if (page) page->dispose();
    page.reset();
  }
  SipAccountDetailsState& open(const SessionProfile& account = desk()) {
    f.start();
    page.reset(static_cast<SipAccountDetailsState*>(f.shell->makeSipAccountDetailsState(profile_to_map(account))));
    QObject::connect(page.get(), &SipAccountDetailsState::closeRequested, [this](QVariant r) { closes.push_back(r); });
    page->start();
    // This waits for the first snapshot read, but only for the registration request to be sent. A
    // test that checks the status has to wait for the reply itself.
    EXPECT_TRUE(wait_for([&] { return !page->busy() && f.channel.table().count("accountRegistrationStatus") >= 1; }));
    return *page;
  }
  // The arguments of each call to this method, in call order, as JSON.
  std::vector<nlohmann::ordered_json> sent(const std::string& method) {
    std::vector<nlohmann::ordered_json> out;
    for (const auto& c : f.channel.table().calls()) {
      if (c.call.method == method) out.push_back(value_json(c.call.arguments));
    }
    return out;
  }
};

// Covers trimming, a port already in the domain, ports of zero or below that add nothing, an empty
// domain that stays empty, and IPv6 with and without brackets.
TEST(SipAccountDetails, DomainGetsThePortUnlessItHasOne) {
  struct Case {
    const char* domain;
    int64_t port;
    const char* shown;
  } const cases[] = {
      {"pbx.example", 5060, "pbx.example:5060"},
      {"  pbx.example ", 5060, "pbx.example:5060"},
      {"pbx.example:5080", 5060, "pbx.example:5080"},
      {"pbx.example", 0, "pbx.example"},
      {"pbx.example", -1, "pbx.example"},
      {"", 5060, ""},
      {"fe80::1", 5060, "[fe80::1]:5060"},
      {"2001:db8::7", 5061, "[2001:db8::7]:5061"},
      {"[2001:db8::7]", 5061, "[2001:db8::7]:5061"},
      {"[2001:db8::7]:5070", 5061, "[2001:db8::7]:5070"},
      {"192.0.2.1", 5060, "192.0.2.1:5060"},
  };
  for (const auto& c : cases) {
    SessionProfile a;
    a.domain = c.domain;
    a.sip_port = c.port;
    EXPECT_EQ(domain_with_port(a), c.shown) << c.domain << " " << c.port;
  }
}

TEST(SipAccountDetails, ShowsTheAccountReadOnlyAndTheSwitchOnlyWithoutAHostedProfile) {
  struct Case {
    const char* hosted;
    bool switch_shown;
  } const cases[] = {
      {"[]", true},
      {R"([{"id": 1, "active": true, "extensionId": "e1", "extension": "300", "apiUrl": "https://portal.example"}])", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hosted);
    DetailsFixture d(R"({"accountId": 3, "state": 4})", snapshot_with(kDesk, c.hosted));
    // Opened by hand and not with open(), because the switch has to be checked between
    // construction and start().
    d.f.start();
    d.page.reset(static_cast<SipAccountDetailsState*>(d.f.shell->makeSipAccountDetailsState(profile_to_map(desk()))));
    // Hidden until the first snapshot read says whether there is a hosted profile.
    EXPECT_FALSE(d.page->show_enabled_switch());
    d.page->start();
    // The registration is awaited too, as its reply may come after the snapshot's and the label is
    // checked below.
    ASSERT_TRUE(wait_for([&] { return !d.page->busy() && d.page->registration(); }));
    EXPECT_EQ(d.page->show_enabled_switch(), c.switch_shown);
    EXPECT_EQ(d.page->status_label(), "Registered");
    EXPECT_EQ(d.page->account_name(), "Desk");
    EXPECT_EQ(d.page->username(), "300");
    EXPECT_EQ(d.page->domain(), "pbx.example:5070");
    EXPECT_EQ(d.page->transport(), "TCP");
  }
}

// The label must come from the reply for this account: text that isn't JSON, or an id given as a
// string, counts as no registration at all.
TEST(SipAccountDetails, RegistrationStatusLabelsAndCodes) {
  struct Case {
    const char* registration;
    bool enabled;
    const char* label;
    // 0 stands for no code as well, since status_code() falls back to it.
    int code;
  } const cases[] = {
      {R"({"accountId": 3, "state": 4})", true, "Registered", 0},
      {R"({"accountId": 3, "state": 3})", true, "Registering", 0},
      {R"({"accountId": 3, "state": 5, "statusCode": 401})", true, "Registration failed", 401},
      {R"({"accountId": 3, "state": 5, "statusCode": 0})", true, "Registration failed", 0},
      {R"({"accountId": 3, "state": 5, "statusCode": 401})", false, "Disabled", 0},
      {R"({"accountId": 3, "state": 4})", false, "Disabled", 0},
      {"not json", true, "Status unavailable", 0},
      {R"({"accountId": "3", "state": 4})", true, "Status unavailable", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.registration) + (c.enabled ? "" : " disabled"));
    // The snapshot has to carry the same on/off state as the page argument, because the first read
    // overwrites enabled_ with the stored value.
    const std::string account = c.enabled ? kDesk
                                          : R"({"id": 3, "name": "Desk", "username": "300", "domain": "pbx.example", "enabled": false, "active": true})";
    DetailsFixture d(c.registration, snapshot_with(account));
    auto& page = d.open(desk(c.enabled));
    // A second request goes out only after the first load has ended, so by now one reply has been
    // handled. The label alone wouldn't prove that: "Status unavailable" also shows before any
    // reply.
    ASSERT_TRUE(d.f.wait_calls("accountRegistrationStatus", 2));
    ASSERT_TRUE(wait_for([&] { return page.status_label() == c.label; }));
    EXPECT_EQ(page.status_code(), c.code);
  }
}

// The native message appears only when it has text; an empty one and a missing method both give
// the general sentence.
TEST(SipAccountDetails, SwitchingOffSendsTheIdAndFlagAndAFailureShowsTheNativeMessage) {
  struct Case {
    MethodReply reply;
    const char* snack;  // null: it worked
  } const cases[] = {
      {MethodReply::success(), nullptr},
      {MethodReply::error("account_change_pending", "An account update is finishing. Please try again."),
       "An account update is finishing. Please try again."},
      {MethodReply::error("account_change_failed", ""), "Unable to update this SIP account."},
      {MethodReply::not_implemented(), "Unable to update this SIP account."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.snack ? c.snack : "success");
    DetailsFixture d;
    d.f.channel.table().set_reply("setSipAccountEnabled", c.reply);
    auto& page = d.open();
    ASSERT_TRUE(page.show_enabled_switch());
    // On success the page reads the snapshot again, so the stored account must already be off, or
    // the reread would switch it back on.
    if (!c.snack) {
      d.f.set_snapshot(snapshot_with(
          R"({"id": 3, "name": "Desk", "username": "300", "domain": "pbx.example", "enabled": false, "active": true})"));
    }
    page.setEnabled(false);
    EXPECT_TRUE(page.busy());
    page.setEnabled(true);  // ignored while the first change runs
    // busy() covers the change and the reread after it, because the reply's callback starts the
    // read before it returns. The checks below therefore see the reread state.
    ASSERT_TRUE(wait_for([&] { return !page.busy(); }));
    const auto sent = d.sent("setSipAccountEnabled");
    // A single call shows that the second setEnabled() was dropped and not queued.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].dump(), R"({"id":3,"enabled":false})");
    if (c.snack) {
      ASSERT_TRUE(d.f.messenger.showing());
      EXPECT_EQ(d.f.messenger.text().toStdString(), c.snack);
      // The stored state shows again.
      EXPECT_TRUE(page.account_enabled());
      EXPECT_EQ(page.status_label(), "Registered");
    } else {
      EXPECT_FALSE(d.f.messenger.showing());
      EXPECT_FALSE(page.account_enabled());
      EXPECT_EQ(page.status_label(), "Disabled");
    }
  }
}

// Nothing may reach the channel before the dialog is answered with yes.
TEST(SipAccountDetails, DeleteAsksFirstAndClosesWithTrue) {
  DetailsFixture d;
  auto& page = d.open();
  // "Cancel" changes nothing.
  page.remove();
  ASSERT_EQ(d.dialogs.size(), 1u);
  EXPECT_EQ(std::get<1>(d.dialogs[0]), "Delete account?");
  EXPECT_EQ(std::get<2>(d.dialogs[0]), "Remove Desk from this device?");
  d.f.app_pages.dialogAnswered(std::get<0>(d.dialogs[0]), false);
  settle(50);
  EXPECT_TRUE(d.sent("deleteSipAccount").empty());
  EXPECT_FALSE(page.deleting());

  d.f.channel.table().set_reply("deleteSipAccount", MethodReply::success());
  page.remove();
  ASSERT_EQ(d.dialogs.size(), 2u);
  d.f.app_pages.dialogAnswered(std::get<0>(d.dialogs[1]), true);
  // The answer sets deleting_ right away, before the channel has replied, so the controls are
  // already held back here.
  EXPECT_TRUE(page.deleting());
  EXPECT_TRUE(page.busy());
  ASSERT_TRUE(wait_for([&] { return !d.closes.empty(); }));
  ASSERT_EQ(d.sent("deleteSipAccount").size(), 1u);
  // The argument is the bare id, not a map as for setSipAccountEnabled.
  EXPECT_EQ(d.sent("deleteSipAccount")[0], 3);
  EXPECT_EQ(d.closes[0], QVariant(true));
}

// A failed delete always shows the page's own sentence, so the reply's "Busy." must not appear,
// and the page can be used again.
TEST(SipAccountDetails, AFailedDeleteKeepsThePage) {
  DetailsFixture d;
  d.f.channel.table().set_reply("deleteSipAccount", MethodReply::error("account_change_pending", "Busy."));
  auto& page = d.open();
  page.remove();
  ASSERT_EQ(d.dialogs.size(), 1u);
  d.f.app_pages.dialogAnswered(std::get<0>(d.dialogs[0]), true);
  // The snack is shown after deleting_ is cleared, so once it appears the flag can be checked
  // without another wait.
  ASSERT_TRUE(wait_for([&] { return d.f.messenger.showing(); }));
  EXPECT_EQ(d.f.messenger.text(), "Unable to delete this SIP account.");
  EXPECT_FALSE(page.deleting());
  EXPECT_TRUE(d.closes.empty());
}

// First the stored account changes under an open page, then it disappears from the snapshot.
TEST(SipAccountDetails, FollowsChangesMadeElsewhereAndKeepsTheLastValuesWhenTheAccountIsGone) {
  DetailsFixture d;
  auto& page = d.open();
  d.f.set_snapshot(snapshot_with(
      R"({"id": 3, "name": "Front desk", "username": "301", "domain": "pbx2.example", "transport": "TLS", "sipPort": 5070, "enabled": true, "active": true})"));
  ASSERT_TRUE(wait_for([&] { return page.account_name() == "Front desk" && !page.busy(); }));
  EXPECT_EQ(page.title(), "Front desk");
  EXPECT_EQ(page.username(), "301");
  // The new domain gets the port from the same snapshot: pbx2.example with 5070.
  EXPECT_EQ(page.domain(), "pbx2.example:5070");
  EXPECT_EQ(page.transport(), "TLS");

  // Counted before the change, so that the wait below needs a newer read and can't pass on an
  // earlier one.
  const size_t reads = d.f.channel.table().count("uiSnapshot");
  // The other account is off, so the page still showing "on" proves that it matches by id and
  // doesn't take whichever account it finds.
  d.f.set_snapshot(snapshot_with(R"({"id": 9, "name": "Other", "username": "900", "domain": "x.example", "enabled": false, "active": false})"));
  ASSERT_TRUE(wait_for([&] { return d.f.channel.table().count("uiSnapshot") > reads && !page.busy(); }));
  settle(30);
  EXPECT_EQ(page.title(), "Front desk");
  EXPECT_EQ(page.account_name(), "Front desk");
  EXPECT_EQ(page.domain(), "pbx2.example:5070");
  EXPECT_TRUE(page.account_enabled());
}

// Neither call disposes the page, so the second is accepted too and two results arrive, both
// invalid QVariants.
TEST(SipAccountDetails, SaveAndCancelCloseWithoutAValueAndAdvancedOpensItsPage) {
  DetailsFixture d;
  auto& page = d.open();
  page.save();
  page.cancel();
  ASSERT_EQ(d.closes.size(), 2u);
  EXPECT_FALSE(d.closes[0].isValid());
  EXPECT_FALSE(d.closes[1].isValid());
  EXPECT_TRUE(d.sent("saveSipAccount").empty());
  page.openAdvanced();
  // The account id must travel with the route, since it tells the pushed page which account to
  // open.
  const auto* pushed = d.f.detail_view->last("/advanced-sip");
  ASSERT_NE(pushed, nullptr);
  EXPECT_EQ(pushed->properties.value("qml").toString(), "qrc:/qt/qml/Quillon/Shell/AdvancedSipScreen.qml");
  EXPECT_EQ(pushed->properties.value("accountId").toLongLong(), 3);
}

}  // namespace
}  // namespace quillon::ui
