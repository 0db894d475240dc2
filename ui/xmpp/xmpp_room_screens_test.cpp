// "New Room", the room form and the room details over a scripted engine,
// the room avatar's rule, and the chat's attachment tiles.

#include <QCoreApplication>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <mutex>

#include "ui/shell/shell_test_fixture.h"
#include "ui/testing/scripted_channel.h"
#include "ui/xmpp/xmpp_chat_screen_state.h"
#include "ui/xmpp/xmpp_room_action_state.h"
#include "ui/xmpp/xmpp_room_avatar.h"
#include "ui/xmpp/xmpp_room_details_state.h"
#include "ui/xmpp/xmpp_room_form_state.h"

namespace quillon::ui {
namespace {

using nlohmann::json;
using testing::wait_for;
using uikit::Value;

// Answers each op from a queue of replies (the last one repeats; "{}" when
// none; "!" starts an error sentence) and records every command.
struct Engine {
  // Guards replies and sent, which both the channel's handler and the test body use.
  std::mutex mutex;
  std::map<std::string, std::deque<std::string>> replies;
  std::vector<json> sent;
  // Declared after the members its handler uses, so it is destroyed before them.
  testing::ScriptedChannel channel;

  Engine() {
    channel.table().set_handler("xmpp", [this](const uikit::MethodCall& call, std::unique_ptr<uikit::MethodResult> r) {
      std::string reply = "{}";
      {
        std::lock_guard lock(mutex);
        sent.push_back(json::parse(call.arguments.as_string()));
        // An op without a scripted queue gets an empty one here and so answers "{}", which counts
        // as success.
        auto& queue = replies[sent.back().value("op", "")];
        if (!queue.empty()) {
          reply = queue.front();
          // The last reply stays in the queue: with two texts the first command gets the first,
          // and the second and later ones get the second.
          if (queue.size() > 1) queue.pop_front();
        }
      }
      // "!Some text" goes out as {"error":"Some text"}, so tests script a failure without writing
      // its JSON.
      if (reply.rfind("!", 0) == 0) reply = json{{"error", reply.substr(1)}}.dump();
      // Answered after the lock is released, so whatever the reply sets off can send another
      // command without waiting on this mutex.
      r->success(Value(reply));
    });
  }
  ~Engine() { channel.close(); }
  // Replaces the whole queue for the op instead of adding to it, so unused earlier replies are
  // gone and the next command sees the new first text.
  void reply(const std::string& op, std::vector<std::string> texts) {
    std::lock_guard lock(mutex);
    replies[op] = std::deque<std::string>(texts.begin(), texts.end());
  }
  // Returns copies taken under the lock, so a test can read them while more commands arrive.
  std::vector<json> of(const std::string& op) {
    std::lock_guard lock(mutex);
    std::vector<json> out;
    for (const auto& c : sent)
      if (c.value("op", "") == op) out.push_back(c);
    return out;
  }
  size_t count(const std::string& op) { return of(op).size(); }
  size_t total() {
    std::lock_guard lock(mutex);
    return sent.size();
  }
  // Every reply to a command sent before this one has been handled.
  void barrier() {
    // The barrier is a command like the others, sent last, and relies on replies coming back in
    // the order of sending. It does not cover a follow-up command that a reply handler sends
    // afterwards. It is recorded in sent too, so it counts in total().
    bool done = false;
    // done is captured by reference, which holds because the wait below normally ends with this
    // callback having run.
    XmppService(channel.startup()).command({{"op", "barrier"}}, [&](Result<json>) { done = true; });
    ASSERT_TRUE(wait_for([&] { return done; }));
    QCoreApplication::processEvents();
  }
};

// One request to open a page. The close callback is kept so that a test can play the page's
// closing, with a result of its choice.
struct Opened {
  QString route;
  QVariantMap args;
  std::function<void(QVariant)> closed;
};

// ---- New Room ----

TEST(XmppRoomAction, AccountsPickerAndSelection) {
  // The accounts differ in what makes them usable: the first two are enabled and have a password,
  // the third is switched off.
  const char* usable = R"({"id":4,"name":"Work","jid":"a@x","enabled":1,"hasPassword":1})";
  const char* other = R"({"id":9,"name":"Home","jid":"a@y","enabled":1,"hasPassword":1})";
  const char* disabled = R"({"id":2,"name":"Off","jid":"a@z","enabled":0,"hasPassword":1})";
  // Columns are the accounts' JSON, whether the picker shows, whether no account is usable, and
  // the selected id. A disabled account counts for nothing: with ids 2 (off) and 4 (on), 4 is
  // selected although it comes second, and no picker appears for a single usable account.
  const std::vector<std::tuple<std::string, bool, bool, qint64>> table = {
      {"[]", false, true, 0},
      {std::string("[") + disabled + "]", false, true, 0},
      {std::string("[") + disabled + "," + usable + "]", false, false, 4},
      {std::string("[") + usable + "," + other + "]", true, false, 4},
  };
  for (const auto& [accounts, picker, none, selected] : table) {
    Engine e;
    e.reply("snapshot", {R"({"domain":"x","accounts":)" + accounts + "}"});
    XmppRoomActionState s(e.channel.startup(), {});
    s.load();
    ASSERT_TRUE(wait_for([&] { return s.loaded(); })) << accounts;
    EXPECT_EQ(s.account_picker(), picker) << accounts;
    EXPECT_EQ(s.no_account(), none) << accounts;
    EXPECT_EQ(s.can_act(), !none) << accounts;
    EXPECT_EQ(s.selected(), selected) << accounts;
  }
}

TEST(XmppRoomAction, OpensItsPagesAndReloadsAfterTheAccountEditor) {
  Engine e;
  // The first load finds no account; each later one gets the second text, with two usable
  // accounts.
  e.reply("snapshot", {R"({"domain":"chat.x","accounts":[]})",
                       R"({"accounts":[{"id":4,"name":"W","jid":"a@x","enabled":1,"hasPassword":1},)"
                       R"({"id":9,"name":"H","jid":"b@x","enabled":1,"hasPassword":1}]})"});
  std::vector<Opened> opened;
  XmppRoomActionState s(e.channel.startup(), [&](const QString& r, const QVariantMap& a, std::function<void(QVariant)> c) {
    opened.push_back({r, a, std::move(c)});
  });
  s.load();
  ASSERT_TRUE(wait_for([&] { return s.loaded(); }));
  s.createRoom();  // no account: nothing opens
  EXPECT_TRUE(opened.empty());
  s.addAccount();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].route, "/xmpp-account");
  EXPECT_EQ(opened[0].args["defaultDomain"].toString(), "chat.x");
  // isNull() holds for an absent key as well as for a null value, so this accepts both ways of
  // asking for a new account.
  EXPECT_TRUE(opened[0].args["account"].isNull());
  // The page closes without a result, and the accounts are still loaded again, which is what makes
  // can_act() turn true below.
  opened[0].closed(QVariant());
  ASSERT_TRUE(wait_for([&] { return s.can_act(); }));
  EXPECT_EQ(s.selected(), 4);
  s.select(9);
  s.select(77);  // not an account: kept
  EXPECT_EQ(s.selected(), 9);
  s.createRoom();
  s.joinRoom();
  // Three in all: the account editor from before, then the room form and the room list.
  ASSERT_EQ(opened.size(), 3u);
  EXPECT_EQ(opened[1].route, "/xmpp-room-form");
  EXPECT_EQ(opened[1].args["profileId"].toLongLong(), 9);
  EXPECT_EQ(opened[2].route, "/xmpp-rooms");
  // A reload selects the first account again.
  s.load();
  // The selection goes from 9 back to 4, so the change itself shows that the reload has been
  // handled.
  ASSERT_TRUE(wait_for([&] { return s.selected() == 4; }));
}

