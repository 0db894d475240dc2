// XMPP in the whole program under Xvfb: alice's XMPP account, stored here,
// connects to prosody; bob is a plain libstrophe client. Presses are made
// where the controls are drawn in the 420 by 650 window at 10,10; what the
// program does is read from its standard output (page pushes, the
// invitation dialog, the buddy and message lists), its database, prosody
// and bob.

#include <regex>

#include "tests/e2e/xmpp_e2e_fixture.h"

namespace quillon::testing {
namespace {

TEST_F(XmppE2eTest, AnInvitationFromBobOpensTheRoomAndMessagesGoBothWays) {
  const size_t before = log().size();
  bob_invites("team");
  if (HasFatalFailure()) return;
  accept_room_invitation(before);
  if (HasFatalFailure()) return;
  // Accepting joins: bob sees alice's presence in the room.
  ASSERT_TRUE(bob_->wait_for("team@conference.localhost/alice", 60s)) << trail(before);
  std::this_thread::sleep_for(2s);
  screenshot("xmpp_room_joined");

  // bob speaks and alice's engine keeps it for the room's chat; then alice
  // types in the composer.
  bob_sends("<message type='groupchat' to='team@conference.localhost'><body>Hello from bob</body></message>");
  ASSERT_TRUE(wait_pumping([&] {
    return db_number("SELECT COUNT(*) FROM TextMessage WHERE Text='Hello from bob' AND Incoming=1") == 1;
  })) << trail(before);
  bob_->clear();
  ASSERT_TRUE(alice_sends("Hi bob")) << trail(before);
  std::this_thread::sleep_for(1500ms);
  screenshot("xmpp_room_messages");
}

// A buddy request from bob: the shell's dialog, put off with "Later"; the
// Contacts tab's buddies show "Presence request", Accept there clears it,
// and bob is approved. Then alice's own "Away" reaches him.
TEST_F(XmppE2eTest, BobsBuddyRequestIsAcceptedFromTheBuddyListAndAliceAwayReachesHim) {
  const size_t before = log().size();
  // The server hands the approval only to resources that read their roster.
  bob_sends("<iq type='get' id='roster-1'><query xmlns='jabber:iq:roster'/></iq>");
  ASSERT_TRUE(bob_->wait_for("roster-1", 30s)) << stanzas();
  bob_sends("<presence to='alice@localhost' type='subscribe'/>");
  ASSERT_TRUE(wait_pumping([&] {
    return log().find("QV_PAGE dialog xmpp-invitation kind=buddy", before) != std::string::npos;
  })) << trail(before);
  std::this_thread::sleep_for(1s);
  screenshot("xmpp_buddy_request");
  ASSERT_TRUE(press_pumping(kLaterX, kDialogTop, kDialogBottom, [&] {
    return log().find("QV_PAGE dialog xmpp-invitation closed", before) != std::string::npos;
  })) << trail(before);
  EXPECT_FALSE(bob_->received("type=\"subscribed\"")) << "Later answered the request";

  // The Contacts tab, then its "Buddies" pill.
  const size_t listed = log().size();
  ASSERT_TRUE(wait_pumping([&] {
    click(kContactsTab);
    return wait_until([&] { return log().find("QV_CONTACTS pill=", listed) != std::string::npos; }, 3s);
  })) << trail(listed);
  ASSERT_TRUE(wait_pumping([&] {
    for (int x = 90; x <= 400; x += 30) {
      click(x, kPillsY);
      if (wait_until([&] { return !buddies_list(listed).empty(); }, 4s)) return true;
    }
    return false;
  })) << trail(listed);
  ASSERT_TRUE(wait_pumping([&] {
    return buddies_list(listed).find("title=Bob subtitle=Presence request request=1") != std::string::npos;
  })) << trail(listed);
  std::this_thread::sleep_for(1s);
  screenshot("xmpp_buddies_request");

  // The request button opens its menu; Accept is its first entry.
  const size_t accepting = log().size();
  ASSERT_TRUE(wait_until([&] {
    for (int y = kRowTop; y <= kRowBottom; y += 12) {
      focus_window();
      click(kRequestX, y);
      std::this_thread::sleep_for(600ms);
      xdotool("key Down Return");
      if (wait_pumping([&] { return bob_->received("type=\"subscribed\""); }, 2s)) return true;
      // A press beside the button may have opened the buddy's page.
      if (pushed("/", accepting)) {
        click(kBackButton);
        std::this_thread::sleep_for(600ms);
      }
    }
    return false;
  }, 120s)) << trail(accepting) << stanzas();
  // The list reads again after the answer: the request is gone.
  ASSERT_TRUE(wait_pumping([&] {
    const std::string list = buddies_list(accepting);
    return list.find("title=Bob ") != std::string::npos && list.find("request=1") == std::string::npos;
  })) << trail(accepting);
  screenshot("xmpp_buddies_accepted");

  // alice's presence button in the header, then "Away" in its menu (the
  // second entry).
  bob_->clear();
  bool left = false;
  ASSERT_TRUE(wait_until([&] {
    focus_window();
    // The header spans the window, or only the pane right of the rail.
    left = !left;
    click(left ? kPresenceButton : std::pair<int, int>{kPresenceButton.first + 64, kPresenceButton.second});
    std::this_thread::sleep_for(600ms);
    xdotool("key Down Down Return");
    return wait_pumping([&] { return bob_->received("<show>away</show>"); }, 3s);
  }, 90s)) << trail(accepting) << stanzas();
  std::this_thread::sleep_for(1s);
  screenshot("xmpp_presence_away");
}

// With prosody killed a send from the chat with bob fails with the
// engine's sentence; once prosody is back alice connects again on her own
// and the same text goes.
TEST_F(XmppE2eTest, WithProsodyKilledSendsFailAndTheAccountComesBack) {
  const size_t before = log().size();
  bob_sends("<message type='chat' to='alice@localhost' id='hello-2'><body>Ping</body></message>");
  ASSERT_TRUE(wait_pumping([&] {
    return db_number("SELECT COUNT(*) FROM TextMessage WHERE Text='Ping' AND Incoming=1") == 1;
  })) << trail(before);
  // The chat, from its row in the Messages tab.
  ASSERT_TRUE(wait_pumping([&] {
    click(kMessagesTab);
    return wait_until([&] { return messages_list(before).find("jid=bob@localhost") != std::string::npos; }, 3s);
  })) << trail(before);
  ASSERT_TRUE(press_pumping(kListRowX, kListRowTop, kListRowBottom, [&] { return pushed("/xmpp-chat", before); }))
      << trail(before);
  std::this_thread::sleep_for(1s);

  bob_.reset();
  const size_t engine_before = read_text(sip_log_path()).size();
  prosody_.kill();
  const size_t killed = log().size();
  // The engine sees the connection go (the text sent before that would go
  // to the dead socket).
  ASSERT_TRUE(wait_text(sip_log_path(), " disconnected, code=", engine_before)) << trail(killed);
  focus_window();
  click(kComposer);
  xdotool("type --delay 40 'Still there'");
  ASSERT_TRUE(wait_until([&] {
    xdotool("key Return");
    return wait_until([&] { return log().find("QV_SNACK XMPP account is not connected", killed) != std::string::npos; },
                      3s);
  }, 120s)) << trail(killed);
  screenshot("xmpp_send_offline");
  EXPECT_EQ(db_number("SELECT COUNT(*) FROM TextMessage WHERE Text='Still there'"), 0);

  std::string error;
  const size_t engine_offline = read_text(sip_log_path()).size();
  ASSERT_TRUE(prosody_.start(error)) << error;
  ASSERT_TRUE(wait_until([&] {
    const std::string engine = read_text(sip_log_path());
    static const std::regex connected("XMPP account [0-9]+ connected");
    return engine.size() > engine_offline && std::regex_search(engine.begin() + engine_offline, engine.end(), connected);
  }, 300s)) << trail(killed) << prosody_.log_text();
  connect_bob();
  if (HasFatalFailure()) return;
  // The failed send kept the text in the composer.
  ASSERT_TRUE(wait_until([&] {
    focus_window();
    click(kComposer);
    xdotool("key Return");
    return bob_->wait_for("Still there", 5s);
  }, 120s)) << trail(killed);
}

// A chat with bob and a room sit in the Messages tab's one list: "IM"
// shows the chat, "Rooms" the room.
TEST_F(XmppE2eTest, AChatAndARoomShareTheMessagesListUnderImAndRooms) {
  const size_t before = log().size();
  bob_sends("<message type='chat' to='alice@localhost' id='hello-1'><body>Hi alice</body></message>");
  ASSERT_TRUE(wait_pumping([&] {
    return db_number("SELECT COUNT(*) FROM TextMessage WHERE Text='Hi alice' AND Incoming=1") == 1;
  })) << trail(before);
  bob_invites("plans");
  if (HasFatalFailure()) return;
  accept_room_invitation(before);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(bob_->wait_for("plans@conference.localhost/alice", 60s)) << trail(before);

  // Back from the room's chat (its page bar's arrow) to the Messages tab.
  ASSERT_TRUE(wait_pumping([&] {
    click(kBackButton);
    std::this_thread::sleep_for(600ms);
    click(kMessagesTab);
    return wait_until([&] {
      const std::string list = messages_list(before);
      return list.find("jid=bob@localhost") != std::string::npos &&
             list.find("jid=plans@conference.localhost") != std::string::npos;
    }, 3s);
  })) << trail(before);
  EXPECT_NE(messages_list(before).find("filters=All|IM|Rooms"), std::string::npos) << messages_list(before);
  std::this_thread::sleep_for(1s);
  screenshot("xmpp_unified_all");

  // The filter tabs in a row under the search field, pressed along until
  // each is selected.
  for (const std::string& filter : {std::string("IM"), std::string("Rooms")}) {
    const auto selected = [&] { return messages_list(before).find("QV_MESSAGES filter=" + filter + " ") == 0; };
    ASSERT_TRUE(wait_until([&] {
      for (int y = kFiltersTop; y <= kFiltersBottom; y += 12) {
        for (int x = 90; x <= 420 && !selected(); x += 16) {
          click(x, y);
          std::this_thread::sleep_for(200ms);
        }
      }
      return selected();
    }, 120s)) << trail(before);
    const std::string list = messages_list(before);
    if (filter == "IM") {
      EXPECT_NE(list.find("room=0 jid=bob@localhost"), std::string::npos) << list;
      EXPECT_EQ(list.find("plans@conference.localhost"), std::string::npos) << list;
    } else {
      EXPECT_NE(list.find("room=1 jid=plans@conference.localhost"), std::string::npos) << list;
      EXPECT_EQ(list.find("bob@localhost"), std::string::npos) << list;
    }
    std::this_thread::sleep_for(600ms);
    screenshot("xmpp_unified_" + filter);
  }
}

}  // namespace
}  // namespace quillon::testing
