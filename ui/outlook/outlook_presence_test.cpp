#include "ui/outlook/outlook_presence.h"

#include <gtest/gtest.h>

#include <mutex>

#include "ui/outlook/outlook_message.h"
#include "ui/xmpp/xmpp_service.h"
#include "ui/platform/device_contact_names.h"
#include "ui/testing/scripted_channel.h"

namespace quillon::ui {
namespace {

using testing::wait_for;
using uikit::MethodReply;
using uikit::Value;
using JsonValue = nlohmann::json;

SessionProfile account(bool enabled = true) {
  SessionProfile a;
  // Row id and profile id differ, as they do for a stored account: the
  // messaging snapshot and hosted profiles name the profile id.
  a.id = 4;
  a.profile_id = 40;
  a.name = "Desk";
  a.username = "100";
  a.domain = "pbx.example";
  a.enabled = enabled;
  a.active = true;
  return a;
}

ContactSummary contact(int64_t id, const std::string& first, const std::string& number,
                       std::vector<ContactDetail> details = {}) {
  ContactSummary c;
  c.id = id;
  c.first_name = first;
  c.number = number;
  c.details = std::move(details);
  return c;
}

ContactDetail detail(int64_t type, const std::string& value) {
  ContactDetail d;
  d.type = type;
  d.value = value;
  return d;
}

TeamMember member(const std::string& ext, const std::string& name, const std::string& email, bool connected,
                  const std::string& availability) {
  TeamMember m;
  m.extension_id = "x" + ext;
  m.extension = ext;
  m.display_name = name;
  m.email = email;
  m.connected = connected;
  m.availability = availability;
  return m;
}

HostedProfileSummary hosted(bool team_chat = true) {
  HostedProfileSummary h;
  h.active = true;
  h.extension_id = "x100";
  h.extension = "100";
  h.team_chat = team_chat;
  h.sip_profile_id = 40;
  return h;
}

CallSession held_call() {
  CallSession c;
  c.callId = "c1";
  c.phase = CallPhase::kHeld;
  return c;
}

TEST(OfficeTextTest, AvailabilityAndPhoneLinks) {
  const std::pair<const char*, int> availability[] = {
      {" Do Not Disturb ", 9500}, {"idle", 3500}, {"ON_CALL", 6500}, {"brb", 15500},
      {"closed", 18500},          {"lunch", 0},   {"", 0}};
  for (const auto& [text, want] : availability) EXPECT_EQ(officeAvailability(text), want) << text;
  const std::pair<const char*, std::optional<std::string>> links[] = {
      {"201", "tel:201"},
      {" +1 (555) 010-2000 ", "tel:+15550102000"},
      {"5550100,22", "tel:5550100;ext=22"},
      {"sip:bob@pbx.example;transport=tcp", "sip:bob@pbx.example;transport=tcp"},
      {"sip:bob@pbx.example;maddr=x", std::nullopt},
      {"201 (front desk)", std::nullopt},
      {"SIPS:bob@pbx.example", "sips:bob@pbx.example"},
      {"callto:300", "tel:300"},
      {"   ", std::nullopt},
  };
  for (const auto& [text, want] : links) EXPECT_EQ(dialUri(text), want) << text;
}

TEST(OfficeTextTest, TheSnapshotFollowsRegistrationCallsAndPresence) {
  struct Case {
    const char* name;
    OfficeInputs in;
    JsonValue want_self;  // the keys checked of `self`
    bool empty = false;
  };
  OfficeInputs base;
  base.account = account();
  Case cases[] = {
      {"no account", OfficeInputs{}, {}, true},
      {"a disabled account", [] { OfficeInputs i; i.account = account(false); return i; }(), {}, true},
      {"not registered", base, {{"availability", 18500}, {"message", ""}, {"activity", ""}}},
      {"registered, nothing else", [&] { auto i = base; i.registered = true; return i; }(),
       {{"availability", 3500}, {"message", ""}}},
      {"registered with a held call", [&] { auto i = base; i.registered = true; i.calls = {held_call()}; return i; }(),
       {{"availability", 6500}, {"activity", "On the phone"}}},
      {"SIP presence away",
       [&] {
         auto i = base;
         i.registered = true;
         i.sip = {{"profileId", 40}, {"enabled", true}, {"presenceEnabled", true}, {"presenceState", 2}};
         return i;
       }(),
       {{"availability", 15500}, {"message", "self"}}},
      {"a hosted member that is not connected",
       [&] {
         auto i = base;
         i.registered = true;
         i.hosted = hosted();
         i.self_member = member("100", "Me", "", false, "available");
         return i;
       }(),
       {{"availability", 18500}, {"message", "self"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = officeSnapshot(c.in);
    if (c.empty) {
      EXPECT_EQ(out.dump(), "{}");
      continue;
    }
    EXPECT_EQ(out["version"], 1);
    EXPECT_EQ(out["registered"], c.in.registered);
    EXPECT_EQ(out["self"]["uri"], "sip:100@pbx.example");
    EXPECT_EQ(out["self"]["name"], "Desk");
    EXPECT_EQ(out["self"]["phone"], "tel:100");
    for (auto it = c.want_self.begin(); it != c.want_self.end(); ++it) {
      EXPECT_EQ(JsonValue::parse(out["self"][it.key()].dump()), it.value()) << it.key();
    }
  }
  // Keys in their published order.
  EXPECT_EQ(officeSnapshot(base).dump(),
            R"({"version":1,"registered":false,"videoEnabled":false,"self":{"uri":"sip:100@pbx.example",)"
            R"("name":"Desk","phone":"tel:100","aliases":["sip:100@pbx.example"],"message":"","availability":18500,)"
            R"("activity":""},"contacts":[]})");
}

TEST(OfficeTextTest, ContactsAndMembers) {
  OfficeInputs in;
  in.account = account();
  in.registered = true;
  in.video = true;
  in.hosted = hosted();
  in.members = {member("201", "Bob", " Bob@Example.com ", true, ""), member("202", "", "", true, "busy"),
                member("203", "Cy", "", false, "available")};
  in.contacts = {contact(1, "Bob", "201", {detail(1, "bob@example.com"), detail(1, "Bob@Other.com"), detail(1, "no-at")}),
                 contact(2, "Dee", "", {detail(1, "x@y"), detail(0, "+49 30 1234")})};
  const auto out = officeSnapshot(in);
  EXPECT_EQ(out["videoEnabled"], true);
  const auto& list = out["contacts"];
  ASSERT_EQ(list.size(), 5u);
  // Bob's e-mail belongs to the member with the same phone link.
  EXPECT_EQ(list[0]["aliases"].dump(), R"(["tel:201","bob@other.com"])");
  EXPECT_EQ(list[0]["uri"], "contact:1");
  EXPECT_EQ(list[0]["message"], "");  // a contact reference is not a hosted target
  EXPECT_EQ(list[0]["availability"], 0);
  EXPECT_EQ(list[1]["phone"], "tel:+49301234");
  EXPECT_EQ(list[1]["aliases"].dump(), R"(["tel:+49301234","x@y"])");
  EXPECT_EQ(list[2].dump(), R"({"uri":"hosted:x201","name":"Bob","phone":"tel:201","aliases":["bob@example.com"],)"
                            R"("message":"hosted:x201","availability":3500,"activity":""})");
  EXPECT_EQ(list[3]["name"], "202");
  EXPECT_EQ(list[3]["availability"], 6500);
  EXPECT_EQ(list[4]["availability"], 18500);
  in.registered = false;
  const auto off = officeSnapshot(in);
  EXPECT_EQ(off["videoEnabled"], false);
  EXPECT_EQ(off["contacts"][2]["availability"], 0);
  EXPECT_EQ(off["contacts"][2]["message"], "");
}

TEST(OfficeTextTest, SipAndXmppContacts) {
  OfficeInputs in;
  in.account = account();
  in.registered = true;
  in.contacts = {contact(1, "Ann", "301"), contact(2, "Ben", "302"), contact(3, "Cat", "303")};
  in.sip = {{"profileId", 40},     {"enabled", true}, {"presenceEnabled", true}, {"blfEnabled", true},
            {"presenceState", 1},
            {"contacts", JsonValue::array({JsonValue{{"id", 1}, {"presence", 1}, {"presenceState", "Busy"},
                                           {"messagePeer", "sip:301@pbx"}},
                                      JsonValue{{"id", 2}, {"presence", 0}, {"blf", 1}, {"favorite", 1},
                                           {"blfState", "ringing"}, {"xmppJid", "ben@chat"}},
                                      JsonValue{{"id", 3}, {"presence", 0}, {"xmppJid", "cat@chat"}}})}};
  in.xmpp = {{"xmppEnabled", true},
             {"accounts", JsonValue::array({JsonValue{{"id", 9}, {"jid", "me@chat"}, {"enabled", 1}, {"state", "Connected"}}})},
             {"roster", JsonValue::array({JsonValue{{"profileId", 9}, {"jid", "cat@chat"}, {"show", 1}, {"subscription", 3}},
                                     JsonValue{{"profileId", 9}, {"jid", "ben@chat"}, {"show", 0}, {"subscription", 3}}})}};
  const auto out = officeSnapshot(in);
  const auto& list = out["contacts"];
  EXPECT_EQ(list[0]["availability"], 6500);  // SIP presence
  EXPECT_EQ(list[0]["message"], "contact:1");
  EXPECT_EQ(list[1]["availability"], 6500);  // busy lamp
  EXPECT_EQ(list[1]["message"], "contact:2");
  EXPECT_EQ(list[2]["availability"], 15500);  // XMPP away
  EXPECT_EQ(out["self"]["availability"], 3500);
  EXPECT_EQ(out["self"]["message"], "self");

  const auto sip_target = outlookMessageTarget(*in.account, in.contacts, std::nullopt, {}, in.sip, "contact:1", in.xmpp);
  ASSERT_TRUE(sip_target);
  EXPECT_EQ(*sip_target, (OutlookMessageTarget{OutlookMessageKind::sip, "sip:301@pbx", "Ann", 40}));
  EXPECT_EQ(outlookMessageTarget(*in.account, in.contacts, std::nullopt, {}, in.sip, "contact:3", in.xmpp),
            (OutlookMessageTarget{OutlookMessageKind::xmpp, "cat@chat", "Cat", 9}));
  EXPECT_FALSE(outlookMessageTarget(account(false), in.contacts, std::nullopt, {}, in.sip, "contact:1", in.xmpp));
  EXPECT_FALSE(outlookMessageTarget(*in.account, in.contacts, hosted(), {}, in.sip, "contact:1", in.xmpp));
  auto twice = in.contacts;
  twice.push_back(contact(1, "Ann", "301"));
  EXPECT_FALSE(outlookMessageTarget(*in.account, twice, std::nullopt, {}, in.sip, "contact:1", in.xmpp));
  // A second configured account with the same buddy makes the target ambiguous.
  auto two = in.xmpp;
  two["accounts"].push_back(JsonValue{{"id", 10}, {"jid", "me2@chat"}, {"enabled", 1}});
  two["roster"].push_back(JsonValue{{"profileId", 10}, {"jid", "cat@chat"}});
  EXPECT_FALSE(outlookMessageTarget(*in.account, in.contacts, std::nullopt, {}, in.sip, "contact:3", two));
  const auto members = std::vector<TeamMember>{member("201", "", "", true, "")};
  EXPECT_EQ(outlookMessageTarget(*in.account, {}, hosted(), members, {}, "hosted:x201", {}),
            (OutlookMessageTarget{OutlookMessageKind::hosted, "x201", "201", 40}));
  EXPECT_FALSE(outlookMessageTarget(*in.account, {}, hosted(false), members, {}, "hosted:x201", {}));
}

TEST(OfficeTextTest, ConfiguredXmppAccounts) {
  EXPECT_TRUE(XmppService::configuredAccount({{"jid", "me"}, {"domain", "chat"}, {"enabled", 1}}));
  EXPECT_FALSE(XmppService::configuredAccount({{"jid", "me@chat"}, {"enabled", 1}, {"hasPassword", 0}}));
  EXPECT_FALSE(XmppService::configuredAccount({{"jid", "me@chat"}, {"enabled", 1}, {"hasPassword", false}}));
  EXPECT_FALSE(XmppService::configuredAccount({{"jid", "m e@chat"}, {"enabled", 1}}));
  EXPECT_FALSE(XmppService::configuredAccount({{"jid", "me@chat/x"}, {"enabled", 1}}));
  EXPECT_FALSE(XmppService::configuredAccount({{"jid", "me@chat"}, {"enabled", 0}}));
}

constexpr char kSnapshot[] =
    R"({"accounts": [{"id": 4, "name": "Desk", "username": "100", "domain": "pbx.example", "enabled": true,
        "active": true}], "hostedProfiles": [], "contacts": [{"id": 1, "firstName": "Ann", "number": "301"}]})";
constexpr char kOtherAccount[] =
    R"({"accounts": [{"id": 5, "name": "Home", "username": "200", "domain": "pbx.example", "enabled": true,
        "active": true}], "hostedProfiles": []})";

