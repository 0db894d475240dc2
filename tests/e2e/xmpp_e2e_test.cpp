// XMPP in the whole program under Xvfb: alice's XMPP account, stored here
// (or added on the account screen), connects to prosody, whose upload
// service speaks HTTPS with the test CA; bob is a plain libstrophe client.
// Presses are made where the controls are drawn in the 420 by 650 window at
// 10,10; what the program does is read from its standard output (page
// pushes, the invitation dialog, the buddy and message lists, the chat and
// account screens), its database, prosody and bob.

#include <functional>
#include <memory>
#include <regex>
#include <sstream>

#include "tests/e2e/shell_e2e_fixture.h"
#include "tests/peers/prosody.h"
#include "xmpp/client/test_peer.h"
#include "xmpp/runtime/runtime.h"

namespace quillon::testing {
namespace {

class XmppE2eTest : public ShellE2eTest {
 protected:
  XmppE2eTest() : prosody_(ProsodyConfig{.https = true}) {
    signed_in_ = false;
    extra_env_ = {"QV_CONTACTS_TRACE=1"};
  }
  void SetUp() override {
    for (const char* p : {"prosody", "xdotool", "import"}) {
      if (find_program(p).empty()) GTEST_SKIP() << p << " is not installed";
    }
    std::string error;
    ASSERT_TRUE(prosody_.start(error)) << error;
    ShellE2eTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    const std::string db = (dir_.path() / "local/quillon/quillon-v2.sqlite3").string();
    store_account(db);
    if (HasFatalFailure()) return;
    {
      sqlite3* handle = nullptr;
      ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
      const int rc = sqlite3_exec(handle, "INSERT INTO Config(xmppEnabled,imPresenceEnabled) VALUES(1,1)", nullptr,
                                  nullptr, nullptr);
      sqlite3_close(handle);
      ASSERT_EQ(rc, SQLITE_OK);
    }
    if (xmpp_account_stored_) {
      // Stored the way the program stores it (the password protected under
      // the fixture's folders), through the engine's own command.
      xmpp::Runtime runtime(db, [](const std::string&) {});
      const std::string saved = runtime.command(
          "{\"op\":\"save\",\"id\":0,\"name\":\"Chat\",\"jid\":\"alice@localhost\",\"domain\":\"localhost\","
          "\"password\":\"alicepw\",\"server\":\"127.0.0.1\",\"port\":\"" +
          std::to_string(prosody_.c2s_port()) + "\",\"resource\":\"desk\",\"enabled\":true,\"useTLS\":true}");
      ASSERT_EQ(saved.find("error"), std::string::npos) << saved;
    }
    // The engine trusts the test CA through OpenSSL's own variable, the
    // UI's uploads and downloads through the test build's.
    extra_env_.push_back("SSL_CERT_FILE=" + prosody_.ca_file().string());
    extra_env_.push_back("QUILLON_TEST_CA_FILE=" + prosody_.ca_file().string());
    ASSERT_TRUE(program_.start({QUILLON_PELLIDOR}, log_path(), error, program_env())) << error;
    ASSERT_TRUE(wait_text(sip_log_path(), " registration=4")) << log();
    // alice connects on her own: prosody authenticates her.
    if (xmpp_account_stored_) {
      ASSERT_TRUE(wait_until([&] { return authenticated(); }, 90s)) << prosody_.log_text() << log();
    }
    // Without the keyboard the window is inactive, and the shell shows no
    // invitation while the application is not in the foreground.
    focus_window();
    bob_ = std::make_unique<xmpp::testing::TestPeer>("bob@localhost/e2e", "bobpw", prosody_.c2s_port(),
                                                     prosody_.ca_file().string());
    ASSERT_TRUE(bob_->connect());
  }
  void TearDown() override {
    bob_.reset();
    ShellE2eTest::TearDown();
    prosody_.stop();
  }

