#pragma once

// The fixture of the XMPP whole-program runs: prosody on loopback (its
// uploads over HTTPS with the test CA), alice's account stored and the
// program connected to it, bob a libstrophe client that the test pumps
// while it waits.

#include <functional>
#include <memory>
#include <sstream>

#include "tests/e2e/shell_e2e_fixture.h"
#include "tests/peers/prosody.h"
#include "xmpp/client/test_peer.h"
#include "xmpp/runtime/runtime.h"

namespace quillon::testing {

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
    ASSERT_TRUE(activate_window());
    connect_bob();
  }
  // bob signs in and is available: his first presence, which libstrophe
  // sends only while pumped, has come back to him from the server. Until
  // then a chat message to him finds no resource and is lost.
  void connect_bob() {
    bob_ = std::make_unique<xmpp::testing::TestPeer>("bob@localhost/e2e", "bobpw", prosody_.c2s_port(),
                                                     prosody_.ca_file().string());
    ASSERT_TRUE(bob_->connect());
    ASSERT_TRUE(bob_->wait_for("from=\"bob@localhost/e2e\"", 30s)) << stanzas();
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
  std::string messages_list(size_t from) { return latest_list(from, "QV_MESSAGES filter=", "QV_MESSAGES row "); }
  // The latest buddy list after `from`.
  std::string buddies_list(size_t from) { return latest_list(from, "QV_BUDDIES list", "QV_BUDDIES row "); }
  // The last `head` line after `from` with the `row` lines that follow it.
  std::string latest_list(size_t from, const std::string& head, const std::string& row) {
    const std::string s = log();
    const size_t at = s.rfind(head);
    if (at == std::string::npos || at < from) return {};
    size_t end = s.find('\n', at);
    while (end != std::string::npos && s.compare(end + 1, row.size(), row) == 0) end = s.find('\n', end + 1);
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


}  // namespace quillon::testing
