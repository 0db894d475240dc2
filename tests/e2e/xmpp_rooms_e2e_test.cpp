// XMPP rooms in the whole program against prosody: alice creates "Team
// Room" through "New Room" and the room form with bob invited, removes him
// from the room's details, and leaves a room, whose chat then closes. bob
// is the libstrophe client of the fixture; what he receives is what the
// server made of alice's actions.

#include <initializer_list>

#include "tests/e2e/xmpp_e2e_fixture.h"

namespace quillon::testing {
namespace {

class XmppRoomsE2eTest : public XmppE2eTest {
 protected:
  void SetUp() override {
    // bob on alice's roster at the server: the room form offers him.
    prosody_.set_roster("alice", {{"bob@localhost", "Bob"}});
    XmppE2eTest::SetUp();
  }

  // bob enters `room` as "bob"; false when the room refuses him.
  bool bob_joins(const std::string& room) {
    bob_->clear();
    bob_sends("<presence to='" + room + "/bob'><x xmlns='http://jabber.org/protocol/muc'/></presence>");
    return bob_->wait_for("status code=\"110\"", 30s) && !bob_->received("type=\"error\"");
  }
  // Whether one stanza that bob received holds all of `parts`.
  bool bob_got(std::initializer_list<std::string> parts) const {
    for (const std::string& s : bob_->stanzas()) {
      bool all = true;
      for (const std::string& part : parts) all = all && s.find(part) != std::string::npos;
      if (all) return true;
    }
    return false;
  }
  // The room's details, from the chat's header.
  void open_details(size_t from) {
    ASSERT_TRUE(press_pumping(kDetailsX, kBarTop, kBarBottom, [&] { return pushed("/xmpp-room-details", from); }))
        << trail(from);
    std::this_thread::sleep_for(1500ms);  // past the push and the first listing
  }
  // `ask` raises the question, which "Confirm" answers, until `done`
  // holds: a press during its opening transition may dismiss it.
  bool confirm(const std::string& question, const std::function<void()>& ask, const std::function<bool()>& done) {
    return wait_until([&] {
      if (done()) return true;
      const size_t asked = log().size();
      ask();
      if (!wait_pumping([&] { return log().find("QV_PAGE dialog title=" + question, asked) != std::string::npos; },
                        5s)) {
        return false;
      }
      std::this_thread::sleep_for(1500ms);  // the question's opening transition
      screenshot("xmpp_room_question");
      click(kConfirm);
      return wait_pumping(done, 10s);
    }, 180s);
  }

  // The room form read off the screen (the default light theme): the
  // "Public room" switch's track in the brand colour while on; bob's check
  // box outlined while he is offered, and filled once he is chosen (his
  // chip above then moves his row down).
  bool public_on() { return pixel(380, 321) == kBrand; }
  bool bob_offered() { return pixel(384, 416) == kOutline; }
  bool bob_chosen() { return pixel(388, 448) == kBrand; }
  static constexpr const char* kBrand = "82,82,159";
  static constexpr const char* kOutline = "203,213,225";