  // Whether the running prosody (since its last start) has authenticated
  // alice.
  bool authenticated() const {
    const std::string s = prosody_.log_text();
    const size_t start = s.rfind("Hello and welcome to Prosody");
    return s.find("Authenticated as alice@localhost", start == std::string::npos ? 0 : start) != std::string::npos;
  }
  bool pushed(const std::string& route, size_t from) {
    return log().find("QV_PAGE push route=" + route + " ", from) != std::string::npos;
  }
  // The program's output after `from` and the engine's XMPP lines, for a
  // failure's message.
  std::string trail(size_t from) {
    std::string out = log().substr(std::min(from, log().size())) + "\n--- engine:\n";
    std::istringstream lines(read_text(sip_log_path()));
    for (std::string line; std::getline(lines, line);) {
      if (line.find("XMPP") != std::string::npos) out += line + "\n";
    }
    return out;
  }
  // Waits for `done` while bob's connection runs: libstrophe sends what bob
  // queued, and reads what reaches him, only while it is pumped.
  bool wait_pumping(const std::function<bool()>& done, std::chrono::milliseconds limit = 90s) {
    return wait_until([&] {
      if (bob_) bob_->pump(100ms);
      return done();
    }, limit);
  }
  void bob_sends(const std::string& xml) {
    bob_->send(xml);
    bob_->pump(300ms);
  }
  // Presses down column x until `done` holds, bob pumped between presses.
  bool press_pumping(int x, int top, int bottom, const std::function<bool()>& done,
                     std::chrono::milliseconds limit = 90s) {
    return wait_until([&] {
      for (int y = top; y <= bottom; y += 12) {
        click(x, y);
        if (wait_pumping(done, 1500ms)) return true;
      }
      return false;
    }, limit);
  }

  // bob makes `room` (an instant room) and invites alice through it.
  void bob_invites(const std::string& room) {
    const std::string jid = room + "@conference.localhost";
    bob_sends("<presence to='" + jid + "/bob'><x xmlns='http://jabber.org/protocol/muc'/></presence>");
    ASSERT_TRUE(bob_->wait_for("code=\"201\"", 30s)) << stanzas();
    bob_sends("<iq type='set' id='cfg-" + room + "' to='" + jid +
              "'><query xmlns='http://jabber.org/protocol/muc#owner'><x xmlns='jabber:x:data' "
              "type='submit'/></query></iq>");
    ASSERT_TRUE(bob_->wait_for("cfg-" + room, 30s)) << stanzas();
    bob_sends("<message to='" + jid + "'><x xmlns='http://jabber.org/protocol/muc#user'>"
              "<invite to='alice@localhost'><reason>Planning</reason></invite></x></message>");
  }
  // The dialog the shell shows for it, accepted with its right-hand button
  // low in the dialog centred on the window: the room's chat opens.
  void accept_room_invitation(size_t from) {
    ASSERT_TRUE(wait_pumping([&] { return log().find("QV_PAGE dialog xmpp-invitation kind=room", from) !=
                                          std::string::npos; }))
        << trail(from);
    std::this_thread::sleep_for(1s);  // past the dialog's opening transition
    screenshot("xmpp_invitation");
    ASSERT_TRUE(press_pumping(kAcceptX, kDialogTop, kDialogBottom, [&] { return pushed("/xmpp-chat", from); }))
        << trail(from);
  }
  std::string stanzas() const {
    std::string out;
    for (const std::string& s : bob_->stanzas()) out += s + "\n";
    return out;
  }
  // alice types `text` in the composer at the window's foot and sends it
  // with Return, until bob receives it.
  bool alice_sends(const std::string& text) {
    focus_window();
    return wait_until([&] {
      click(kComposer);
      xdotool("type --delay 40 '" + text + "'");
      xdotool("key Return");
      return bob_->wait_for(text, 5s);
    }, 90s);
  }