struct PublisherFixture : ::testing::Test {
  testing::ScriptedChannel channel;
  uikit::UiChannel outlook{*channel.ui, uikit::kOutlookChannel};
  DeviceContactNames names;
  NativeUiSnapshotRepository snapshots{channel.startup(), names};
  NativeCallGateway calls{channel.startup()};
  std::unique_ptr<OutlookPresencePublisher> publisher;
  std::mutex mutex;
  std::vector<std::string> published;

  uikit::testing::ReplyTable& office() { return channel.native->table(uikit::kOutlookChannel); }

  PublisherFixture() {
    office().set_reply("isEnabled", MethodReply::success(Value(true)));
    office().set_reply("clear", MethodReply::success());
    office().set_handler("publish", [this](const uikit::MethodCall& call, std::unique_ptr<uikit::MethodResult> r) {
      std::lock_guard lock(mutex);
      published.push_back(call.arguments.as_string());
      r->success();
    });
    channel.table().set_reply("uiSnapshot", MethodReply::success(Value(kSnapshot)));
    channel.table().set_reply("callsSnapshot", MethodReply::success(Value(Value::List{})));
    channel.table().set_reply("getSipVideoEnabled", MethodReply::success(Value(true)));
    channel.table().set_reply("accountRegistrationStatus",
                              MethodReply::success(Value(R"({"accountId": 4, "state": 4, "statusCode": 200})")));
  }
  ~PublisherFixture() override {
    channel.close();
    publisher.reset();
  }