TEST(XmppRoomAction, AFailedLoadShowsTheSentenceOrTheGenericText) {
  Engine e;
  // An error sentence from the engine is shown word for word and leaves the state not loaded.
  e.reply("snapshot", {"!XMPP is not enabled for this app"});
  XmppRoomActionState s(e.channel.startup(), {});
  s.load();
  ASSERT_TRUE(wait_for([&] { return !s.error().isEmpty(); }));
  EXPECT_EQ(s.error(), "XMPP is not enabled for this app");
  EXPECT_FALSE(s.loaded());
  // This text does not start with "!", so it goes out as it is and fails to parse; the generic
  // sentence then replaces the earlier one.
  e.reply("snapshot", {"not json"});
  s.load();
  ASSERT_TRUE(wait_for([&] { return s.error() == kXmppActionFailed; }));
}

// ---- The room form ----

struct Form {
  // Declared first, so the engine outlives the form state s, which uses its channel. The callbacks
  // set in open() capture this, so a Form has to stay where it was built.
  Engine e;
  std::vector<QVariantMap> chats;
  std::vector<std::string> notes;
  std::chrono::steady_clock::time_point clock{};
  std::unique_ptr<XmppRoomFormState> s;

  void open(std::optional<json> room) {
    XmppRoomFormInputs in;
    in.channel = &e.channel.startup();
    in.profile_id = 3;
    in.room = std::move(room);
    in.replace_with_chat = [this](const QVariantMap& a) { chats.push_back(a); };
    in.notify = [this](const std::string& t) { notes.push_back(t); };
    // A short pause between confirmation polls keeps the settings tests quick, while the time
    // limit itself is measured on the false clock.
    in.confirm_poll = std::chrono::milliseconds(1);
    // Each reading of the clock moves it on by a second.
    in.now = [this] { return clock += std::chrono::seconds(1); };
    s = std::make_unique<XmppRoomFormState>(std::move(in));
    s->start();
  }
};

