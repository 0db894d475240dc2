// The recipient picker of a new SMS or IM conversation.

#include "ui/messaging/sip/message_recipient_screen_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "ui/platform/device_contact_names.h"
#include "ui/testing/scripted_channel.h"

namespace quillon::ui {
namespace {

using nlohmann::json;
using testing::wait_for;
using uikit::MethodReply;
using uikit::Value;

// The scripted native side together with the repository and the picker state built on it. The
// handlers read accounts, snapshot and xmpp under the mutex, so a test that swaps one of them
// after construction has to hold it too.
struct Picker {
  std::mutex mutex;
  json accounts;
  json snapshot = json::object();
  json xmpp = {{"xmppEnabled", false}};
  testing::ScriptedChannel channel;
  DeviceContactNames names;
  std::unique_ptr<NativeUiSnapshotRepository> repository;
  std::unique_ptr<MessageRecipientScreenState> state;
  std::vector<QVariantMap> chosen;

  // Stores the replies before the handlers are set and returns once the first load is over, so a
  // test body can read tab, lines and rows at once.
  Picker(json accounts_reply, const char* contacts, const char* kind, json snap = json::object()) {
    accounts = std::move(accounts_reply);
    snapshot = std::move(snap);
    // The operation sits inside the JSON argument: messagingAccounts gets the accounts reply, and
    // whatever else is asked on this method gets the SIP snapshot.
    channel.table().set_handler("sipSimple", [this](const uikit::MethodCall& call, std::unique_ptr<uikit::MethodResult> r) {
      std::lock_guard lock(mutex);
      const json c = json::parse(call.arguments.as_string());
      if (c["op"] == "messagingAccounts") return r->success(Value(accounts.dump()));
      r->success(Value(snapshot.dump()));
    });
    channel.table().set_handler("xmpp", [this](const uikit::MethodCall&, std::unique_ptr<uikit::MethodResult> r) {
      std::lock_guard lock(mutex);
      r->success(Value(xmpp.dump()));
    });
    // The account lists are empty here, so the SMS lines a test sees can only come from the
    // messagingAccounts reply.
    channel.table().set_reply("uiSnapshot", MethodReply::success(Value(
        json{{"accounts", json::array()}, {"hostedProfiles", json::array()}, {"contacts", json::parse(contacts)}}.dump())));
    repository = std::make_unique<NativeUiSnapshotRepository>(channel.startup(), names);
    state = std::make_unique<MessageRecipientScreenState>(channel.startup(), *repository, kind);
    // Records the choices in the order they are emitted, which lets tests index them and check
    // that a refused one added nothing.
    QObject::connect(state.get(), &MessageRecipientScreenState::chosen, [this](const QVariantMap& r) { chosen.push_back(r); });
    // EXPECT and not ASSERT, because a fatal gtest assertion returns from the function and can't
    // be used in a constructor. After a timeout the test body still runs.
    EXPECT_TRUE(wait_for([&] { return !state->loading(); }));
  }
  ~Picker() {
    // The state keeps references to the repository and the channel, so it goes first, then the
    // repository, and the channel closes when neither is left to use it.
    state.reset();
    repository.reset();
    channel.close();
  }
};

constexpr char kLines[] = R"({"selectedProfileId":7,"accounts":[{"profileId":7,"name":"Office","smsEnabled":true},
  {"profileId":8,"name":"","username":" 2002 ","smsEnabled":true},{"profileId":9,"name":"IM only"}]})";

