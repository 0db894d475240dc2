// The unified messages list over a scripted native side, with the poll on a
// clock the test moves.

#include <gtest/gtest.h>

#include "ui/desktop/desktop_list_context_menu_state.h"
#include "ui/testing/manual_timers.h"
#include "ui/xmpp/buddies/byo_test_native.h"
#include "ui/xmpp/byo_messages_screen_state.h"

namespace quillon::ui {
namespace {

using nlohmann::json;
using testing::wait_for;

// The policy offers XMPP when the snapshot holds at least one configured account, so without this
// row a snapshot would offer neither "Rooms" nor XMPP chats, even with xmppEnabled set.
const json kXmppAccount = {{"id", 1}, {"name", "Me"}, {"jid", "me@localhost"}, {"enabled", 1}, {"hasPassword", 1}};

// Builds a reply in which XMPP is on and configured. The roster holds Bob alone, which the
// mistyped-rows test counts on when it expects one roster entry.
json xmpp_snapshot(json conversations, json invitations = json::array()) {
  return {{"xmppEnabled", true},
          {"accounts", json::array({kXmppAccount})},
          {"conversations", std::move(conversations)},
          {"invitations", std::move(invitations)},
          {"roster", json::array({{{"profileId", 1}, {"jid", "bob@localhost"}, {"name", "Bob"}}})}};
}

// Dated an hour after kRoom, so Bob sorts above Lab wherever both are listed unchanged.
const json kChat = {{"id", 1},         {"name", "Bob"},      {"text", "hello"}, {"date", "2026-12-01T10:00:00Z"},
                    {"unread", 2},     {"profileId", 1},     {"jid", "bob@localhost"},
                    {"group", 0},      {"xmpp", 1},          {"sipProfileId", 0}};
// Carries xmpp 1 as kChat does; group 1 alone moves it from "IM" to "Rooms".
const json kRoom = {{"id", 2},     {"name", "Lab"},   {"text", "x"},    {"date", "2026-12-01T09:00:00Z"},
                    {"unread", 0}, {"profileId", 1},  {"jid", "lab@conference.localhost"},
                    {"group", 1},  {"xmpp", 1},       {"participants", json::array({"ann", "cy"})}, {"ownNick", "me"}};
// A legacy thread without a date.
const json kLegacy = {{"id", 3},     {"name", "Carol"}, {"text", "old"},  {"unread", 0}, {"profileId", 0},
                      {"jid", ""},   {"group", 0},      {"xmpp", 0},      {"sipProfileId", 0},
                      {"address", " SIP:carol@pbx.example "}};

// Presence and SMS are both on, so this reply offers "IM" and "SMS" even when XMPP is off.
json sip_snapshot(json conversations = json::array(), json contacts = json::array()) {
  return {{"enabled", true},       {"presenceEnabled", true}, {"smsEnabled", true}, {"profileId", 4},
          {"contacts", contacts},  {"conversations", conversations}};
}

// The peer and the uri differ on purpose: the shown name comes from the peer ("dave.ext"), while
// opening, calling and deleting must use the uri. Its date is later than those of the XMPP
// fixtures above, so it sorts first.
const json kSms = {{"profileId", 4}, {"peer", "sip:dave.ext@pbx.example"}, {"uri", "sip:DX-4471@gw.example"},
                   {"id", 5},        {"text", "sms text"},             {"date", "2026-12-02T10:00:00Z"}, {"unread", 1}};

// Holds the scripted native side, the movable clock and a record of what the screen asked its host
// to do. The state keeps pointers to the channel, the lifecycle and the messenger; it is declared
// last, so it is destroyed before them.
struct Screen {
  testing::ByoNative native;
  AppLifecycleSource lifecycle{false};
  std::shared_ptr<testing::ManualTimers> timers = std::make_shared<testing::ManualTimers>();
  bool current = true;
  struct Page {
    QString page;
    QVariantMap args;
    std::function<void(QVariant)> closed;
  };
  // Each pushed page keeps its closed callback, so a test can play the page's result later, in the
  // order it chooses.
  std::vector<Page> pages;
  std::vector<std::string> called;
  std::vector<std::string> confirms;
  bool confirm_yes = true;
  SnackBarMessenger messenger;
  std::unique_ptr<ByoMessagesScreenState> state;