TEST(XmppRoomForm, ABlankNameSendsNothingAndAPublicRoomInvitesNobody) {
  Form f;
  // Three buddies are sent but two belong to profile 3; the third has profile 8 and must be left
  // out. The second has no name, so its address becomes its title.
  f.e.reply("snapshot", {R"({"roster":[{"profileId":3,"jid":"bob@x","name":"Bob"},{"profileId":3,"jid":"eve@x"},)"
                         R"({"profileId":8,"jid":"zed@x","name":"Other account"}]})"});
  f.e.reply("createRoom", {R"({"jid":"team-room@conference.x"})"});
  f.open(std::nullopt);
  ASSERT_TRUE(wait_for([&] { return f.s->roster().size() == 2; }));
  EXPECT_EQ(f.s->roster()[1].toMap()["title"].toString(), "eve@x");
  EXPECT_TRUE(f.s->is_public());
  EXPECT_FALSE(f.s->invites_shown());

  // Spaces alone count as no name. The error is set before save() returns, so no wait is needed
  // here.
  f.s->setName("   ");
  f.s->save();
  EXPECT_EQ(f.s->error(), "Enter a room name");
  EXPECT_FALSE(f.s->busy());

  f.s->setPublic(false);
  EXPECT_TRUE(f.s->invites_shown());
  // Eve is chosen before Bob, the reverse of the roster, which lets the check below tell choice
  // order from roster order.
  f.s->toggleInvite("eve@x");
  f.s->toggleInvite("bob@x");
  f.s->setInvited("eve@x", true);  // already chosen
  EXPECT_EQ(f.s->invites(), QStringList({"eve@x", "bob@x"}));
  f.s->setPublic(true);
  EXPECT_FALSE(f.s->invites_shown());
  f.s->setName(" Team Room ");
  f.s->setTopic(" Plans ");
  f.s->save();
  ASSERT_TRUE(wait_for([&] { return f.chats.size() == 1; }));
  // Index 0 also shows that the blank save sent nothing, since that command would have come first.
  const json sent = f.e.of("createRoom").at(0);
  // The whole command is compared: texts are trimmed, the address is null because the engine picks
  // it, and invites is empty although two buddies are still chosen.
  EXPECT_EQ(sent, json::parse(R"({"op":"createRoom","profileId":3,"jid":null,"name":"Team Room","description":"",)"
                              R"("topic":"Plans","public":true,"invites":[]})"));
  // The address comes from the engine's reply, the display name from the trimmed text typed into
  // the form.
  EXPECT_EQ(f.chats[0]["jid"].toString(), "team-room@conference.x");
  EXPECT_EQ(f.chats[0]["displayName"].toString(), "Team Room");
  EXPECT_TRUE(f.chats[0]["group"].toBool());
  // Off again: the earlier choices come back unchanged, in choice order.
  f.s->setPublic(false);
  EXPECT_EQ(f.s->invites(), QStringList({"eve@x", "bob@x"}));
}

TEST(XmppRoomForm, PrivateCreationInvitesAndAFailureStaysOnTheForm) {
  Form f;
  // Here the buddies fail to load, which must not keep the user from creating a room.
  f.e.reply("snapshot", {"!XMPP account is not connected"});
  // The first attempt is refused and the second accepted, so the same form can be saved twice.
  f.e.reply("createRoom", {"!Enter a valid room address", R"({"jid":"lab@c.x"})"});
  f.open(std::nullopt);
  ASSERT_TRUE(wait_for([&] { return f.s->error() == "Unable to load buddies"; }));
  f.s->setName("Lab");
  f.s->setPublic(false);
  // Bob was never in the loaded list; setInvited() takes an address without looking it up in the
  // roster.
  f.s->setInvited("bob@x", true);
  f.s->save();
  // save() sets busy and clears the buddy error, so this wait cannot be met by the earlier message
  // and ends with the reply to the creation.
  ASSERT_TRUE(wait_for([&] { return !f.s->busy() && !f.s->error().isEmpty(); }));
  EXPECT_EQ(f.s->error(), "Enter a valid room address");
  EXPECT_TRUE(f.chats.empty());
  // Nothing is typed again: the name, the private setting and the invite survive the failure, and
  // the second command carries them.
  f.s->save();
  ASSERT_TRUE(wait_for([&] { return f.chats.size() == 1; }));
  EXPECT_EQ(f.e.of("createRoom").at(1)["invites"], json::parse(R"(["bob@x"])"));
  EXPECT_EQ(f.e.of("createRoom").at(1)["public"], false);
}

TEST(XmppRoomForm, SettingsAreConfirmedByPollingTheRoom) {
  const std::string configuring = R"({"rooms":[{"jid":"r@c.x","state":"Configuring"}]})";
  struct Case {
    std::vector<std::string> rooms;
    bool closes;
    const char* note;
  };
  const Case cases[] = {
      {{configuring, configuring, R"({"rooms":[{"jid":"r@c.x","state":"Joined"}]})"}, true, ""},
      {{configuring, R"({"rooms":[{"jid":"r@c.x","state":"Room configuration timed out"}]})"}, false,
       "Room configuration timed out"},
      {{R"({"rooms":[{"jid":"other@c.x","state":"Joined"}]})"}, false, "Room configuration was not confirmed"},
      // The clock passes the 17 s after a few polls.
      {{configuring}, false, "Configuring"},
  };
  for (const auto& c : cases) {
    // A new form per case starts the clock at zero. The configure reply reads 1 s and sets the
    // deadline to 18 s; the polls that answer "Configuring" then read 2 s, 3 s and so on. The
    // reading of 18 s still polls again, and the next, 19 s, gives up.
    Form f;
    f.e.reply("rooms", c.rooms);
    // The row stores the flag as the number 0, which the form reads as private.
    f.open(json{{"jid", "r@c.x"}, {"name", "Room"}, {"description", "D"}, {"topic", "T"}, {"public", 0}});
    EXPECT_FALSE(f.s->is_public());
    EXPECT_FALSE(f.s->invites_shown());  // never in settings
    f.s->setPublic(false);
    // A buddy can be marked even though the list is hidden in settings mode; the check on the sent
    // command shows that he is not passed on.
    f.s->setInvited("bob@x", true);
    QSignalSpy closed(f.s.get(), &XmppRoomFormState::closeRequested);
    f.s->save();
    // busy is set when save() returns and cleared only at the end of the polling, so this waits
    // for the outcome and not just for the first reply.
    ASSERT_TRUE(wait_for([&] { return !f.s->busy(); })) << c.note;
    EXPECT_EQ(closed.size(), c.closes ? 1 : 0) << c.note;
    if (c.closes) EXPECT_TRUE(f.notes.empty());
    else EXPECT_EQ(f.notes, std::vector<std::string>{c.note});
    const json sent = f.e.of("configureRoom").at(0);
    EXPECT_EQ(sent["jid"], "r@c.x");
    EXPECT_EQ(sent["invites"], json::array());
    // The confirming query asks for the account's own rooms, so it must not carry the "browse"
    // key.
    EXPECT_FALSE(f.e.of("rooms").at(0).contains("browse"));
  }
}

