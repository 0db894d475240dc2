// The invitation review and the own-presence control over a scripted native side.

#include <QTest>
#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "ui/testing/scripted_channel.h"
#include "ui/xmpp/xmpp_invitation_review.h"
#include "ui/xmpp/xmpp_presence_state.h"
#include "ui/xmpp/xmpp_rooms_state.h"

namespace quillon::ui {
namespace {

using nlohmann::json;
using testing::wait_for;
using uikit::Value;

// Answers "xmpp" and "sipSimple" by op; records every command in order.
struct Native {
  // The handler holds this for its whole run, and commands(), release_held() and holding() take it
  // too, so a test never reads sent or held halfway through a call.
  std::mutex mutex;
  std::map<std::string, std::string> xmpp, sip;  // op -> reply text
  std::vector<json> sent;                        // with "method"
  // Cleared on the first match, so just one reply is caught and the next command with the same op
  // is answered from the table.
  std::string held_op;                           // an xmpp op whose next reply waits
  std::unique_ptr<uikit::MethodResult> held;
  testing::ScriptedChannel channel;

  Native() {
    auto handler = [this](bool is_xmpp) {
      return [this, is_xmpp](const uikit::MethodCall& call, std::unique_ptr<uikit::MethodResult> r) {
        std::lock_guard lock(mutex);
        json c = json::parse(call.arguments.as_string());
        const std::string op = c.value("op", "");
        c["method"] = is_xmpp ? "xmpp" : "sipSimple";
        // Recorded before the reply is chosen, so a command whose reply is being held already
        // shows up in commands().
        sent.push_back(c);
        if (is_xmpp && op == held_op) {
          held_op.clear();
          held = std::move(r);
          return;
        }
        auto& table = is_xmpp ? xmpp : sip;
        const auto it = table.find(op);
        // An op with no scripted reply succeeds with an empty object, so a test scripts only the
        // replies it cares about.
        r->success(Value(it == table.end() ? std::string("{}") : it->second));
      };
    };
    channel.table().set_handler("xmpp", handler(true));
    channel.table().set_handler("sipSimple", handler(false));
    // No "accounts": the SIP side answers from its main snapshot.
    sip["messagingAccounts"] = "{}";
  }
  // Closing happens here, while the mutex and the tables that the handlers reach through this
  // still exist.
  ~Native() { channel.close(); }
  // Returns a copy of one side's commands in the order they arrived, without the "method" tag, so
  // that a test can compare them with plain JSON. Unless with_snapshots is set, the two reads a
  // presence load makes are left out; a barrier is not filtered and counts as an xmpp command.
  std::vector<json> commands(const char* method, bool with_snapshots = false) {
    std::lock_guard lock(mutex);
    std::vector<json> out;
    for (const auto& c : sent) {
      const std::string op = c.value("op", "");
      if (c["method"] != method) continue;
      if (!with_snapshots && (op == "snapshot" || op == "messagingAccounts")) continue;
      json copy = c;
      copy.erase("method");
      out.push_back(copy);
    }
    return out;
  }
  // Call it only once holding() is true, because held is null before that. The pointer stays set
  // afterwards, so holding() keeps returning true.
  void release_held(const std::string& reply) {
    std::lock_guard lock(mutex);
    held->success(Value(reply));
  }
  // Every reply to a call sent before this one has reached the UI thread.
  void barrier() {
    // The callback writes to this local by reference, so the function must not return normally
    // before the reply has come.
    bool done = false;
    XmppService(channel.startup()).command({{"op", "barrier"}}, [&](Result<json>) { done = true; });
    ASSERT_TRUE(wait_for([&] { return done; }));
  }
  bool holding() {
    std::lock_guard lock(mutex);
    return held != nullptr;
  }
};

// Both kinds share one address and sender, so any difference between the cases of a test comes
// from kind alone.
XmppInvitation invitation(const char* kind) {
  return XmppInvitation::fromJson(json{{"id", 5}, {"profileId", 1}, {"kind", kind}, {"jid", "team@muc.example"},
                                       {"from", "bob@example"}, {"alerted", 0}});
}

TEST(XmppInvitation, RowsKeepTheirTypes) {
  const auto i = XmppInvitation::fromJson(
      json{{"id", 5}, {"profileId", 1}, {"kind", "room"}, {"jid", "r@m"}, {"from", "b@x"}, {"alerted", 0}});
  // The integer 5 is kept as text; invitation_id() turns it back into a number when a command is
  // sent.
  EXPECT_EQ(i.id, "5");
  EXPECT_EQ(i.profileId, 1);
  EXPECT_TRUE(i.room());
  EXPECT_EQ(i.reason, "");
  EXPECT_EQ(i.account, "");
  EXPECT_FALSE(i.alerted);
  EXPECT_TRUE(i.valid());
  EXPECT_TRUE(XmppInvitation::fromJson(
                  json{{"id", 6}, {"profileId", 1}, {"kind", "buddy"}, {"jid", "a@x"}, {"from", "a@x"}, {"alerted", 1}})
                  .alerted);
  // Each of the five members missing or of another type: no invitation.
  const json whole = {{"id", 7}, {"profileId", 1}, {"kind", "buddy"}, {"jid", "a@x"}, {"from", "a@x"}};
  for (const char* key : {"id", "profileId", "kind", "jid", "from"}) {
    json missing = whole;
    missing.erase(key);
    EXPECT_FALSE(XmppInvitation::fromJson(missing).valid()) << key << " missing";
    json mistyped = whole;
    // The two ids become the text "7" and the three text members become the number 7, so the value
    // is there but fails its type check.
    mistyped[key] = std::string(key) == "id" || std::string(key) == "profileId" ? json("7") : json(7);
    EXPECT_FALSE(XmppInvitation::fromJson(mistyped).valid()) << key << " mistyped";
  }
  // Something that is not an object takes the same early return as a row with a missing member.
  EXPECT_FALSE(XmppInvitation::fromJson(json::array()).valid());
}

// Runs the review state with a fake navigator: pushes and dialog results are collected, and the
// test decides when the opened chat closes.
struct Review {
  Native native;
  std::vector<std::pair<QString, QVariantMap>> pushed;
  // The callback handed over with the last push; calling it plays the part of the user leaving the
  // chat. It is empty until something has been pushed.
  std::function<void()> close_chat;
  std::vector<QVariant> results;
  bool finished = false;
  // Declared last and therefore destroyed first, while the members its callbacks write to still
  // exist.
  std::unique_ptr<XmppInvitationReviewState> state;