  // Builds the state and waits for its first load to end. Replies must be scripted before this
  // call, or the first load will not see them.
  ByoMessagesScreenState& make() {
    ByoMessagesInputs in;
    in.channel = &native.channel.startup();
    in.lifecycle = &lifecycle;
    in.timers = timers;
    in.route_current = [this] { return current; };
    in.push = [this](const QString& page, const QVariantMap& args, std::function<void(QVariant)> closed) {
      pages.push_back({page, args, std::move(closed)});
    };
    // Answers within the call, from confirm_yes, so a test sets that flag before it runs a delete.
    // Title and message are joined with "|" to be compared in one go.
    in.confirm_deletion = [this](const std::string& title, const std::string& message, std::function<void(bool)> done) {
      confirms.push_back(title + "|" + message);
      done(confirm_yes);
    };
    in.call_peer = [this](const std::string& peer) { called.push_back(peer); };
    in.messenger = &messenger;
    state = std::make_unique<ByoMessagesScreenState>(std::move(in));
    EXPECT_TRUE(settled());
    return *state;
  }
  // Waits for the running load to end; call it after load() and before reading rows, since replies
  // arrive later.
  bool settled() { return wait_for([&] { return !state->loading(); }); }
  QString key(int row) { return state->row_model()->keyAt(row); }
  // Counts the XMPP snapshot requests, which stand for loads of the whole list: one is made per
  // load.
  size_t loads() { return native.count("xmpp", "snapshot"); }
  // The names in shown order, after filter and search, so one comparison checks both the
  // membership and the sorting.
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const json& r : state->visible()) out.push_back(r.value("name", ""));
    return out;
  }
};

TEST(ByoMessagingPolicy, FlagsFiltersAndRowClasses) {
  // Only the boolean true, the integer 1 and the text "1" count as on. 2 and "true" are off, and
  // so is 1.0, because it is stored as a floating-point number and not as an integer.
  for (const auto& [value, expected] : std::vector<std::pair<json, bool>>{
           {true, true}, {1, true}, {"1", true}, {false, false}, {0, false}, {2, false}, {"true", false},
           {json(), false}, {json::array({1}), false}, {1.0, false}}) {
    EXPECT_EQ(ByoMessagingPolicy::flag(value), expected) << value.dump();
  }
  struct Case {
    bool xmpp, im, sms;
    std::vector<std::string> filters;
  } cases[] = {
      {false, false, false, {}},
      {false, false, true, {"All", "SMS"}},
      {false, true, false, {"All", "IM"}},
      {true, false, false, {"All", "IM", "Rooms"}},
      {true, true, true, {"All", "IM", "SMS", "Rooms"}},
  };
  for (const Case& c : cases) {
    ByoMessagingPolicy p{c.xmpp, c.im, c.sms};
    EXPECT_EQ(p.filters(), c.filters) << c.xmpp << c.im << c.sms;
  }
  // An XMPP account that is not configured does not offer XMPP.
  json snapshot = {{"xmppEnabled", true}, {"accounts", json::array({{{"id", 1}, {"jid", "me@x"}, {"enabled", 0}}})}};
  EXPECT_FALSE(ByoMessagingPolicy::fromSnapshot(snapshot).offersXmpp);
  // The same snapshot with only this member changed, so the account alone decides the outcome.
  snapshot["accounts"][0]["enabled"] = 1;
  EXPECT_TRUE(ByoMessagingPolicy::fromSnapshot(snapshot).offersXmpp);
  // A null snapshot has no members, so every lookup yields null and nothing is offered.
  EXPECT_FALSE(ByoMessagingPolicy::fromSnapshot(json()).offersSms);

  // Rows and the filters that hold them. {"xmpp": 0} is SMS because the member is present,
  // although off; an empty row has neither xmpp nor sip and stays under "All". The text "true" for
  // sip is not the boolean and does not count either.
  struct Row {
    json row;
    const char* in;  // the filters holding it, of All IM SMS Rooms
  } rows[] = {
      {{{"group", 1}, {"xmpp", 1}}, "All Rooms"},
      {{{"xmpp", 1}}, "All IM"},
      {{{"sip", true}, {"im", true}}, "All IM"},
      {{{"sip", true}, {"im", false}}, "All SMS"},
      {{{"xmpp", 0}}, "All SMS"},
      {json::object(), "All"},
      {{{"sip", "true"}}, "All"},
  };
  for (const Row& r : rows) {
    // Collects the matching filters in a fixed order, separated by blanks, to compare with the
    // expected text. The empty filter is tried too and must match no row, as it would add a
    // trailing blank.
    std::string in;
    for (const char* f : {"All", "IM", "SMS", "Rooms", ""})
      if (ByoMessagingPolicy::matchesFilter(r.row, f)) in += (in.empty() ? "" : " ") + std::string(f);
    EXPECT_EQ(in, r.in) << r.row.dump();
  }
}

