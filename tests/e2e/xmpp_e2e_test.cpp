// XMPP in the whole program under Xvfb: alice's XMPP account, stored here
// (or added on the account screen), connects to prosody, whose upload
// service speaks HTTPS with the test CA; bob is a plain libstrophe client.
// Presses are made where the controls are drawn in the 420 by 650 window at
// 10,10; what the program does is read from its standard output (page
// pushes, the invitation dialog, the buddy and message lists, the chat and
// account screens), its database, prosody and bob.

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
      if (pushed("/buddy", accepting)) {
        click(kBackButton);
        std::this_thread::sleep_for(600ms);
      }
    }
    return false;
  }, 120s)) << trail(accepting) << stanzas();
  // The list reads again after the answer: the request is gone. A press
  // beside the menu, or its key, may still open bob's page over the list on
  // a busy machine: back to the list, which reads again when shown.
  size_t covered_from = accepting;
  ASSERT_TRUE(wait_pumping([&] {
    if (pushed("/buddy", covered_from)) {
      covered_from = log().size();
      click(kBackButton);
    }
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
  open_chat_with_bob("Ping", before);
  if (HasFatalFailure()) return;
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

// A chat both ways: bob's message shows in alice's thread, hers reaches him
// asking for a receipt, and her bubble is marked once his receipt arrives,
// not before.
TEST_F(XmppE2eTest, MessagesGoBothWaysAndTheMarkFollowsBobsReceipt) {
  const size_t before = log().size();
  open_chat_with_bob("Hi alice", before);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(wait_pumping([&] {
    return chat_shown(before).find("row out=0 delivered=0 file= text=Hi alice") != std::string::npos;
  })) << trail(before);

  bob_->clear();
  ASSERT_TRUE(alice_sends("Hello bob")) << trail(before);
  std::string sent;
  for (const std::string& stanza : bob_->stanzas()) {
    if (stanza.find("Hello bob") != std::string::npos) sent = stanza;
  }
  EXPECT_NE(sent.find("urn:xmpp:receipts"), std::string::npos) << sent;
  std::smatch id;
  ASSERT_TRUE(std::regex_search(sent, id, std::regex("<message[^>]* id=\"([^\"]+)\""))) << sent;
  ASSERT_TRUE(wait_pumping([&] {
    return chat_shown(before).find("row out=1 delivered=0 file= text=Hello bob") != std::string::npos;
  })) << trail(before);
  // Held back a moment: nothing but bob's receipt may mark it.
  wait_pumping([] { return false; }, 3s);
  EXPECT_NE(chat_shown(before).find("row out=1 delivered=0 file= text=Hello bob"), std::string::npos)
      << chat_shown(before);
  screenshot("xmpp_chat_sent");

  bob_sends("<message type='chat' to='alice@localhost' id='receipt-1'><received xmlns='urn:xmpp:receipts' id='" +
            id[1].str() + "'/></message>");
  ASSERT_TRUE(wait_pumping([&] {
    return chat_shown(before).find("row out=1 delivered=1 file= text=Hello bob") != std::string::npos;
  })) << trail(before);
  EXPECT_EQ(db_number("SELECT Delivered FROM TextMessage WHERE Text='Hello bob' AND Incoming=0"), 1);
  std::this_thread::sleep_for(1s);
  screenshot("xmpp_chat_delivered");
}

// A picture from the chat's attachment menu: the file dialog picks it, the
// program PUTs it to prosody's upload service over HTTPS and sends its
// address; bob's GET of that address returns the file's bytes.
TEST_F(XmppE2eTest, APngGoesByPutAndBobsGetReturnsItsBytes) {
  for (const char* p : {"convert", "curl"}) {
    if (find_program(p).empty()) GTEST_SKIP() << p << " is not installed";
  }
  TempDir files("quillon-e2e-files");
  const std::filesystem::path png = files.path() / "sunrise.png";
  ASSERT_EQ(std::system(("convert -size 96x64 gradient:'#1e88e5-#fdd835' " + png.string()).c_str()), 0);
  const std::string bytes = read_text(png);
  ASSERT_EQ(bytes.compare(1, 3, "PNG"), 0);

  const size_t before = log().size();
  open_chat_with_bob("Send me the picture", before);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(wait_pumping([&] { return chat_shown(before).find("text=Send me the picture") != std::string::npos; }))
      << trail(before);
  std::this_thread::sleep_for(1s);

  // The menu beside the composer; its first entry picks images.
  const size_t picking = log().size();
  ASSERT_TRUE(wait_until([&] {
    for (int x = kAttachLeft; x <= kAttachRight; x += 8) {
      focus_window();
      click(x, kComposer.second);
      std::this_thread::sleep_for(600ms);
      xdotool("key Down Return");
      if (wait_pumping([&] { return chat_shown(picking).find(" picking=1 ") != std::string::npos; }, 2s)) return true;
      xdotool("key Escape");
    }
    return false;
  }, 120s)) << trail(picking);
  std::this_thread::sleep_for(1500ms);
  screenshot("xmpp_attach_dialog");
  // The dialog's location field takes the file's path.
  ASSERT_TRUE(wait_until([&] {
    focus_window();
    enter_dialog_path(png);
    return wait_pumping([&] { return chat_shown(picking).find(" pending=sunrise.png") != std::string::npos; }, 5s);
  }, 60s)) << trail(picking);
  std::this_thread::sleep_for(1s);
  screenshot("xmpp_attach_pending");

  bob_->clear();
  focus_window();
  click(kComposer);
  xdotool("key Return");
  const std::string prefix = "https://127.0.0.1:" + std::to_string(prosody_.http_port()) + "/";
  ASSERT_TRUE(wait_pumping([&] { return bob_->received("<body>" + prefix); })) << trail(picking) << stanzas();
  std::smatch url;
  const std::string got = stanzas();
  ASSERT_TRUE(std::regex_search(got, url, std::regex("<body>(https://[^<\\s]+)"))) << got;
  EXPECT_EQ(url[1].str().substr(url[1].str().size() - 12), "/sunrise.png") << url[1];
  // prosody's HTTP server took it by PUT.
  const std::string server_log = prosody_.log_text();
  EXPECT_TRUE(std::regex_search(server_log, std::regex("PUT [^\n]*/sunrise\\.png"))) << server_log.substr(0, 4000);

  const std::filesystem::path fetched = files.path() / "fetched.png";
  const std::filesystem::path curl_log = files.path() / "curl.log";
  EXPECT_EQ(std::system(("curl -sS --cacert " + prosody_.ca_file().string() + " -o " + fetched.string() + " '" +
                         url[1].str() + "' 2>" + curl_log.string()).c_str()),
            0)
      << read_text(curl_log);
  EXPECT_EQ(read_text(fetched), bytes);
  // alice's bubble holds the file.
  ASSERT_TRUE(wait_pumping([&] {
    return chat_shown(picking).find("row out=1 delivered=") != std::string::npos &&
           chat_shown(picking).find(" file=sunrise.png text=") != std::string::npos;
  })) << trail(picking);
  std::this_thread::sleep_for(2s);
  screenshot("xmpp_attach_sent");
}

// alice has no XMPP account yet and adds hers on the account screen, from
// the accounts page's add sheet: once saved it connects, and the screen of
// the saved account reads "Connected".
class XmppAccountE2eTest : public XmppE2eTest {
 protected:
  XmppAccountE2eTest() { xmpp_account_stored_ = false; }

  // The account screen's latest line after `from`.
  std::string account_shown(size_t from) {
    const std::string s = log();
    const size_t at = s.rfind("QV_XMPP_ACCOUNT id=");
    if (at == std::string::npos || at < from) return {};
    return s.substr(at, s.find('\n', at) - at);
  }
  // Presses the field at `at`, replaces its text with `text`, and waits
  // until the screen holds it under `key`.
  bool fill(std::pair<int, int> at, const std::string& key, const std::string& text, size_t from) {
    const std::string shown = key == "password" ? "password=set" : key + "=" + text;
    return wait_until([&] {
      focus_window();
      click(at);
      std::this_thread::sleep_for(300ms);
      xdotool("key ctrl+a BackSpace");
      xdotool("type --delay 30 '" + text + "'");
      return wait_until([&] { return (account_shown(from) + " ").find(" " + shown + " ") != std::string::npos; }, 3s);
    }, 60s);
  }

  // The accounts page's "Add account" and the add sheet's "XMPP" entry at
  // the window's foot; the account screen's fields, and its "Advanced" row.
  static constexpr std::pair<int, int> kAddAccount{380, 94};
  static constexpr std::pair<int, int> kAddXmpp{250, 622};
  static constexpr std::pair<int, int> kNameField{250, 160}, kJidField{250, 236}, kPasswordField{250, 312};
  static constexpr std::pair<int, int> kDomainField{250, 388};
  static constexpr std::pair<int, int> kAdvancedRow{250, 515}, kServerField{250, 590}, kSave{371, 93};
  // The accounts page's XMPP rows, under its SIP account's.
  static constexpr int kXmppRowX = 250, kXmppRowTop = 280, kXmppRowBottom = 400;
};

TEST_F(XmppAccountE2eTest, AliceSavedOnTheAccountScreenIsConnected) {
  const size_t before = log().size();
  ASSERT_TRUE(open_accounts(before)) << trail(before);
  ASSERT_TRUE(wait_until([&] {
    click(kAddAccount);
    std::this_thread::sleep_for(1500ms);
    screenshot("xmpp_account_sheet");
    click(kAddXmpp);
    return wait_until([&] { return pushed("/xmpp-account", before); }, 3s);
  })) << trail(before);
  ASSERT_TRUE(wait_until([&] { return account_shown(before).find("QV_XMPP_ACCOUNT id=new ") == 0; })) << trail(before);
  std::this_thread::sleep_for(1s);
  screenshot("xmpp_account_new");
  const size_t typing = log().size();
  ASSERT_TRUE(fill(kNameField, "name", "Chat", typing)) << trail(typing);
  ASSERT_TRUE(fill(kJidField, "jid", "alice@localhost", typing)) << trail(typing);
  ASSERT_TRUE(fill(kPasswordField, "password", "alicepw", typing)) << trail(typing);
  ASSERT_TRUE(fill(kDomainField, "domain", "localhost", typing)) << trail(typing);
  // The advanced section opens below, past the window's foot: its first
  // field is pressed, the next reached with Tab.
  ASSERT_TRUE(wait_until([&] {
    click(kAdvancedRow);
    return wait_until([&] { return account_shown(typing).find(" advanced=1 ") != std::string::npos; }, 3s);
  })) << trail(typing);
  std::this_thread::sleep_for(600ms);
  ASSERT_TRUE(fill(kServerField, "server", "127.0.0.1", typing)) << trail(typing);
  const std::string port = std::to_string(prosody_.c2s_port());
  xdotool("key Tab ctrl+a BackSpace");
  xdotool("type --delay 30 '" + port + "'");
  ASSERT_TRUE(wait_until([&] { return account_shown(typing).find(" port=" + port + " ") != std::string::npos; }))
      << trail(typing);
  screenshot("xmpp_account_typed");

  const size_t saving = log().size();
  const auto pressed = std::chrono::steady_clock::now();
  // Pressed again only while the screen has not started saving.
  ASSERT_TRUE(wait_until([&] {
    click(kSave);
    return wait_until([&] { return log().find(" saving=1 ", saving) != std::string::npos; }, 3s);
  })) << trail(saving);
  ASSERT_TRUE(wait_until([&] {
    return db_number("SELECT COUNT(*) FROM XmppProfiles WHERE Jid='alice@localhost' AND AccountEnabled=1") == 1;
  })) << trail(saving);
  ASSERT_TRUE(wait_until([&] { return authenticated(); })) << trail(saving) << prosody_.log_text();
  const auto authenticated_after = std::chrono::steady_clock::now() - pressed;

  // The saved account's row on the accounts page opens its screen, which
  // polls the engine's state.
  std::this_thread::sleep_for(1s);
  screenshot("xmpp_account_listed");
  ASSERT_TRUE(wait_until([&] {
    for (int y = kXmppRowTop; y <= kXmppRowBottom; y += 12) {
      const size_t pressing = log().size();
      click(kXmppRowX, y);
      if (wait_until([&] { return pushed("/xmpp-account", saving); }, 2s)) return true;
      // A press on the SIP account's row opened its page.
      if (pushed("/sip-account", pressing)) {
        click(kBackButton);
        std::this_thread::sleep_for(600ms);
      }
    }
    return false;
  })) << trail(saving);
  ASSERT_TRUE(wait_until([&] {
    const std::string shown = account_shown(saving);
    return shown.find("QV_XMPP_ACCOUNT id=new") != 0 && shown.find(" state=Connected ") != std::string::npos;
  })) << trail(saving);
  const auto connected_after = std::chrono::steady_clock::now() - pressed;
  // Timings only for the record: a loaded machine may take longer.
  std::printf("alice authenticated %lld ms after Save; her reopened screen read \"Connected\" after %lld ms\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(authenticated_after).count()),
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(connected_after).count()));
  EXPECT_NE(account_shown(saving).find(" jid=alice@localhost "), std::string::npos) << account_shown(saving);
  std::this_thread::sleep_for(1s);
  screenshot("xmpp_account_connected");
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