  explicit Review(const char* kind) {
    auto push = [this](const QString& route, const QVariantMap& args, std::function<void()> closed) {
      pushed.emplace_back(route, args);
      close_chat = std::move(closed);
    };
    state = std::make_unique<XmppInvitationReviewState>(native.channel.startup(), invitation(kind), push);
    QObject::connect(state.get(), &XmppInvitationReviewState::closeDialog,
                     [this](const QVariant& r) { results.push_back(r); });
    QObject::connect(state.get(), &XmppInvitationReviewState::finished, [this] { finished = true; });
  }
};

// Putting the invitation off closes the dialog with an invalid QVariant, which a caller can tell
// apart from the false of a decline.
TEST(XmppInvitationReview, LaterSendsNothing) {
  Review r("room");
  r.state->later();
  ASSERT_TRUE(r.finished);
  ASSERT_EQ(r.results.size(), 1u);
  EXPECT_FALSE(r.results[0].isValid());
  EXPECT_TRUE(r.pushed.empty());
  // Gives a command sent by later() time to be recorded; without it the count below could pass too
  // early.
  r.native.barrier();
  EXPECT_EQ(r.native.commands("xmpp", true).size(), 1u);  // the barrier alone
}

// Of the four combinations only an accepted room opens a chat; the other three finish as soon as
// the answer is in.
TEST(XmppInvitationReview, AnswersAndWhatOpens) {
  struct Case {
    const char* kind;
    bool accept;
    bool opens_chat;
  } cases[] = {{"room", true, true}, {"room", false, false}, {"buddy", true, false}, {"buddy", false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + (c.accept ? " accept" : " decline"));
    Review r(c.kind);
    r.state->respond(c.accept);
    EXPECT_TRUE(r.state->answering());
    r.state->respond(c.accept);  // a second answer while one runs is dropped
    ASSERT_TRUE(wait_for([&] { return !r.results.empty(); }));
    EXPECT_EQ(r.results[0], QVariant(c.accept));
    // The id must be the integer 5 although the invitation stores "5", since JSON text and numbers
    // do not compare equal.
    const json answer = {{"op", "respondInvitation"}, {"id", 5}, {"profileId", 1}, {"accept", c.accept}};
    // Comparing with a list of one also checks that the repeated respond() sent nothing.
    EXPECT_EQ(r.native.commands("xmpp"), std::vector<json>{answer});
    if (!c.opens_chat) {
      EXPECT_TRUE(r.pushed.empty());
      EXPECT_TRUE(r.finished);
      continue;
    }
    ASSERT_EQ(r.pushed.size(), 1u);
    EXPECT_EQ(r.pushed[0].first, "/xmpp-chat");
    const QVariantMap& args = r.pushed[0].second;
    EXPECT_EQ(args["jid"].toString(), "team@muc.example");
    EXPECT_EQ(args["profileId"].toLongLong(), 1);
    EXPECT_EQ(args["displayName"].toString(), "team");
    EXPECT_TRUE(args["room"].toBool());
    // The review lasts as long as the chat.
    EXPECT_FALSE(r.finished);
    r.close_chat();
    EXPECT_TRUE(r.finished);
  }
}

// An error reported by the native side is shown in its own words, while a reply that cannot be
// parsed gives the general sentence. Either way no result is emitted, so the user can answer
// again.
TEST(XmppInvitationReview, AFailedAnswerKeepsTheDialogOpen) {
  struct Case {
    std::string reply;
    QString shown;
  } cases[] = {{R"({"error":"This invitation is no longer available"})", "This invitation is no longer available"},
               {"not json", "Unable to complete the XMPP action."}};
  for (const auto& c : cases) {
    Review r("room");
    r.native.xmpp["respondInvitation"] = c.reply;
    r.state->respond(true);
    ASSERT_TRUE(wait_for([&] { return !r.state->answering(); }));
    EXPECT_EQ(r.state->error(), c.shown);
    EXPECT_TRUE(r.results.empty());
    EXPECT_FALSE(r.finished);
    // A retry clears the error while it runs.
    r.native.xmpp["respondInvitation"] = "{}";
    r.state->respond(false);
    EXPECT_TRUE(r.state->error().isEmpty());
    ASSERT_TRUE(wait_for([&] { return r.finished; }));
  }
}

// Scripts both snapshots before the state is built and collects its messages and change signals.
// The helpers use ASSERT, which returns from the helper only, so the test body goes on after a
// failed wait.
struct Presence {
  Native native;
  std::vector<QString> messages;
  std::unique_ptr<XmppPresenceState> state;
  int changes = 0;