TEST(ByoMessagesScreen, SmsOnlyAndNothingOffered) {
  Screen s;
  s.native.set("sipSimple", "snapshot",
               {{"enabled", true}, {"presenceEnabled", false}, {"smsEnabled", true}, {"conversations", json::array({kSms})}});
  auto& state = s.make();
  // With presence off, "IM" is missing, and the menu for new entries shrinks to the SMS one as
  // well.
  EXPECT_EQ(state.filters(), QStringList({"All", "SMS"}));
  EXPECT_EQ(state.filter(), "All");
  EXPECT_TRUE(state.offers_any());
  ASSERT_EQ(state.new_entries().size(), 1);
  EXPECT_EQ(state.new_entries()[0].toMap()["label"], "New SMS");
  state.selectFilter("SMS");
  EXPECT_EQ(s.names(), std::vector<std::string>{"dave.ext"});

  // Nothing offered: no filter, no tabs, no menu and no rows, though the snapshot holds some.
  Screen n;
  // The snapshot still holds a chat while XMPP is switched off; the row must not be listed, as no
  // filter is offered to hold it.
  n.native.set("xmpp", "snapshot", {{"xmppEnabled", false}, {"conversations", json::array({kChat})}});
  n.native.set("sipSimple", "snapshot", {{"enabled", false}});
  auto& none = n.make();
  EXPECT_EQ(none.filter(), "");
  EXPECT_TRUE(none.filters().isEmpty());
  EXPECT_FALSE(none.offers_any());
  EXPECT_TRUE(none.new_entries().isEmpty());
  EXPECT_TRUE(none.rows().isEmpty());
  EXPECT_EQ(none.empty_text(), "No messages");
  // Nothing offered is not a failure: the body stays the list with its empty text.
  EXPECT_EQ(none.body(), "list");
}