// Zed's five details shrink to one row: the repeated number counts once, while "12*3", "-123" and
// the type 1 entry are dropped. "ann" comes before "Zed" although lower case sorts after upper
// case in ASCII, so the order ignores case.
TEST(MessageRecipientScreen, SmsCandidatesAndChoices) {
  Picker p(json::parse(kLines), R"([
    {"id":1,"firstName":"Zed","details":[{"value":"+1 (555) 010.0","type":0},{"value":"+1 (555) 010.0","type":0},
                                          {"value":"12*3","type":0},{"value":"-123","type":0},{"value":"z@x","type":1}]},
    {"id":2,"firstName":"ann","number":"+44 20-7946 0000"},
    {"id":3,"firstName":"Bud","number":"301","presenceEnabled":true}])",
           "SMS");
  EXPECT_EQ(p.state->tab(), "SMS");
  EXPECT_EQ(p.state->error(), "");
  EXPECT_EQ(p.state->selectedLine().toLongLong(), 7);
  ASSERT_EQ(p.state->lines().size(), 2);
  EXPECT_EQ(p.state->lines()[1].toMap()["label"].toString(), "2002");
  // The field shows the chosen line by its place and label.
  EXPECT_EQ(p.state->selectedLineIndex(), 0);
  EXPECT_EQ(p.state->selectedLineLabel(), "Office");
  p.state->selectLine(8);
  EXPECT_EQ(p.state->selectedLineIndex(), 1);
  EXPECT_EQ(p.state->selectedLineLabel(), "2002");
  p.state->selectLine(7);
  const auto rows = p.state->rows();
  ASSERT_EQ(rows.size(), 2);  // the buddy and the bad numbers are not offered
  // Rows keep the number as the contact has it; the punctuation goes only when the row is chosen.
  EXPECT_EQ(rows[0].toMap()["number"].toString(), "+44 20-7946 0000");
  EXPECT_EQ(rows[1].toMap()["number"].toString(), "+1 (555) 010.0");
  // The query is trimmed and matched without regard to case, so " ZED " still finds Zed.
  p.state->setQuery(" ZED ");
  ASSERT_EQ(p.state->rows().size(), 1);
  p.state->chooseSms(p.state->rows()[0].toMap()["key"].toString());
  // An SMS choice is confirmed by a reply from the native side, so the signal has to be waited
  // for. "+1 (555) 010.0" arrives as "+15550100": the plus stays, and spaces, brackets and the dot
  // go.
  ASSERT_TRUE(wait_for([&] { return !p.chosen.empty(); }));
  EXPECT_EQ(p.chosen[0], (QVariantMap{{"address", "+15550100"}, {"name", "Zed"}, {"profileId", 7}, {"xmpp", false},
                                      {"lineLabel", "Office"}}));

  // A malformed number is refused inside the call, so the error can be read without waiting.
  p.state->submitNumber("abc");
  EXPECT_EQ(p.state->numberError(), "Enter a phone number");
  // Only the last character is wrong, so all 32000 digits have to be read before the text can be
  // refused.
  p.state->submitNumber(QString(32000, '5') + "x");  // read without recursing per character
  EXPECT_EQ(p.state->numberError(), "Enter a phone number");
  p.state->numberEdited();
  EXPECT_EQ(p.state->numberError(), "");
  // The dot and the trailing space go, giving "5550100". No contact stands behind a typed number,
  // so the address serves as the name as well.
  p.state->submitNumber("555.0100 ");
  ASSERT_TRUE(wait_for([&] { return p.chosen.size() == 2; }));
  EXPECT_EQ(p.chosen[1]["address"].toString(), "5550100");
  EXPECT_EQ(p.chosen[1]["name"].toString(), "5550100");

  // The line goes away before the choice is confirmed.
  {
    std::lock_guard lock(p.mutex);
    // The account is still listed, but with smsEnabled false it no longer counts as a line.
    p.accounts = json::parse(R"({"accounts":[{"profileId":7,"smsEnabled":false}]})");
  }
  p.state->submitNumber("5550100");
  // Both conditions are needed: busy alone could be read as false before the outcome is known, and
  // the error is what tells a refusal from a success.
  ASSERT_TRUE(wait_for([&] { return !p.state->busy() && p.state->error() != ""; }));
  EXPECT_EQ(p.state->error(), "The selected SMS line is no longer available.");
  // The lost line is deselected too, and the count of two below shows that the number was not
  // handed on.
  EXPECT_FALSE(p.state->selectedLine().isValid());
  EXPECT_EQ(p.chosen.size(), 2u);
}