  Presence(json xmpp_snapshot, json sip_snapshot) {
    native.xmpp["snapshot"] = xmpp_snapshot.dump();
    native.sip["snapshot"] = sip_snapshot.dump();
    state = std::make_unique<XmppPresenceState>(native.channel.startup(),
                                                [this](const QString& m) { messages.push_back(m); });
    QObject::connect(state.get(), &XmppPresenceState::changed, [this] { ++changes; });
  }
  // Waits for the count of changed signals to rise above its value at the start, so it works again
  // for a second or third load.
  void load() {
    const int before = changes;
    state->load();
    ASSERT_TRUE(wait_for([&] { return changes > before; }));
  }
  // Fits only values that start a change, since busy() has to be true as soon as selectStatus()
  // returns. The -1 of the retry does not set it, so that test calls selectStatus() directly.
  void select(int value) {
    state->selectStatus(value);
    ASSERT_TRUE(state->busy());
    ASSERT_TRUE(wait_for([&] { return !state->busy(); }));
  }
};

// Presence is on for the SIP side as a whole but off for profile 5, so a change must reach
// profiles 4 and 6 and skip 5.
const json kSipAccounts = {{"presenceEnabled", true},
                           {"presenceState", 1},
                           {"accounts", json::array({{{"profileId", 4}, {"presenceEnabled", true}},
                                                     {{"profileId", 5}, {"presenceEnabled", false}},
                                                     {{"profileId", 6}, {"presenceEnabled", true}}})}};

TEST(XmppPresence, ChangeGoesToXmppThenEverySipAccountWithPresence) {
  Presence p({{"xmppEnabled", true}, {"presenceState", 1}}, kSipAccounts);
  p.load();
  EXPECT_TRUE(p.state->shown());
  p.select(2);
  const json all = {{"op", "presenceAll"}, {"state", 2}};
  // The snapshot read by load() is filtered out, which leaves just the command caused by the
  // selection.
  EXPECT_EQ(p.native.commands("xmpp"), std::vector<json>{all});
  EXPECT_EQ(p.native.commands("sipSimple"),
            (std::vector<json>{{{"op", "presence"}, {"state", 2}, {"profileId", 4}},
                               {{"op", "presence"}, {"state", 2}, {"profileId", 6}}}));
  EXPECT_TRUE(p.messages.empty());
}

TEST(XmppPresence, AFailedPresenceAllStopsThere) {
  Presence p({{"xmppEnabled", true}}, kSipAccounts);
  p.native.xmpp["presenceAll"] = R"({"error":"Invalid presence status"})";
  p.load();
  // Returns once busy() is false, so the whole change has ended by the time the SIP list is
  // checked for being empty.
  p.select(3);
  EXPECT_TRUE(p.native.commands("sipSimple").empty());
  EXPECT_EQ(p.messages, std::vector<QString>{"Invalid presence status"});
}

TEST(XmppPresence, WithXmppOffOnlyTheSipSideShowsAndChanges) {
  // A failing XMPP snapshot counts as empty.
  Presence p({{"error", "XMPP is unavailable on this platform"}}, kSipAccounts);
  p.load();
  EXPECT_TRUE(p.state->shown());
  // The failed XMPP snapshot offers no state, so the 1 comes from kSipAccounts.
  EXPECT_EQ(p.state->state(), 1);
  p.select(5);
  EXPECT_TRUE(p.native.commands("xmpp").empty());
  // One command each for profiles 4 and 6.
  EXPECT_EQ(p.native.commands("sipSimple").size(), 2u);
}

// With SIP presence off the XMPP state is shown. With both on SIP wins: XMPP 3 and SIP 5 give 5,
// "Do Not Disturb". With both off the control is hidden.
TEST(XmppPresence, StatesAndLabels) {
  struct Case {
    json xmpp;
    json sip;
    bool shown;
    int state;
    QString label;
  } cases[] = {
      {{{"xmppEnabled", true}, {"presenceState", 6}}, {{"presenceEnabled", false}}, true, 6, "Away"},
      {{{"xmppEnabled", true}, {"presenceState", 4}}, {{"presenceEnabled", false}}, true, 4, "On the Phone"},
      {{{"xmppEnabled", true}, {"presenceState", 9}}, {{"presenceEnabled", false}}, true, 9, "Offline"},
      {{{"xmppEnabled", true}, {"presenceState", 3}}, {{"presenceEnabled", true}, {"presenceState", 5}}, true, 5,
       "Do Not Disturb"},
      {{{"xmppEnabled", false}, {"presenceState", 1}}, {{"presenceEnabled", false}}, false, 1, "Available"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xmpp.dump() + c.sip.dump());
    Presence p(c.xmpp, c.sip);
    p.load();
    EXPECT_EQ(p.state->shown(), c.shown);
    EXPECT_EQ(p.state->state(), c.state);
    EXPECT_EQ(p.state->label(), c.label);
  }
}

// Walks one state object through a failed first load, a successful retry and a second failure, so
// the order of the steps matters: the last checks rely on what the retry stored.
TEST(XmppPresence, AFailedLoadKeepsWhatWasShown) {
  Presence p({{"xmppEnabled", true}, {"presenceState", 2}}, kSipAccounts);
  p.native.sip["snapshot"] = R"({"error":"IM & Presence is not enabled"})";
  p.load();
  // A failed first load leaves the control hidden.
  EXPECT_FALSE(p.state->shown());
  EXPECT_TRUE(p.state->failed());
  p.native.sip["snapshot"] = kSipAccounts.dump();
  p.state->selectStatus(-1);  // "Retry" loads without the busy flag
  ASSERT_TRUE(wait_for([&] { return !p.state->failed(); }));
  EXPECT_TRUE(p.state->shown());
  p.native.sip["snapshot"] = "not json";
  p.load();
  EXPECT_TRUE(p.state->shown());
  // XMPP says 2 and SIP says 1; the retry stored 1 because SIP presence is on, and the failed load
  // has left it there.
  EXPECT_EQ(p.state->state(), 1);
  EXPECT_EQ(p.state->error(), "Unable to complete the XMPP action.");
}

TEST(XmppPresence, AnOlderLoadIsDropped) {
  Presence p({{"xmppEnabled", true}, {"presenceState", 2}}, {{"presenceEnabled", false}});
  p.native.held_op = "snapshot";
  p.state->load();
  // The second load may start only after the first snapshot has been caught. Until then held_op is
  // still set, and the later load could be the one left waiting.
  ASSERT_TRUE(wait_for([&] { return p.native.holding(); }));
  p.load();  // the later load ends first
  EXPECT_EQ(p.state->state(), 2);
  const int after = p.changes;
  // The late reply carries 3 while the table gave 2, so accepting the older load would show in
  // state().
  p.native.release_held(json({{"xmppEnabled", true}, {"presenceState", 3}}).dump());
  // Once the older load's last reply has landed it must have changed nothing.
  ASSERT_TRUE(wait_for([&] { return p.native.commands("sipSimple", true).size() >= 4; }));
  p.native.barrier();
  EXPECT_EQ(p.changes, after);
  EXPECT_EQ(p.state->state(), 2);
}


// Opens the rooms screen for profile 3 over two listed rooms, one with a name and one with an
// empty name and an inviter.
struct Rooms {
  Native native;
  std::vector<QVariantMap> chats;
  std::function<void()> leave_chat;
  std::unique_ptr<XmppRoomsState> state;