TEST(ByoMessagesScreen, MergesSortsSearchesAndFallsBackFromRooms) {
  Screen s;
  // Given oldest first, so the expected order can come only from sorting.
  s.native.set("xmpp", "snapshot", xmpp_snapshot(json::array({kLegacy, kRoom, kChat})));
  // A buddy of another account whose message peer is the legacy address.
  s.native.set("sipSimple", "snapshot",
               sip_snapshot(json::array({kSms}),
                            json::array({{{"id", 9}, {"name", "Dave"}, {"presence", 0}, {"profileId", 4},
                                          {"messagePeer", "sip:dave.ext@pbx.example"}},
                                         {{"id", 10}, {"name", "Carol B"}, {"presence", 1}, {"profileId", 7},
                                          {"messagePeer", "sips:carol@pbx.example"}}})));
  auto& state = s.make();
  EXPECT_EQ(state.filters(), QStringList({"All", "IM", "SMS", "Rooms"}));
  // Newest first; the undated legacy row last. The SIP row is named from the contacts.
  EXPECT_EQ(s.names(), (std::vector<std::string>{"Dave", "Bob", "Lab", "Carol"}));
  state.selectFilter("IM");
  EXPECT_EQ(s.names(), (std::vector<std::string>{"Bob", "Carol"}));
  // Dave's contact has presence 0, so his thread stays SMS; Carol, taken as IM, must not appear
  // here too.
  state.selectFilter("SMS");
  EXPECT_EQ(s.names(), (std::vector<std::string>{"Dave"}));

  // Search: only the uri holds the text; letter case and blanks around it do not matter.
  state.selectFilter("All");
  state.setQuery("  dx-4471 ");
  EXPECT_EQ(s.names(), (std::vector<std::string>{"Dave"}));
  state.setQuery("nobody");
  // With a search text the empty list says "No results", unlike the "No messages" of a list that
  // has no search.
  EXPECT_EQ(state.empty_text(), "No results");
  // Cleared so that the old search does not empty the "Rooms" list checked next.
  state.setQuery("");

  // Rooms, then XMPP is gone: back to "All".
  state.selectFilter("Rooms");
  EXPECT_EQ(s.names(), (std::vector<std::string>{"Lab"}));
  // SIP stays on, so "All", "IM" and "SMS" remain and only "Rooms" goes, which is the filter
  // selected at this moment.
  s.native.set("xmpp", "snapshot", {{"xmppEnabled", false}, {"conversations", json::array()}});
  state.load();
  ASSERT_TRUE(s.settled());
  EXPECT_EQ(state.filter(), "All");
  EXPECT_EQ(state.filters(), QStringList({"All", "IM", "SMS"}));
}

TEST(ByoMessagesScreen, LegacyRowWithoutABuddyIsSms) {
  Screen s;
  s.native.set("xmpp", "snapshot", xmpp_snapshot(json::array({kLegacy})));
  // The matching buddy has no presence subscription.
  s.native.set("sipSimple", "snapshot",
               sip_snapshot(json::array(), json::array({{{"id", 9}, {"presence", 0}, {"messagePeer", "carol@pbx.example"}}})));
  auto& state = s.make();
  // The buddy's address does match, but presence 0 rules it out before addresses are compared. The
  // row then falls to SMS, because it carries an xmpp member that is off.
  state.selectFilter("SMS");
  EXPECT_EQ(s.names(), std::vector<std::string>{"Carol"});
  state.selectFilter("IM");
  EXPECT_TRUE(s.names().empty());
}