TEST(MessageRecipientScreen, DeviceContactsJoinTheSmsRowsAndARefusalAsksForThem) {
  Picker p(json::parse(kLines), R"([{"id":2,"firstName":"ann","number":"+44 20 7946 0000"}])", "SMS");
  // No device contacts here (the native program has none): nothing to ask for.
  EXPECT_FALSE(p.state->askContacts());
  ASSERT_EQ(p.state->rows().size(), 1);

  // A permission the platform does not know ends the action without a reload.
  std::atomic<int> asked{0};
  // From here on the device refuses its contacts. The counter is atomic because handler and test
  // body may run on different threads.
  p.channel.table().set_handler("deviceContacts", [&](const uikit::MethodCall&, std::unique_ptr<uikit::MethodResult> r) {
    ++asked;
    r->error("permission_denied", std::string("Contacts access denied"));
  });
  std::atomic<int> requests{0};
  p.channel.table().set_handler("requestPermission", [&](const uikit::MethodCall&, std::unique_ptr<uikit::MethodResult> r) {
    // The first request fails with an unknown permission, and the later ones are granted.
    if (requests++ == 0) return r->error("invalid_permission", std::string("Unsupported permission"));
    r->success(Value(uikit::ValueMap{{"status", "granted"}}));
  });
  // The first call meets the failing request and the second the granted one. Only the second
  // reloads the contacts, hence asked is 1, and the refusal met by that reload is what turns
  // askContacts on.
  p.state->allowContacts();
  p.state->allowContacts();
  ASSERT_TRUE(wait_for([&] { return p.state->askContacts(); }));
  EXPECT_EQ(asked.load(), 1);
  // A refusal is offered as a question to the user and not reported as an error.
  EXPECT_EQ(p.state->error(), "");

  using List = Value::List;
  // Two shapes of a device contact: Bea has a text id and a list of details, of which only the
  // type 0 one is a phone number; dan has an integer id and a plain number.
  const uikit::ValueMap bea{{"id", "dev-1"},
                            {"firstName", "Bea"},
                            {"lastName", "Cole"},
                            {"details", Value(List{Value(uikit::ValueMap{{"label", "mobile"}, {"value", " +1 555 0101 "},
                                                                          {"type", int64_t{0}}}),
                                                   Value(uikit::ValueMap{{"value", "bea@x"}, {"type", int64_t{1}}})})}};
  const uikit::ValueMap dan{{"id", int64_t{9}}, {"firstName", "dan"}, {"number", "+1 555-0102"}};
  // Replaces the refusing handler. The "junk" entry is no map and is passed over, so ann, Bea and
  // dan make the three rows awaited below.
  p.channel.table().set_reply(
      "deviceContacts",
      MethodReply::success(Value(uikit::ValueMap{{"status", "granted"}, {"contacts", Value(List{Value(bea), Value(dan), "junk"})}})));
  p.state->allowContacts();
  ASSERT_TRUE(wait_for([&] { return p.state->rows().size() == 3; }));
  EXPECT_FALSE(p.state->askContacts());
  // Device contacts are merged with the local one in a single order that ignores case: ann, Bea
  // Cole, dan. Bea's number has lost its outer spaces but keeps the inner ones.
  const auto rows = p.state->rows();
  EXPECT_EQ(rows[0].toMap()["name"].toString(), "ann");
  EXPECT_EQ(rows[1].toMap()["name"].toString(), "Bea Cole");
  EXPECT_EQ(rows[1].toMap()["number"].toString(), "+1 555 0101");
  EXPECT_EQ(rows[2].toMap()["number"].toString(), "+1 555-0102");
  p.state->chooseSms(rows[1].toMap()["key"].toString());
  ASSERT_TRUE(wait_for([&] { return !p.chosen.empty(); }));
  EXPECT_EQ(p.chosen[0]["address"].toString(), "+15550101");
  EXPECT_EQ(p.chosen[0]["name"].toString(), "Bea Cole");
}

// With a line but no selection the SMS tab is there; with no line at all there is no tab. Both ask
// for a line and refuse a number.
TEST(MessageRecipientScreen, LinesWithoutASelection) {
  struct Case {
    const char* accounts;
    const char* tab;
  } cases[] = {
      {R"({"selectedProfileId":null,"accounts":[{"profileId":7,"smsEnabled":true}]})", "SMS"},
      {R"({"selectedProfileId":null,"accounts":[]})", ""},
  };
  for (const auto& c : cases) {
    // The SIP snapshot names profile 7, which must not count as a selected SMS line.
    Picker p(json::parse(c.accounts), "[]", "SMS", {{"profileId", 7}});
    EXPECT_EQ(p.state->tab(), c.tab);
    EXPECT_EQ(p.state->error(), "Choose a line to send SMS.");
    EXPECT_FALSE(p.state->selectedLine().isValid());
    p.state->submitNumber("5550100");
    // Read straight after the call: without a line the submission never starts.
    EXPECT_FALSE(p.state->busy());
  }
}