// ---- The room details ----

json occupants_room(int own, const std::string& extra = {}) {
  // Five occupants cover each affiliation: 3 for "own", 2 for "adm", 1 for "mem", 0 for "none",
  // while "me" takes the value passed in. The participants are a separate list, and "ann" appears
  // there without being an occupant.
  json room = json::parse(R"({"jid":"r@c.x","name":"Room","nick":"me","state":"Joined","participants":["ann","me"],)"
                          R"("occupants":[{"nick":"me","affiliation":0},{"nick":"own","affiliation":3},)"
                          R"({"nick":"adm","affiliation":2},{"nick":"mem","affiliation":1},{"nick":"none","affiliation":0}]})");
  room["occupants"][0]["affiliation"] = own;
  // Without an extra text the key is absent altogether, which is how a cleared invitation error
  // looks to the state.
  if (!extra.empty()) room["invitationError"] = extra;
  return room;
}

struct Details {
  Engine e;
  // Records the questions and leaves them open, so a test decides when, and with what, each one is
  // answered.
  struct Dialogs : Navigator {
    std::vector<std::string> asked;
    std::function<void(bool)> answer;
    bool exists() const override { return true; }
    void confirm(const std::string& title, const std::string&, const std::string&, const std::string&,
                 std::function<void(bool)> a) override {
      asked.push_back(title);
      // Only the newest question's callback is kept; asking again drops the one before.
      answer = std::move(a);
    }
    void pushSignIn(const std::string&, std::function<void()>) override {}
    void popToFirst() override {}
  } dialogs;
  std::vector<std::string> notes;
  std::vector<Opened> opened;
  // Declared last, so it is destroyed first, while the navigator and the engine it points to still
  // exist.
  std::unique_ptr<XmppRoomDetailsState> s;

  void open() {
    XmppRoomDetailsInputs in;
    in.channel = &e.channel.startup();
    in.navigator = &dialogs;
    in.open = [this](const QString& r, const QVariantMap& a, std::function<void(QVariant)> c) {
      opened.push_back({r, a, std::move(c)});
    };
    in.notify = [this](const std::string& t) { notes.push_back(t); };
    // With an hour between polls, the rooms are fetched only when a test or an action loads them,
    // which keeps the scripted replies in step.
    in.poll = std::chrono::hours(1);
    in.profile_id = 3;
    in.jid = "r@c.x";
    s = std::make_unique<XmppRoomDetailsState>(std::move(in));
    s->start();
  }
  // One text in the queue repeats, so each later load sees this room until the test sets another.
  void rooms(const json& room) { e.reply("rooms", {json{{"rooms", json::array({room})}}.dump()}); }
};