TEST(ByoMessagesScreen, OpensAndComposesThenReloadsWhenThePageCloses) {
  Screen s;
  s.native.set("xmpp", "snapshot", xmpp_snapshot(json::array({kChat, kLegacy})));
  s.native.set("sipSimple", "messagingAccounts",
               {{"accounts", json::array({{{"profileId", 4}, {"name", " Office "}, {"smsEnabled", true}}})}});
  // Three kinds of row, one for each page that open() can lead to; the dates fix their places at
  // 0, 1 and 2.
  s.native.set("sipSimple", "snapshot", sip_snapshot(json::array({kSms})));
  auto& state = s.make();
  ASSERT_EQ(s.names(), (std::vector<std::string>{"dave.ext", "Bob", "Carol"}));

  state.open(s.key(0));
  ASSERT_EQ(s.pages.size(), 1u);
  EXPECT_EQ(s.pages[0].page, "SipMessageScreen");
  // The uri and not the peer: a reply has to go to the address the thread is kept under.
  EXPECT_EQ(s.pages[0].args["uri"], "sip:DX-4471@gw.example");
  EXPECT_EQ(s.pages[0].args["sms"], true);
  EXPECT_EQ(s.pages[0].args["profileId"].toLongLong(), 4);
  // The account name arrives as " Office " and is passed on without its blanks.
  EXPECT_EQ(s.pages[0].args["accountLabel"], "Office");
  state.open(s.key(1));
  EXPECT_EQ(s.pages[1].page, "XmppChatScreen");
  EXPECT_EQ(s.pages[1].args["jid"], "bob@localhost");
  EXPECT_EQ(s.pages[1].args["group"], false);
  state.open(s.key(2));
  EXPECT_EQ(s.pages[2].page, "MessageDetailScreen");
  // The legacy thread has no date, so the page gets an invalid value and not some made-up time.
  EXPECT_FALSE(s.pages[2].args["date"].isValid());

  // Taken after all three pages were opened, so the difference below is due to closing one page.
  const size_t before = s.loads();
  // The page returns nothing, and the list still reloads, exactly once.
  s.pages[1].closed(QVariant());
  ASSERT_TRUE(s.settled());
  EXPECT_EQ(s.loads(), before + 1);

  // "New Room": the room entry screen.
  state.compose("room");
  EXPECT_EQ(s.pages.back().page, "XmppRoomActionScreen");

  // An SMS to a picked recipient selects "SMS" over "All".
  state.compose("sms");
  ASSERT_EQ(s.pages.back().page, "MessageRecipientScreen");
  EXPECT_EQ(s.pages.back().args["kind"], "SMS");
  // Nothing picked: nothing more.
  const size_t count = s.pages.size();
  // An empty result means the picker was left without a choice; neither the pages nor the filter
  // may change.
  s.pages.back().closed(QVariant());
  EXPECT_EQ(s.pages.size(), count);
  EXPECT_EQ(state.filter(), "All");
  state.compose("sms");
  // The picker's result drives two steps: the filter moves to the kind composed, then the
  // conversation page opens for the address. The address "555" is passed on as it was typed,
  // without a scheme.
  s.pages.back().closed(QVariantMap{{"address", "555"}, {"name", "Eve"}, {"profileId", 4}, {"xmpp", false},
                                    {"lineLabel", "Office"}});
  EXPECT_EQ(state.filter(), "SMS");
  EXPECT_EQ(s.pages.back().page, "SipMessageScreen");
  EXPECT_EQ(s.pages.back().args["uri"], "555");
  EXPECT_EQ(s.pages.back().args["sms"], true);
  // An XMPP recipient of a new IM: its chat, not a room.
  state.compose("im");
  // The xmpp member of the result picks the page; the same "im" entry leads to an XMPP chat here.
  s.pages.back().closed(QVariantMap{{"address", "kim@localhost"}, {"name", "Kim"}, {"profileId", 1}, {"xmpp", true}});
  EXPECT_EQ(state.filter(), "IM");
  EXPECT_EQ(s.pages.back().page, "XmppChatScreen");
  EXPECT_EQ(s.pages.back().args["group"], false);
}

TEST(ByoMessagesScreen, PollsOnlyWhileCurrentAndNotPaused) {
  Screen s;
  s.native.set("xmpp", "snapshot", xmpp_snapshot(json::array({kChat})));
  s.make();
  // The first load comes from building the state, not from the poll, since the clock has not moved
  // yet.
  EXPECT_EQ(s.loads(), 1u);
  // One poll interval is three seconds, so this step must bring one more load.
  s.timers->advance(std::chrono::seconds(3));
  ASSERT_TRUE(wait_for([&] { return s.loads() == 2; }));
  ASSERT_TRUE(s.settled());
  s.current = false;
  // Nine seconds are three intervals, enough for three loads if the route check were missing.
  s.timers->advance(std::chrono::seconds(9));
  s.current = true;
  // The route is current again here, so the paused lifecycle is the one thing left to hold the
  // poll back.
  s.lifecycle.set_state(AppLifecycle::kPaused);
  s.timers->advance(std::chrono::seconds(9));
  // No load is expected, so there is no event to wait for; the barrier comes before the count
  // instead.
  ASSERT_TRUE(s.native.barrier());
  EXPECT_EQ(s.loads(), 2u);
  // Back in the foreground: at once.
  s.lifecycle.set_state(AppLifecycle::kResumed);
  ASSERT_TRUE(wait_for([&] { return s.loads() == 3; }));
  ASSERT_TRUE(s.settled());
  // After dispose() no timer may be left, or the poll would go on for a closed screen.
  s.state->dispose();
  EXPECT_EQ(s.timers->live(), 0u);
}