  OutlookPresencePublisher& start(std::chrono::milliseconds interval = std::chrono::hours(1)) {
    OutlookPublisherOptions options;
    options.interval = interval;
    options.messaging_limit = options.directory_limit = options.self_limit = std::chrono::minutes(5);
    publisher = std::make_unique<OutlookPresencePublisher>(
        outlook, channel.startup(), snapshots, calls,
        [this](int64_t id, Callback<bool> done) { snapshots.load_video_enabled(id, std::move(done)); },
        OutlookDirectory{[](auto done) { done(std::vector<TeamMember>()); },
                         [](auto done) { done(std::optional<TeamMember>()); }},
        options);
    publisher->start();
    return *publisher;
  }
  size_t publishes() {
    std::lock_guard lock(mutex);
    return published.size();
  }
};

TEST_F(PublisherFixture, PublishesTheOfficeTextOnceAtStart) {
  start();
  ASSERT_TRUE(wait_for([&] { return publishes() == 1 && !publisher->busy(); }));
  const JsonValue text = JsonValue::parse(published[0]);
  EXPECT_EQ(text["registered"], true);
  EXPECT_EQ(text["videoEnabled"], true);
  EXPECT_EQ(text["self"]["uri"], "sip:100@pbx.example");
  EXPECT_EQ(text["contacts"][0]["name"], "Ann");
  EXPECT_EQ(office().count("clear"), 0u);
}