  // The chat's header band with the room details button at its right; the
  // Messages tab's "New message" button; the rows of a page's list; the
  // room form's name field, its "Public room" switch, the first buddy to
  // invite and its confirm button; bob's remove button in the owner's
  // details; "Leave room" in a member's details; the question's "Confirm".
  static constexpr int kDetailsX = 406, kBarTop = 80, kBarBottom = 110;
  static constexpr std::pair<int, int> kNewMessage{392, 98};
  static constexpr int kRowX = 250;
  static constexpr std::pair<int, int> kRoomName{250, 156};
  static constexpr std::pair<int, int> kPublicSwitch{380, 321};
  static constexpr std::pair<int, int> kFirstBuddy{250, 416};  // bob, before he is chosen
  static constexpr std::pair<int, int> kSaveRoom{402, 94};
  static constexpr std::pair<int, int> kRemoveMember{402, 468};
  static constexpr std::pair<int, int> kLeaveRoom{250, 470};
  static constexpr std::pair<int, int> kConfirm{303, 372};
};

// "New Room", then "Create room": a private "Team Room" with bob ticked.
// bob gets the room's invitation, the room on prosody is the one the form
// asked for and lets him in as a member; alice, its owner, removes him
// from the room's details.
TEST_F(XmppRoomsE2eTest, TeamRoomIsCreatedWithBobInvitedAndAliceRemovesHim) {
  const size_t before = log().size();
  // The form lists the roster the engine keeps from the server.
  ASSERT_TRUE(wait_pumping([&] { return db_number("SELECT COUNT(*) FROM XmppRoster WHERE Jid='bob@localhost'") == 1; }))
      << trail(before);
  ASSERT_TRUE(wait_pumping([&] {
    click(kMessagesTab);
    return wait_until([&] { return !messages_list(before).empty(); }, 3s);
  })) << trail(before);
  // "New Room" is the second entry of the "New message" menu.
  ASSERT_TRUE(wait_pumping([&] {
    focus_window();
    click(kNewMessage);
    std::this_thread::sleep_for(600ms);
    xdotool("key Down Down Return");
    return wait_until([&] { return pushed("/xmpp-new-room", before); }, 3s);
  })) << trail(before);
  std::this_thread::sleep_for(1s);
  screenshot("xmpp_new_room");
  // One usable account: no account picker, "Create room" first.
  ASSERT_TRUE(press_pumping(kRowX, 140, 170, [&] { return pushed("/xmpp-room-form", before); })) << trail(before);
  std::this_thread::sleep_for(1500ms);

  // The form is drawn, "Public room" on.
  ASSERT_TRUE(wait_pumping([&] { return public_on(); })) << trail(before);
  focus_window();
  click(kRoomName);
  xdotool("type --delay 40 'Team Room'");
  // Off, the invite list shows bob once the roster has been read.
  ASSERT_TRUE(wait_pumping([&] {
    if (public_on()) {
      click(kPublicSwitch);
      std::this_thread::sleep_for(800ms);
    }
    return !public_on() && bob_offered();
  })) << trail(before);
  ASSERT_TRUE(wait_pumping([&] {
    if (!bob_chosen()) {
      click(kFirstBuddy);
      std::this_thread::sleep_for(800ms);
    }
    return bob_chosen();
  })) << trail(before);
  screenshot("xmpp_room_form");
  const size_t created = log().size();
  // The form gives way to the room's chat, over "New Room". A press
  // while the form is busy does nothing.
  ASSERT_TRUE(wait_pumping([&] {
    click(kSaveRoom);
    return wait_pumping([&] { return pushed("/xmpp-chat", created); }, 20s);
  })) << trail(created);
  EXPECT_TRUE(wait_pumping([&] { return log().find("QV_PAGE closed route=/xmpp-room-form", created) != std::string::npos; },
                           30s))
      << trail(created);
  EXPECT_EQ(log().find("QV_PAGE closed route=/xmpp-new-room", created), std::string::npos) << trail(created);
  ASSERT_TRUE(wait_pumping([&] {
    return bob_got({"from=\"team-room@conference.localhost\"", "<invite ", "http://jabber.org/protocol/muc#user"});
  })) << trail(created) << stanzas();
  std::this_thread::sleep_for(1s);
  screenshot("xmpp_room_created");

  // The room as prosody describes it: named as typed, kept, members only.
  bob_sends("<iq type='get' id='room-info' to='team-room@conference.localhost'>"
            "<query xmlns='http://jabber.org/protocol/disco#info'/></iq>");
  ASSERT_TRUE(bob_->wait_for("id=\"room-info\"", 30s)) << stanzas();
  EXPECT_TRUE(bob_got({"id=\"room-info\"", "type=\"result\"", "name=\"Team Room\"", "muc_membersonly",
                       "muc_persistent"}))
      << stanzas();
  // The invitation made bob a member: the members-only room lets him in.
  ASSERT_TRUE(bob_joins("team-room@conference.localhost")) << stanzas();
  EXPECT_TRUE(bob_got({"from=\"team-room@conference.localhost/bob\"", "affiliation=\"member\""})) << stanzas();

  open_details(created);
  screenshot("xmpp_room_details_owner");
  bob_->clear();
  ASSERT_TRUE(confirm("Remove bob?", [&] { click(kRemoveMember); }, [&] {
    return bob_got({"from=\"team-room@conference.localhost/bob\"", "type=\"unavailable\"", "status code=\"307\""});
  })) << trail(created) << stanzas();
  // The next listing has him gone.
  std::this_thread::sleep_for(4s);
  screenshot("xmpp_room_member_removed");
}

// bob's room, joined from his invitation: alice leaves it from its
// details, which close together with the room's chat; bob sees her go.
TEST_F(XmppRoomsE2eTest, AliceLeavesARoomAndItsChatCloses) {
  const size_t before = log().size();
  bob_invites("plans");
  if (HasFatalFailure()) return;
  accept_room_invitation(before);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(bob_->wait_for("plans@conference.localhost/alice", 60s)) << trail(before);
  const size_t joined = log().size();
  open_details(joined);
  screenshot("xmpp_room_details_member");

  bob_->clear();
  const size_t leaving = log().size();
  ASSERT_TRUE(confirm("Leave room?", [&] { click(kLeaveRoom); }, [&] {
    return bob_got({"from=\"plans@conference.localhost/alice\"", "type=\"unavailable\""});
  })) << trail(leaving) << stanzas();
  // Both pages close.
  ASSERT_TRUE(wait_pumping([&] {
    const std::string s = log();
    return s.find("QV_PAGE closed route=/xmpp-room-details", leaving) != std::string::npos &&
           s.find("QV_PAGE closed route=/xmpp-chat", leaving) != std::string::npos;
  })) << trail(leaving);
  EXPECT_EQ(db_number("SELECT LeftByUser FROM XmppRooms WHERE Jid='plans@conference.localhost'"), 1);
  // The pages took their presses: the keypad of the Phone tab below them
  // got none.
  EXPECT_EQ(log().find("QV_DIALER number=", joined), std::string::npos) << trail(joined);
  std::this_thread::sleep_for(1s);
  screenshot("xmpp_room_left");
}

}  // namespace
}  // namespace quillon::testing