TEST(ByoMessagesScreen, XmppFailureOnTheFirstLoad) {
  Screen s;
  s.native.set("xmpp", "snapshot", {{"error", "XMPP is down"}});
  s.native.set("sipSimple", "snapshot", sip_snapshot(json::array({kSms})));
  auto& state = s.make();
  // SIP rows did arrive, so the list stays and the XMPP error is shown along with it.
  EXPECT_EQ(state.body(), "list");
  EXPECT_EQ(state.error(), "XMPP is down");
  EXPECT_TRUE(state.has_content());
  EXPECT_EQ(s.names(), std::vector<std::string>{"dave.ext"});

  Screen e;
  e.native.set("xmpp", "snapshot", {{"error", "XMPP is down"}});
  e.native.set("sipSimple", "snapshot", sip_snapshot());
  auto& empty = e.make();
  // The same error with no rows from either side: now the error takes the whole body.
  EXPECT_EQ(empty.body(), "error");
  EXPECT_EQ(empty.error(), "XMPP is down");

  // A later failure keeps the data shown.
  Screen k;
  k.native.set("xmpp", "snapshot", xmpp_snapshot(json::array({kChat})));
  auto& kept = k.make();
  // Scripted after make(), so the first load succeeds and the second one fails.
  k.native.set("xmpp", "snapshot", {{"error", "XMPP is down"}});
  kept.load();
  ASSERT_TRUE(k.settled());
  // A failed reply must not be taken for an empty list; Bob stays and only the error text changes.
  EXPECT_EQ(k.names(), std::vector<std::string>{"Bob"});
  EXPECT_EQ(kept.error(), "XMPP is down");
}

TEST(ByoMessagesScreen, SipErrorsShowAsLines) {
  Screen s;
  s.native.set("sipSimple", "messagingAccounts",
               {{"accounts", json::array({{{"profileId", 4}, {"name", "Office"}}, {{"profileId", 5}, {"name", "Home"}}})}});
  // Answers SIP snapshots by the profile asked for, which a single set reply cannot do. Returning
  // nullopt leaves the other calls, such as messagingAccounts, to the replies set before.
  s.native.script = [](const std::string& method, const json& c) -> std::optional<std::string> {
    if (method != "sipSimple" || c.value("op", "") != "snapshot") return std::nullopt;
    return json{{"error", c.value("profileId", 0) == 4 ? "Office is off" : "Home is off"}}.dump();
  };
  auto& state = s.make();
  // One line per failed account, in account order, each led by the account's name so that two
  // failures can be told apart.
  EXPECT_EQ(state.error(), "Office: Office is off\nHome: Home is off");
}