// The second buddy has no name, so its title falls back to the address, while the name handed on
// with the choice stays empty.
TEST(MessageRecipientScreen, Buddies) {
  Picker p(json::parse(R"({"accounts":[{"profileId":3,"name":"Desk","presenceEnabled":true}]})"), "[]", "IM",
           json::parse(R"({"enabled":true,"presenceEnabled":true,"contacts":[{"id":5,"presence":1,"name":"Ann","address":"sip:ann@x","imageHex":"89504e47"},
             {"id":6,"presence":1,"address":"sip:bob@x"}]})"));
  EXPECT_EQ(p.state->tab(), "IM");
  const auto rows = p.state->rows();
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[1].toMap()["title"].toString(), "sip:bob@x");
  // The buddy's image, for its avatar; none without one.
  EXPECT_EQ(rows[0].toMap()["photo"].toString(), "data:image/png;base64,iVBORw==");
  EXPECT_EQ(rows[1].toMap()["photo"].toString(), "");
  p.state->chooseBuddy(rows[1].toMap()["key"].toString());
  // No wait here: unlike an SMS choice, a buddy is announced within the call itself.
  ASSERT_EQ(p.chosen.size(), 1u);
  EXPECT_EQ(p.chosen[0]["address"].toString(), "sip:bob@x");
  EXPECT_EQ(p.chosen[0]["name"].toString(), "");
  // The snapshot of this test names no profile, so 3 comes from the accounts reply.
  EXPECT_EQ(p.chosen[0]["profileId"].toLongLong(), 3);
  EXPECT_EQ(p.chosen[0]["xmpp"].toBool(), false);
}

// A choice names its row: one that moved in the list picks its own party,
// one no longer shown picks nobody.
TEST(MessageRecipientScreen, AChoiceFollowsItsRowAndAGoneRowChoosesNobody) {
  // The same steps run for an SMS list and a buddy list, because both must choose by key and not
  // by position.
  struct Case {
    const char* kind;
    json accounts;
    const char* contacts;
    json buddies;
    const char* query;  // moves the second row first and hides the first
    QString chosen;
  } const cases[] = {
      {"SMS", json::parse(kLines), R"([{"id":1,"firstName":"Ann","number":"301"},{"id":2,"firstName":"Bea","number":"302"}])",
       json::object(), "bea", "302"},
      {"IM", json::parse(R"({"accounts":[{"profileId":3,"name":"Desk","presenceEnabled":true}]})"), "[]",
       json::parse(R"({"enabled":true,"presenceEnabled":true,"contacts":[{"id":5,"presence":1,"name":"Ann","address":"sip:ann@x"},
         {"id":6,"presence":1,"name":"Bea","address":"sip:bea@x"}]})"),
       "bea", "sip:bea@x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    Picker p(c.accounts, c.contacts, c.kind, c.buddies);
    auto choose = [&](const QString& key) {
      if (p.state->tab() == "SMS") p.state->chooseSms(key);
      else p.state->chooseBuddy(key);
    };
    const QVariantList before = p.state->rows();
    ASSERT_EQ(before.size(), 2);
    // Keys are taken before the list is filtered, as a view would hold them when a tap crosses
    // with an update.
    const QString first = before[0].toMap()["key"].toString(), second = before[1].toMap()["key"].toString();
    p.state->setQuery(c.query);
    ASSERT_EQ(p.state->rows().size(), 1);
    EXPECT_EQ(p.state->rowModel()->keyAt(0), second);
    // The hidden row is tried first: had it picked anyone, that party would be the first choice,
    // and the count or the address below would fail.
    choose(first);
    choose(second);
    ASSERT_TRUE(wait_for([&] { return !p.chosen.empty() && !p.state->busy(); }));
    ASSERT_EQ(p.chosen.size(), 1u);
    EXPECT_EQ(p.chosen[0]["address"].toString(), c.chosen);
  }
}

}  // namespace
}  // namespace quillon::ui
