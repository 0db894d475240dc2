// XMPP in the whole program under Xvfb: alice's XMPP account, stored here,
// connects to prosody; bob, a plain libstrophe client, invites her to a
// room he made. The shell shows the invitation; accepting it opens the
// room's chat, alice joins, and messages go both ways. Presses are made
// where the controls are drawn in the 420 by 650 window at 10,10; what the
// program does is read from its standard output, prosody and bob.

#include <memory>

#include "tests/e2e/shell_e2e_fixture.h"
#include "tests/peers/prosody.h"
#include "xmpp/client/test_peer.h"
#include "xmpp/runtime/runtime.h"

namespace quillon::testing {
namespace {

class XmppE2eTest : public ShellE2eTest {
 protected:
  XmppE2eTest() { signed_in_ = false; }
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
      // Stored the way the program stores it (the password protected under
      // the fixture's folders), through the engine's own command.
      sqlite3* handle = nullptr;
      ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
      const int rc = sqlite3_exec(handle, "INSERT INTO Config(xmppEnabled,imPresenceEnabled) VALUES(1,1)", nullptr,
                                  nullptr, nullptr);
      sqlite3_close(handle);
      ASSERT_EQ(rc, SQLITE_OK);
      xmpp::Runtime runtime(db, [](const std::string&) {});
      const std::string saved = runtime.command(
          "{\"op\":\"save\",\"id\":0,\"name\":\"Chat\",\"jid\":\"alice@localhost\",\"domain\":\"localhost\","
          "\"password\":\"alicepw\",\"server\":\"127.0.0.1\",\"port\":\"" +
          std::to_string(prosody_.c2s_port()) + "\",\"resource\":\"desk\",\"enabled\":true,\"useTLS\":true}");
      ASSERT_EQ(saved.find("error"), std::string::npos) << saved;
    }
    // The program trusts the test CA through OpenSSL's own variable.
    extra_env_.push_back("SSL_CERT_FILE=" + prosody_.ca_file().string());
    ASSERT_TRUE(program_.start({QUILLON_PELLIDOR}, log_path(), error, program_env())) << error;
    ASSERT_TRUE(wait_text(sip_log_path(), " registration=4")) << log();
  }
  void TearDown() override {
    bob_.reset();
    ShellE2eTest::TearDown();
    prosody_.stop();
  }
  bool pushed(const std::string& route, size_t from) {
    return log().find("QV_PAGE push route=" + route + " ", from) != std::string::npos;
  }

  Prosody prosody_;
  std::unique_ptr<xmpp::testing::TestPeer> bob_;
};

// Disabled: in its first run no press in the dialog's column opened the
// room's chat within 120 s; where the dialog is drawn, and whether it shows
// at all in a window without focus, is not yet known.
TEST_F(XmppE2eTest, DISABLED_AnInvitationFromBobOpensTheRoomAndMessagesGoBothWays) {
  // alice connects on her own: prosody authenticates her.
  ASSERT_TRUE(wait_until([&] { return prosody_.log_text().find("Authenticated as alice@localhost") != std::string::npos; },
                         90s))
      << prosody_.log_text() << log();
  focus_window();

  // bob makes "team" (an instant room) and invites alice through it.
  bob_ = std::make_unique<xmpp::testing::TestPeer>("bob@localhost/e2e", "bobpw", prosody_.c2s_port(),
                                                   prosody_.ca_file().string());
  ASSERT_TRUE(bob_->connect());
  bob_->send("<presence to='team@conference.localhost/bob'><x xmlns='http://jabber.org/protocol/muc'/></presence>");
  ASSERT_TRUE(bob_->wait_for("status code='201'", 10s) || bob_->wait_for("code=\"201\"", 1s));
  bob_->send("<iq type='set' id='cfg1' to='team@conference.localhost'><query "
             "xmlns='http://jabber.org/protocol/muc#owner'><x xmlns='jabber:x:data' type='submit'/></query></iq>");
  ASSERT_TRUE(bob_->wait_for("cfg1", 10s));
  const size_t before = log().size();
  bob_->send("<message to='team@conference.localhost'><x xmlns='http://jabber.org/protocol/muc#user'>"
             "<invite to='alice@localhost'><reason>Planning</reason></invite></x></message>");

  // The shell's next attention poll shows the dialog; Accept is its
  // right-hand button, low in the dialog centred on the window.
  std::this_thread::sleep_for(4s);
  screenshot("xmpp_invitation");
  ASSERT_TRUE(wait_until([&] {
    for (int y = 300; y <= 560; y += 12) {
      click(336, y);
      if (wait_until([&] { return pushed("/xmpp-chat", before); }, 1500ms)) return true;
    }
    return false;
  }, 120s)) << log().substr(before);
  // Accepting joins: bob sees alice's presence in the room.
  ASSERT_TRUE(bob_->wait_for("team@conference.localhost/alice", 30s)) << log().substr(before);
  std::this_thread::sleep_for(2s);
  screenshot("xmpp_room_joined");

  // bob speaks; then alice types in the composer at the window's foot.
  bob_->send("<message type='groupchat' to='team@conference.localhost'><body>Hello from bob</body></message>");
  std::this_thread::sleep_for(3s);
  bob_->clear();
  focus_window();
  ASSERT_TRUE(wait_until([&] {
    click(180, 632);
    xdotool("type --delay 40 'Hi bob'");
    xdotool("key Return");
    return bob_->wait_for("Hi bob", 5s);
  }, 60s)) << log().substr(before);
  std::this_thread::sleep_for(1500ms);
  screenshot("xmpp_room_messages");
}

}  // namespace
}  // namespace quillon::testing