TEST(ByoMessagesScreen, CallAndDeleteByRowKind) {
  Screen s;
  json chat_without_profile = kChat;
  // Without this member the delete command has to fall back to profile 0, as checked at the end.
  chat_without_profile.erase("profileId");
  // Moved back a month, so the chat sorts below the room and the three rows are SMS, room, chat.
  chat_without_profile["date"] = "2026-11-01T10:00:00Z";
  s.native.set("xmpp", "snapshot", xmpp_snapshot(json::array({chat_without_profile, kRoom})));
  s.native.set("sipSimple", "snapshot", sip_snapshot(json::array({kSms})));
  auto& state = s.make();
  ASSERT_EQ(s.names(), (std::vector<std::string>{"dave.ext", "Lab", "Bob"}));
  // A copy, so the indexes below keep meaning the same rows even if a delete reloads the list.
  const std::vector<json> rows = state.visible();

  auto labels = [&](const json& row) {
    std::vector<std::string> out;
    for (const auto& a : state.actions(row)) out.push_back(a.label);
    return out;
  };
  // The order matters: the steps below take action 0 as the call and action 1 as the delete.
  EXPECT_EQ(labels(rows[0]), (std::vector<std::string>{"Call", "Delete"}));
  EXPECT_EQ(labels(rows[1]), std::vector<std::string>{"Delete"});  // a room has no call
  state.actions(rows[0])[0].run([](Status) {});
  state.actions(rows[2])[0].run([](Status) {});
  // A SIP row is called by its uri and an XMPP row by its jid.
  EXPECT_EQ(s.called, (std::vector<std::string>{"sip:DX-4471@gw.example", "bob@localhost"}));

  // Cancelled: nothing sent.
  s.confirm_yes = false;
  state.actions(rows[0])[1].run([](Status) {});
  // The barrier comes first, so that a command wrongly sent would have had its chance to show up
  // in the record.
  ASSERT_TRUE(s.native.barrier());
  EXPECT_TRUE(s.native.commands("sipSimple").empty());
  s.confirm_yes = true;
  bool done = false;
  state.actions(rows[0])[1].run([&](Status) { done = true; });
  ASSERT_TRUE(wait_for([&] { return done; }));
  // The flag goes back to false this time: it is true from the delete before, so one variable
  // tells the two completions apart.
  state.actions(rows[2])[1].run([&](Status) { done = false; });
  ASSERT_TRUE(wait_for([&] { return !done; }));
  EXPECT_EQ(s.confirms[0], "Delete conversation?|This deletes the conversation history on this device.");
  // Two deletes were asked for this row and one was cancelled, so a single command is expected.
  EXPECT_EQ(s.native.commands("sipSimple"),
            std::vector<json>{json({{"op", "deleteConversation"}, {"id", 5}, {"profileId", 4}, {"uri", "sip:DX-4471@gw.example"}})});
  const std::vector<json> xmpp = s.native.commands("xmpp");
  ASSERT_EQ(xmpp.size(), 1u);
  EXPECT_EQ(xmpp[0], json({{"op", "deleteConversation"}, {"id", 1}, {"profileId", 0}, {"jid", "bob@localhost"}}));
  // Waits out any load still running before the screen is torn down.
  ASSERT_TRUE(s.settled());
}

// A delete the engine refuses says so through the row menu.
TEST(ByoMessagesScreen, ARefusedDeleteShowsWhy) {
  Screen s;
  s.native.set("xmpp", "snapshot", xmpp_snapshot(json::array({kChat})));
  // The reply to the delete alone fails; the snapshot goes on working, so the row is there to open
  // a menu on.
  s.native.set("xmpp", "deleteConversation", {{"error", "XMPP account is not connected"}});
  auto& state = s.make();
  ASSERT_EQ(state.visible().size(), 1u);
  // The caller owns the menu, so it is held here until the test ends.
  std::unique_ptr<QObject> owned(state.makeRowMenu(s.key(0)));
  auto* menu = qobject_cast<DesktopListContextMenuState*>(owned.get());
  ASSERT_TRUE(menu);
  EXPECT_TRUE(menu->open_on_long_press());  // the conversation lists open it on a long press too
  menu->set_on_screen(true);
  // The actions are filled in later and not within the click, so the test waits for both before it
  // chooses.
  menu->secondaryClick(0, 0);
  ASSERT_TRUE(wait_for([&] { return menu->actions().size() == 2; }));
  // Actions are chosen by index given as text: "0" is the call, "1" the delete.
  menu->choose("1");
  ASSERT_TRUE(wait_for([&] { return s.messenger.shown_count() == 1; }));
  // The engine's own reason follows the general text, so the user learns why nothing was deleted.
  EXPECT_EQ(s.messenger.text(), "Unable to complete action: XMPP account is not connected");
}