TEST(XmppRoomDetails, RemoveButtonsFollowTheAffiliation) {
  // Removable among own, adm, mem, none (the user, "me", never).
  struct Case {
    int own;
    std::vector<bool> removable;  // me, own, adm, mem, none
    bool owner;
  };
  // Removing takes an affiliation of at least 2 and works only on occupants ranked below the user:
  // an owner (3) may remove 2, 1 and 0, an admin (2) may remove 1 and 0, and 1 or 0 may remove
  // nobody.
  const Case cases[] = {
      {3, {false, false, true, true, true}, true},
      {2, {false, false, false, true, true}, false},
      {1, {false, false, false, false, false}, false},
      {0, {false, false, false, false, false}, false},
  };
  for (const auto& c : cases) {
    Details d;
    d.rooms(occupants_room(c.own));
    d.open();
    ASSERT_TRUE(wait_for([&] { return d.s->loaded(); }));
    const auto members = d.s->members();
    ASSERT_EQ(members.size(), 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(members[i].toMap()["removable"].toBool(), c.removable[i]) << c.own << i;
    EXPECT_EQ(members[2].toMap()["role"].toString(), "Admin");
    // Affiliation 0 is labelled "Member" as well, so the label alone does not tell 0 from 1.
    EXPECT_EQ(members[4].toMap()["role"].toString(), "Member");
    EXPECT_EQ(d.s->owner(), c.owner);
  }
}

TEST(XmppRoomDetails, StatesBeforeAndAfterTheFirstRowAndInviteOnlyWhenJoined) {
  Details d;
  // The first load fails and the second brings the room, so the state can be looked at before any
  // row exists.
  d.e.reply("rooms", {"!XMPP account is not connected", json{{"rooms", {occupants_room(3)}}}.dump()});
  d.open();
  ASSERT_TRUE(wait_for([&] { return !d.s->error().isEmpty(); }));
  EXPECT_FALSE(d.s->loaded());
  EXPECT_EQ(d.s->room_state(), "Loading");
  EXPECT_EQ(d.s->name(), "r@c.x");
  EXPECT_FALSE(d.s->can_invite());
  // Loaded by hand, as the next poll is an hour away; the success also clears the error.
  d.s->load();
  ASSERT_TRUE(wait_for([&] { return d.s->loaded(); }));
  EXPECT_TRUE(d.s->error().isEmpty());
  EXPECT_TRUE(d.s->can_invite());
  EXPECT_EQ(d.s->participants(), QVariantList({"ann", "me"}));
  json left = occupants_room(3);
  // The affiliation is still 3, so the invite right is lost through the room's state alone.
  left["state"] = "Left";
  d.rooms(left);
  d.s->load();
  ASSERT_TRUE(wait_for([&] { return !d.s->can_invite(); }));
  // A later failure keeps the row.
  d.e.reply("rooms", {"!XMPP account is not connected"});
  d.s->load();
  ASSERT_TRUE(wait_for([&] { return !d.s->error().isEmpty(); }));
  EXPECT_TRUE(d.s->loaded());
}

TEST(XmppRoomDetails, AnInvitationErrorShowsOnceUntilItIsClearedAndSetAgain) {
  Details d;
  const std::string rejected = "The room server rejected the invitation";
  d.rooms(occupants_room(3, rejected));
  d.open();
  ASSERT_TRUE(wait_for([&] { return d.s->loaded(); }));
  // Together with the load from open(), three answers carry the same error, and they must give a
  // single notice.
  for (int i = 0; i < 2; ++i) {
    d.s->load();
    d.e.barrier();
  }
  EXPECT_EQ(d.notes, std::vector<std::string>{rejected});
  d.rooms(occupants_room(3));
  d.s->load();
  // The clean answer has to be taken before the next script replaces it; otherwise both loads
  // would see the rejection and no second notice would follow.
  d.e.barrier();
  d.rooms(occupants_room(3, rejected));
  d.s->load();
  // The load answers in two steps (rooms, then the snapshot): wait for the last.
  ASSERT_TRUE(wait_for([&] { return d.notes.size() >= 2; }));
  EXPECT_EQ(d.notes, (std::vector<std::string>{rejected, rejected}));
}

TEST(XmppRoomDetails, ActionsAskFirstAndLeavingClosesWithTrue) {
  Details d;
  d.rooms(occupants_room(3));
  // One buddy has an empty name and the other has no name key; the two are treated differently in
  // the sheet's titles below.
  d.e.reply("snapshot", {R"({"roster":[{"profileId":3,"jid":"bob@x","name":""},{"profileId":3,"jid":"eve@x"}]})"});
  d.open();
  ASSERT_TRUE(wait_for([&] { return d.s->loaded(); }));
  QSignalSpy closed(d.s.get(), &XmppRoomDetailsState::closeRequested);
  QSignalSpy sheet(d.s.get(), &XmppRoomDetailsState::inviteSheetRequested);

  d.s->remove("mem");
  ASSERT_EQ(d.dialogs.asked, std::vector<std::string>{"Remove mem?"});
  d.dialogs.answer(false);  // dismissed
  // Had the dismissed question sent a command, it would have been recorded by the time the barrier
  // returns, so the zero below is not just a matter of looking too early.
  d.e.barrier();
  EXPECT_EQ(d.e.count("kickRoom"), 0u);
  d.s->remove("mem");
  d.dialogs.answer(true);
  // Waiting for busy to clear as well lets the next action start from an idle state.
  ASSERT_TRUE(wait_for([&] { return d.e.count("kickRoom") == 1 && !d.s->busy(); }));
  EXPECT_EQ(d.e.of("kickRoom")[0], json::parse(R"({"op":"kickRoom","profileId":3,"jid":"r@c.x","nick":"mem"})"));

  d.s->invite();
  // The buddies are fetched first, so the request for the sheet comes only after a reply.
  ASSERT_TRUE(wait_for([&] { return sheet.size() == 1; }));
  const auto buddies = sheet[0][0].toList();
  ASSERT_EQ(buddies.size(), 2);
  EXPECT_EQ(buddies[0].toMap()["title"].toString(), "");  // stored without a name
  EXPECT_EQ(buddies[1].toMap()["title"].toString(), "eve@x");
  // An empty address sends nothing: exactly one invitation is recorded below, and it goes to
  // eve@x.
  d.s->inviteChosen("");
  d.s->inviteChosen("eve@x");
  ASSERT_TRUE(wait_for([&] { return d.e.count("inviteRoom") == 1 && !d.s->busy(); }));
  EXPECT_EQ(d.e.of("inviteRoom")[0]["to"], "eve@x");

  d.e.reply("destroyRoom", {"!Only the room owner can do this"});
  d.s->destroyRoom();
  EXPECT_EQ(d.dialogs.asked.back(), "Delete this room for everyone?");
  d.dialogs.answer(true);
  // The refusal reaches the user through notify, and the page stays open, since the room still
  // exists.
  ASSERT_TRUE(wait_for([&] { return !d.notes.empty(); }));
  EXPECT_EQ(d.notes.back(), "Only the room owner can do this");
  EXPECT_EQ(closed.size(), 0);

  d.s->leave();
  EXPECT_EQ(d.dialogs.asked.back(), "Leave room?");
  d.dialogs.answer(true);
  // No reply is scripted for leaving, so the default "{}" counts as success and the page closes
  // with true.
  ASSERT_TRUE(wait_for([&] { return closed.size() == 1; }));
  EXPECT_TRUE(closed[0][0].toBool());
}

TEST(XmppRoomDetails, SettingsOpenForTheOwnerAndReloadWhenClosed) {
  Details d;
  // An admin (2) may remove people but not change the settings, so the call opens nothing.
  d.rooms(occupants_room(2));
  d.open();
  ASSERT_TRUE(wait_for([&] { return d.s->loaded(); }));
  d.s->openSettings();
  EXPECT_TRUE(d.opened.empty());
  d.rooms(occupants_room(3));
  d.s->load();
  ASSERT_TRUE(wait_for([&] { return d.s->owner(); }));
  d.s->openSettings();
  ASSERT_EQ(d.opened.size(), 1u);
  EXPECT_EQ(d.opened[0].route, "/xmpp-room-form");
  // The row travels to the form as JSON text in a string argument, so it is parsed back here.
  EXPECT_EQ(json::parse(d.opened[0].args["room"].toString().toStdString())["jid"], "r@c.x");
  // Counted before closing, since several loads have been sent already; the form closes without a
  // result and the reload must come all the same.
  const size_t before = d.e.count("rooms");
  d.opened[0].closed(QVariant());
  ASSERT_TRUE(wait_for([&] { return d.e.count("rooms") > before; }));
}

// ---- The room avatar ----

TEST(XmppRoomAvatar, OthersSizeAndInitials) {
  struct Case {
    std::vector<std::string> participants;
    double size;
    std::vector<std::string> others;
    double diameter, initials;
  };
  // The first row shows that the user's own nickname is matched without regard to case or outer
  // spaces, and that blank names drop out. In the third, the second "ann" is dropped and, of the
  // four names left, the first three are kept; it is the one row with an initials size.
  const Case cases[] = {
      {{" ME ", "me", ""}, 48, {}, 48, 0},
      {{"ann", "Me"}, 50, {"ann"}, 44, 0},
      {{"ann", "bob", "ann", "cy", "dee"}, 50, {"ann", "bob", "cy"}, 44, 12.8},
      {{"ann", "bob"}, 48, {"ann", "bob"}, 48, 0},
  };
  for (const auto& c : cases) {
    const auto look = xmpp_room_avatar_look(c.participants, "me", c.size);
    EXPECT_EQ(look.others, c.others);
    EXPECT_EQ(look.diameter, c.diameter);
    EXPECT_EQ(look.initials_size, c.initials);
  }
  // A speaker's picture comes from the one roster row that names them.
  XmppRoomAvatarRules rules;
  // Ann's picture is valid hex and Bob's "zz" is not, so the one becomes a data URL and the other
  // an empty text, not an error.
  const QVariantList roster{QVariantMap{{"jid", "ann@x"}, {"name", "Ann"}, {"imageHex", "89504e47"}},
                            QVariantMap{{"jid", "bob@x"}, {"name", "Bob"}, {"imageHex", "zz"}}};
  // The number 5 is no nickname and is skipped, which leaves two people.
  const auto people = rules.look({"ann", "bob", 5}, "me", roster, 48)["people"].toList();
  ASSERT_EQ(people.size(), 2);
  EXPECT_TRUE(people[0].toMap()["image"].toString().startsWith("data:image/png;base64,"));
  EXPECT_EQ(people[1].toMap()["image"].toString(), "");
}

// ---- Attachment tiles in a chat ----

TEST(XmppChatTiles, AnAttachmentRowHasOneTileModel) {
  Engine e;
  // The text holds a link on its first line and words on the second, while the other message is
  // plain. In the raw string \n stays two characters, which the JSON parser turns into a line
  // break.
  e.reply("messages", {R"({"messages":[{"id":1,"incoming":1,"text":"https://up.x/f/a/photo.png\nLook"},)"
                       R"({"id":2,"incoming":1,"text":"plain"}]})"});
  XmppChatScreenInputs in;
  in.channel = &e.channel.startup();
  in.poll = std::chrono::hours(1);
  in.profile_id = 3;
  in.jid = "bob@x";
  XmppChatScreenState s(std::move(in));
  s.start();
  ASSERT_TRUE(wait_for([&] { return s.messages().size() == 2; }));
  const QString id = s.messages()[0].toMap()["attachment"].toMap()["id"].toString();
  QObject* tile = s.attachmentTile(id);
  ASSERT_NE(tile, nullptr);
  EXPECT_EQ(tile->property("fileName").toString(), "photo.png");
  // Asking twice gives the same object, so a view that binds to the tile again keeps its state.
  EXPECT_EQ(s.attachmentTile(id), tile);
  EXPECT_EQ(s.attachmentTile("nothing"), nullptr);

  // Covered by another page, its pending preview stops retrying.
  auto* model = qobject_cast<MessageAttachmentTileModel*>(tile);
  ASSERT_NE(model, nullptr);
  EXPECT_TRUE(model->routeCurrent());
  s.setRouteCurrent(false);
  EXPECT_FALSE(model->routeCurrent());
  s.setRouteCurrent(true);
  EXPECT_TRUE(model->routeCurrent());
}

// ---- The views, offscreen ----

TEST(XmppRoomViews, DetailsShowWhatTheOwnerMayDoAndOutsideTextPlainly) {
  Details d;
  json room = occupants_room(3);
  // The name comes from outside and looks like markup with a picture. It must be shown as plain
  // characters; as rich text the label would try to fetch the picture.
  room["name"] = "<img src=\"http://127.0.0.1:1/x.png\"> Plans";
  room["occupants"][0]["nick"] = "me";
  d.rooms(room);
  d.e.reply("snapshot", {R"({"roster":[{"profileId":3,"jid":"ann@x","name":"Ann"}]})"});
  d.open();
  ASSERT_TRUE(wait_for([&] { return d.s->loaded(); }));
  testing::OffscreenView view("XmppRoomDetailsScreen.qml", "details", d.s.get(), QSize(420, 900));
  ASSERT_TRUE(wait_for([&] { return view.all("roomMember").size() == 5; }));
  // For an owner these are "adm", "mem" and "none"; the other owner and the user have no button.
  EXPECT_EQ(view.all("removeMember").size(), 3u);
  EXPECT_EQ(view.all("roomSettings").size(), 1u);
  EXPECT_EQ(view.all("deleteRoom").size(), 1u);
  EXPECT_EQ(view.all("inviteMember").size(), 1u);
  auto name = view.all("roomDetailsName");
  ASSERT_EQ(name.size(), 1u);
  EXPECT_EQ(name[0]->property("textFormat").toInt(), 0);  // Text.PlainText
  // Two other speakers: the overlapping form.
  EXPECT_EQ(view.all("roomOverlappingAvatars").size(), 0u);
  EXPECT_EQ(view.all("roomSpeakerAvatar").size(), 1u);  // ann alone besides "me"
}

TEST(XmppRoomViews, NewRoomShowsThePickerOnlyForTwoAccounts) {
  for (const bool two : {false, true}) {
    Engine e;
    // The list is left open here and closed where the reply is put together, so that a second
    // account can be added in between.
    std::string accounts = R"([{"id":4,"name":"Work","jid":"a@x","enabled":1,"hasPassword":1})";
    if (two) accounts += R"(,{"id":9,"name":"Home","jid":"b@x","enabled":1,"hasPassword":1})";
    e.reply("snapshot", {R"({"accounts":)" + accounts + "]}"});
    XmppRoomActionState s(e.channel.startup(), {});
    s.load();
    ASSERT_TRUE(wait_for([&] { return s.loaded(); }));
    testing::OffscreenView view("XmppRoomActionScreen.qml", "entry", &s);
    ASSERT_TRUE(wait_for([&] { return view.all("createRoom").size() == 1; }));
    EXPECT_EQ(view.all("roomAccountPicker").size(), two ? 1u : 0u);
    EXPECT_EQ(view.all("addXmppAccount").size(), 0u);
    EXPECT_TRUE(view.all("createRoom")[0]->isEnabled());
    // The rest needs the picker, which exists only with two accounts.
    if (!two) continue;
    // The picker names the chosen account.
    QQuickItem* picker = view.all("roomAccountPicker")[0];
    EXPECT_EQ(picker->property("displayText").toString(), "Work");
    s.select(9);
    // The field follows the selection at once, without waiting for the engine, since select() only
    // changes local state.
    EXPECT_EQ(picker->property("currentIndex").toInt(), 1);
    EXPECT_EQ(picker->property("displayText").toString(), "Home");
    // A reload that renames the chosen account, the list and the choice
    // otherwise the same: the field shows the new name.
    s.select(4);
    EXPECT_EQ(picker->property("displayText").toString(), "Work");
    e.reply("snapshot", {R"({"accounts":[{"id":4,"name":"Office","jid":"a@x","enabled":1,"hasPassword":1},)"
                         R"({"id":9,"name":"Home","jid":"b@x","enabled":1,"hasPassword":1}]})"});
    s.load();
    // The reload's reply comes later, so the new name is waited for; the index must then still be
    // 0.
    ASSERT_TRUE(wait_for([&] { return picker->property("displayText").toString() == "Office"; }))
        << picker->property("displayText").toString().toStdString();
    EXPECT_EQ(picker->property("currentIndex").toInt(), 0);
  }
}

// A poll that brings a new occupant and another's new role repaints that row
// in place and builds no member's row again.
TEST(XmppRoomViews, MembersKeepTheirRowsAcrossAPoll) {
  Details d;
  d.rooms(occupants_room(3));
  d.open();
  ASSERT_TRUE(wait_for([&] { return d.s->loaded(); }));
  testing::OffscreenView v("XmppRoomDetailsScreen.qml", "details", d.s.get(), QSize(420, 1000));
  ASSERT_TRUE(v.root);
  ASSERT_TRUE(wait_for([&] { return testing::find_items(v.root, "roomMember").size() == 5; }));
  // QPointers turn null when their item is destroyed, which is how a rebuilt row is found out
  // further down.
  std::vector<QPointer<QQuickItem>> rows;
  for (QQuickItem* row : testing::find_items(v.root, "roomMember")) rows.emplace_back(row);
  ASSERT_TRUE(testing::find_text(rows[3], QString(), "Member"));

  json room = occupants_room(3);
  // Index 3 is "mem" in the room and in the rows collected above, so rows[3] must change its text
  // from "Member" to "Admin".
  room["occupants"][3]["affiliation"] = 2;  // "mem" is made an admin
  // The new occupant goes to the end, so the five existing rows keep their positions.
  room["occupants"].push_back({{"nick", "new"}, {"affiliation", 0}});
  d.rooms(room);
  d.s->load();
  ASSERT_TRUE(wait_for([&] { return testing::find_items(v.root, "roomMember").size() == 6; }));
  for (const auto& row : rows) ASSERT_TRUE(row) << "a member's row was built again";
  EXPECT_TRUE(testing::find_text(rows[3], QString(), "Admin"));
  // Besides surviving, the row must still stand in fourth place and not be moved by the update.
  EXPECT_EQ(testing::find_items(v.root, "roomMember")[3], rows[3].data());
}

// A room page lies over the keypad of the tab it was opened from, as the
// shell's routed pages do (over a pointer shield): a tap on one of its
// rows is the row's alone.
TEST(XmppRoomViews, ATappedRowReachesNothingBelowThePage) {
  Details d;
  d.rooms(occupants_room(3));
  d.open();
  ASSERT_TRUE(wait_for([&] { return d.s->loaded(); }));
  Engine e;
  e.reply("snapshot", {R"({"accounts":[{"id":4,"name":"Work","jid":"a@x","enabled":1,"hasPassword":1}]})"});
  std::vector<QString> opened;
  XmppRoomActionState entry(e.channel.startup(),
                            [&](const QString& r, const QVariantMap&, std::function<void(QVariant)>) { opened.push_back(r); });
  entry.load();
  ASSERT_TRUE(wait_for([&] { return entry.loaded(); }));
  // Two private forms with one buddy: his row is tapped on one, his check
  // box on the other.
  Form f, g;
  for (Form* form : {&f, &g}) {
    form->e.reply("snapshot", {R"({"roster":[{"profileId":3,"jid":"bob@x","name":"Bob"}]})"});
    form->open(std::nullopt);
    // Set through the Qt property, which calls setPublic(); the invite list shows only in a
    // private creation form.
    form->s->setProperty("isPublic", false);
    ASSERT_TRUE(wait_for([&] { return form->s->roster().size() == 1; }));
  }

  // One page to put on top: its QML type, the property that takes its state, that state, the item
  // to tap, and the condition that holds once the tap has worked exactly once.
  struct Case {
    const char* page;
    const char* property;
    QObject* state;
    const char* row;
    std::function<bool()> tapped;
  };
  const Case cases[] = {
      {"XmppRoomDetailsScreen", "details", d.s.get(), "leaveRoom",
       [&] { return d.dialogs.asked == std::vector<std::string>{"Leave room?"}; }},
      {"XmppRoomActionScreen", "entry", &entry, "createRoom", [&] { return opened.size() == 1; }},
      {"XmppRoomFormScreen", "form", f.s.get(), "inviteBuddy", [&] { return f.s->invites().size() == 1; }},
      // The box in the row: one choice, not undone by the row's own tap.
      {"XmppRoomFormScreen", "form", g.s.get(), "inviteCheck", [&] { return g.s->invites().size() == 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    // Declared before the created item, so the context and its testState property outlive the
    // bindings that use them.
    QQmlContext context(testing::shared_qml_engine().rootContext());
    context.setContextProperty("testState", c.state);
    QQmlComponent component(&testing::shared_qml_engine());
    // The scene counts in "under" each tap that reaches the action filling the bottom layer. Over
    // it lie a shield and the page; %1 and %2 take the page's type and the name of its state
    // property.
    component.setData(QStringLiteral("import QtQuick\nimport Quillon.Controls\n"
                                     "Item {\n id: scene\n property int under: 0\n"
                                     " AccessibleAction { anchors.fill: parent; label: \"Key\"; "
                                     "onTap: function() { scene.under++ } }\n"
                                     " Item { anchors.fill: parent\n PointerShield {}\n"
                                     " %1 { anchors.fill: parent; %2: testState } }\n}")
                          .arg(c.page, c.property)
                          .toUtf8(),
                      QUrl("qrc:/qt/qml/Quillon/Shell/scene.qml"));
    std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(component.create(&context)));
    ASSERT_TRUE(root) << component.errorString().toStdString();
    QQuickWindow window;
    window.resize(420, 700);
    // This sets the visual parent only; root still owns the scene, and the window, declared later,
    // goes first.
    root->setParentItem(window.contentItem());
    root->setSize(QSizeF(420, 700));
    window.show();
    // The click needs a window that is really on show, and the first one may take long to appear,
    // hence the longer limit.
    ASSERT_TRUE(wait_for([&] { return window.isExposed(); }, 60000));
    QQuickItem* row = nullptr;
    // The search is repeated because rows from a model may not exist yet when the page is created;
    // row is assigned inside the condition.
    ASSERT_TRUE(wait_for([&] { return (row = testing::find_item(root.get(), c.row)) && row->isVisible(); }));
    // The click is given in window coordinates, so the row's centre is mapped out of the row's
    // own.
    const QPointF centre = row->mapToScene(QPointF(row->width() / 2, row->height() / 2));
    QTest::mouseClick(&window, Qt::LeftButton, {}, centre.toPoint());
    EXPECT_TRUE(wait_for(c.tapped)) << "the row did not take the tap";
    QCoreApplication::processEvents();
    // Checked again after the remaining events: if the check box and its row both took the tap,
    // the invite would be added and then removed, going from 1 back to 0.
    EXPECT_TRUE(c.tapped()) << "the tap was undone";
    EXPECT_EQ(root->property("under").toInt(), 0) << "the tap went on to what lies below";
  }
}

}  // namespace
}  // namespace quillon::ui