  // The latest unified list after `from` ("filter=… filters=…" and its
  // rows), empty while none was printed.
  std::string messages_list(size_t from) {
    const std::string s = log();
    const size_t at = s.rfind("QV_MESSAGES filter=");
    if (at == std::string::npos || at < from) return {};
    size_t end = s.find('\n', at);
    while (end != std::string::npos && s.compare(end + 1, 16, "QV_MESSAGES row ") == 0) end = s.find('\n', end + 1);
    return s.substr(at, end == std::string::npos ? std::string::npos : end - at);
  }
  // The latest buddy list after `from`.
  std::string buddies_list(size_t from) {
    const std::string s = log();
    const size_t at = s.rfind("QV_BUDDIES list");
    if (at == std::string::npos || at < from) return {};
    size_t end = s.find('\n', at);
    while (end != std::string::npos && s.compare(end + 1, 15, "QV_BUDDIES row ") == 0) end = s.find('\n', end + 1);
    return s.substr(at, end == std::string::npos ? std::string::npos : end - at);
  }

  // On the screen: the invitation dialog's Accept and Later, and the rows
  // its footer may lie in; the chat's composer; the rail's Messages and
  // Contacts cells; the row of the Contacts tab's pills, and the request
  // button at the first buddy's right; the unified list's filter tabs and
  // its first row; the header's own-presence button at its left.
  static constexpr int kAcceptX = 336, kLaterX = 152, kDialogTop = 300, kDialogBottom = 560;
  static constexpr std::pair<int, int> kComposer{180, 632};
  // Where the attachment menu's button, at the composer's left, may lie.
  static constexpr int kAttachLeft = 96, kAttachRight = 144;
  static constexpr std::pair<int, int> kMessagesTab{42, 290};
  static constexpr std::pair<int, int> kContactsTab{42, 178};
  static constexpr int kPillsY = 143, kRequestX = 398, kRowTop = 190, kRowBottom = 230;
  static constexpr int kFiltersTop = 134, kFiltersBottom = 158;
  static constexpr int kListRowX = 250, kListRowTop = 180, kListRowBottom = 260;
  static constexpr std::pair<int, int> kPresenceButton{46, 38};
  // The page bar's back arrow, where a page covers the tab.
  static constexpr std::pair<int, int> kBackButton{101, 93};

  // bob writes `text` to alice, and alice opens their chat from its row in
  // the Messages tab.
  void open_chat_with_bob(const std::string& text, size_t from) {
    bob_sends("<message type='chat' to='alice@localhost' id='hello-" + std::to_string(++hellos_) + "'><body>" +
              text + "</body></message>");
    ASSERT_TRUE(wait_pumping([&] {
      return db_number("SELECT COUNT(*) FROM TextMessage WHERE Text='" + text + "' AND Incoming=1") == 1;
    })) << trail(from);
    ASSERT_TRUE(wait_pumping([&] {
      click(kMessagesTab);
      return wait_until([&] { return messages_list(from).find("jid=bob@localhost") != std::string::npos; }, 3s);
    })) << trail(from);
    ASSERT_TRUE(press_pumping(kListRowX, kListRowTop, kListRowBottom, [&] { return pushed("/xmpp-chat", from); }))
        << trail(from);
  }
  // The chat screen's latest state line and rows after `from`.
  std::string chat_shown(size_t from) {
    const std::string s = log();
    const size_t at = s.rfind("QV_XMPP_CHAT jid=");
    if (at == std::string::npos || at < from) return {};
    size_t end = s.find('\n', at);
    while (end != std::string::npos && s.compare(end + 1, 17, "QV_XMPP_CHAT row ") == 0) end = s.find('\n', end + 1);
    return s.substr(at, end == std::string::npos ? std::string::npos : end - at);
  }

  // Cleared by a test whose alice adds her account herself.
  bool xmpp_account_stored_ = true;
  int hellos_ = 0;
  Prosody prosody_;
  std::unique_ptr<xmpp::testing::TestPeer> bob_;
};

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
  bob_ = std::make_unique<xmpp::testing::TestPeer>("bob@localhost/e2e", "bobpw", prosody_.c2s_port(),
                                                   prosody_.ca_file().string());
  ASSERT_TRUE(bob_->connect());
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
    xdotool("key ctrl+l");
    std::this_thread::sleep_for(500ms);
    xdotool("type --delay 30 '" + png.string() + "'");
    xdotool("key Return");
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