// A row's open and its menu, made before the list changed, act on that row
// wherever it went, and on none once it is gone.
TEST(ByoMessagesScreen, RowActionsFollowTheRowNotItsPlace) {
  // Two days newer than Bob's chat, so it takes row 0 and pushes Bob to row 1.
  const json newer = {{"id", 7},       {"name", "Eve"}, {"text", "hi"}, {"date", "2026-12-03T10:00:00Z"},
                      {"profileId", 1}, {"jid", "eve@localhost"}, {"group", 0}, {"xmpp", 1}};
  struct Case {
    const char* name;
    json conversations;
    bool bob_listed;
  } cases[] = {
      {"a newer row above it", json::array({newer, kChat, kRoom}), true},
      {"the row gone", json::array({newer, kRoom}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Screen s;
    s.native.set("xmpp", "snapshot", xmpp_snapshot(json::array({kChat, kRoom})));
    s.native.set("sipSimple", "snapshot", sip_snapshot());
    auto& state = s.make();
    ASSERT_EQ(s.names(), (std::vector<std::string>{"Bob", "Lab"}));
    // Key and menu are both made while Bob is at row 0, before the list changes under them.
    const QString bob = s.key(0);
    std::unique_ptr<QObject> owned(state.makeRowMenu(bob));
    auto* menu = qobject_cast<DesktopListContextMenuState*>(owned.get());
    ASSERT_TRUE(menu);

    s.native.set("xmpp", "snapshot", xmpp_snapshot(c.conversations));
    state.load();
    ASSERT_TRUE(s.settled());
    // Guards the setup: Bob must really have moved to row 1, or have left the list (-1), before
    // the old key is used.
    ASSERT_EQ(state.row_model()->indexOfKey(bob), c.bob_listed ? 1 : -1);
    state.open(bob);
    menu->set_on_screen(true);
    menu->secondaryClick(0, 0);
    // Waiting for actions would never end when the row is gone, as none come; the end of the busy
    // state covers both cases.
    ASSERT_TRUE(wait_for([&] { return !menu->busy(); }));
    // A key that no longer resolves opens no page and offers no actions, instead of acting on Eve,
    // who is now at row 0.
    if (!c.bob_listed) {
      EXPECT_TRUE(s.pages.empty());
      EXPECT_TRUE(menu->actions().empty());
      continue;
    }
    ASSERT_EQ(s.pages.size(), 1u);
    EXPECT_EQ(s.pages[0].args["jid"], "bob@localhost");
    ASSERT_EQ(menu->actions().size(), 2u);
    menu->choose("1");
    ASSERT_TRUE(wait_for([&] { return s.native.commands("xmpp").size() == 1; }));
    // The delete carries Bob's id and jid. Acting by place would have sent Eve's, id 7.
    EXPECT_EQ(s.native.commands("xmpp")[0],
              json({{"op", "deleteConversation"}, {"id", 1}, {"profileId", 1}, {"jid", "bob@localhost"}}));
    ASSERT_TRUE(s.settled());
  }
}

TEST(ByoMessagesScreen, MistypedRowsNeitherCrashNorHideTheRest) {
  Screen s;
  json bad = kChat;
  bad["unread"] = "many";
  bad["name"] = json::array({"x"});
  bad["date"] = "yesterday";
  bad["text"] = 7;
  // The number and the text are no objects, so they are dropped; the mistyped chat and the room
  // are left, two rows.
  s.native.set("xmpp", "snapshot", xmpp_snapshot(json::array({bad, 5, "row", kRoom})));
  auto& state = s.make();
  const QVariantList rows = state.rows();
  ASSERT_EQ(rows.size(), 2);
  // "yesterday" is not a readable date, so the mistyped row counts as undated and sorts below the
  // room.
  EXPECT_EQ(rows[0].toMap()["name"], "Lab");
  EXPECT_EQ(rows[1].toMap()["name"], "");
  // Each member of the wrong type falls back by itself: the name to an empty text, the unread
  // count "many" to 0, the date to no text.
  EXPECT_EQ(rows[1].toMap()["unread"].toLongLong(), 0);
  EXPECT_EQ(rows[1].toMap()["dateText"], "");
  EXPECT_FALSE(rows[0].toMap()["dateText"].toString().isEmpty());
  EXPECT_EQ(rows[0].toMap()["participants"].toStringList(), QStringList({"ann", "cy"}));
  EXPECT_EQ(rows[0].toMap()["roster"].toList().size(), 1);
}

}  // namespace
}  // namespace quillon::ui