  Rooms() {
    native.xmpp["rooms"] = json{{"rooms", json::array({
        {{"jid", "sales@conference.x"}, {"name", "Sales Team"}, {"state", "Not joined"}},
        {{"jid", "ops@conference.x"}, {"name", ""}, {"invitedBy", "bob@x"}, {"state", "Not joined"}},
    })}}.dump();
    // The reply gives a full address that differs from the "lab" a test types, so it is visible
    // which of the two the chat opens with.
    native.xmpp["joinRoom"] = R"({"jid":"lab@conference.x"})";
    auto push = [this](const QString&, const QVariantMap& args, std::function<void()> closed) {
      chats.push_back(args);
      leave_chat = std::move(closed);
    };
    // The timer never fires here: listings are driven by the test.
    state = std::make_unique<XmppRoomsState>(native.channel.startup(), 3, push, std::chrono::hours(1));
    // Waiting for both opening commands fixes their positions at 0 and 1, so the first command of
    // a test body is at index 2. It is EXPECT because gtest's ASSERT macros do not compile in a
    // constructor.
    EXPECT_TRUE(wait_for([&] { return native.commands("xmpp").size() == 2; }));  // rooms, discoverRooms
  }
  // Counts by adding the comparison result, 0 or 1, for each xmpp command.
  size_t count(const char* op) {
    size_t n = 0;
    for (const auto& c : native.commands("xmpp")) n += c["op"] == op;
    return n;
  }
};

TEST(XmppRooms, OpensWithAListingThenADiscovery) {
  Rooms r;
  EXPECT_EQ(r.native.commands("xmpp"),
            (std::vector<json>{{{"op", "rooms"}, {"profileId", 3}, {"browse", true}},
                               {{"op", "discoverRooms"}, {"profileId", 3}}}));
  ASSERT_EQ(r.state->rooms().size(), 2);
  // The second room has an empty name, so its address serves as the title.
  EXPECT_EQ(r.state->rooms()[1].toMap()["title"].toString(), "ops@conference.x");
}

TEST(XmppRooms, FilterSpansNameSpaceAndAddress) {
  Rooms r;
  struct Case {
    const char* filter;
    int shown;
  } cases[] = {{"", 2}, {"SALES", 1}, {"team sales@", 1}, {"conference.x", 2}, {" ops", 1}, {"nothing", 0}};
  for (const auto& c : cases) {
    r.state->setFilter(c.filter);
    EXPECT_EQ(r.state->rooms().size(), c.shown) << c.filter;
  }
}

TEST(XmppRooms, JoinsOnceAndOpensTheRoomThenLists) {
  Rooms r;
  r.state->join("   ");  // blank: nothing at all
  EXPECT_FALSE(r.state->busy());
  r.state->join("  lab ");
  r.state->join("lab");  // a second quick tap is dropped
  ASSERT_TRUE(wait_for([&] { return !r.chats.empty(); }));
  EXPECT_EQ(r.count("joinRoom"), 1u);
  // Index 2 follows the two opening commands. The blanks around "  lab " are gone from the jid.
  EXPECT_EQ(r.native.commands("xmpp")[2], json({{"op", "joinRoom"}, {"profileId", 3}, {"jid", "lab"}}));
  EXPECT_EQ(r.chats[0]["jid"].toString(), "lab@conference.x");
  EXPECT_TRUE(r.chats[0]["room"].toBool());
  // The state stays busy while the chat is open, not just until the join is answered.
  EXPECT_TRUE(r.state->busy());
  // Leaving the chat lists again at once.
  r.leave_chat();
  EXPECT_FALSE(r.state->busy());
  // One listing from opening the screen and one from leaving the chat; the one-hour timer cannot
  // have added any.
  ASSERT_TRUE(wait_for([&] { return r.count("rooms") == 2; }));
}

TEST(XmppRooms, AnErrorStaysUntilTheNextJoin) {
  Rooms r;
  r.native.xmpp["joinRoom"] = R"({"error":"Enter a valid room address"})";
  r.state->join("a@@b");
  ASSERT_TRUE(wait_for([&] { return !r.state->busy(); }));
  EXPECT_EQ(r.state->error(), "Enter a valid room address");
  EXPECT_TRUE(r.chats.empty());
  bool listed = false;
  // A successful listing must not wipe the join error, or the user could lose the message before
  // reading it.
  r.state->load([&] { listed = true; });
  ASSERT_TRUE(wait_for([&] { return listed; }));
  EXPECT_EQ(r.state->error(), "Enter a valid room address");
  r.native.xmpp["joinRoom"] = R"({"jid":"lab@conference.x"})";
  r.state->join("lab");
  // Checked without waiting, so join() itself has to clear the old error before its reply arrives.
  EXPECT_TRUE(r.state->error().isEmpty());
}

}  // namespace
}  // namespace quillon::ui