TEST_F(PublisherFixture, SwitchedOffOnlyAsksEveryTick) {
  office().set_reply("isEnabled", MethodReply::success(Value(false)));
  start(std::chrono::milliseconds(20));
  ASSERT_TRUE(wait_for([&] { return office().count("isEnabled") >= 3; }));
  EXPECT_EQ(publishes(), 0u);
  EXPECT_EQ(channel.table().count("uiSnapshot"), 0u);
}

TEST_F(PublisherFixture, TicksRepublishWhileSwitchedOn) {
  start(std::chrono::milliseconds(20));
  ASSERT_TRUE(wait_for([&] { return publishes() >= 3; }));
}

TEST_F(PublisherFixture, AFailureClearsThePublishedText) {
  channel.table().set_reply("callsSnapshot", MethodReply::error("unavailable", "The SIP engine is not ready."));
  start();
  ASSERT_TRUE(wait_for([&] { return office().count("clear") == 1 && !publisher->busy(); }));
  EXPECT_EQ(publishes(), 0u);
}

TEST_F(PublisherFixture, AnAccountChangeDuringATickClearsInsteadOfPublishing) {
  // The calls answer only once the test has switched the account.
  std::mutex m;
  std::unique_ptr<uikit::MethodResult> held;
  channel.table().set_handler("callsSnapshot", [&](const uikit::MethodCall&, std::unique_ptr<uikit::MethodResult> r) {
    std::lock_guard lock(m);
    held = std::move(r);
  });
  start();
  ASSERT_TRUE(wait_for([&] {
    std::lock_guard lock(m);
    return held != nullptr;
  }));
  channel.table().set_reply("uiSnapshot", MethodReply::success(Value(kOtherAccount)));
  snapshots.invalidate();
  {
    std::lock_guard lock(m);
    held->success(Value(Value::List{}));
  }
  ASSERT_TRUE(wait_for([&] { return office().count("clear") == 1 && !publisher->busy(); }));
  EXPECT_EQ(publishes(), 0u);
}

TEST_F(PublisherFixture, DisposeClears) {
  start();
  ASSERT_TRUE(wait_for([&] { return publishes() == 1 && !publisher->busy(); }));
  publisher->dispose();
  ASSERT_TRUE(wait_for([&] { return office().count("clear") == 1; }));
}

}  // namespace
}  // namespace quillon::ui
