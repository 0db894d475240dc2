// ZRTP end to end between two whole programs: alice (the fixture's) calls
// bob (a second one on a display of its own) through kamailio. Each signs in
// at a fake portal of its own (trusted through the test CA), whose
// provisioning turns audio encryption on with ZRTP as the key exchange.
// What the call screens show is read from their QV_CALL_UI lines.

#include <sqlite3.h>

#include "tests/e2e/shell_e2e_fixture.h"

namespace quillon::testing {
namespace {

class ZrtpE2eTest : public ShellE2eTest {
 protected:
  ZrtpE2eTest() { signed_in_ = false; }
  void SetUp() override {
    for (const char* p : {"python3", "openssl", "xdotool", "import", "convert"}) {
      if (find_program(p).empty()) GTEST_SKIP() << p << " is not installed";
    }
    ShellE2eTest::SetUp();
  }
  void TearDown() override {
    bob_.program.stop(10s);
    ShellE2eTest::TearDown();
    for (Portal* p : {&alice_portal_, &bob_portal_}) p->process.stop(10s);
  }

  struct Portal {
    TempDir dir{"quillon-e2e-portal"};
    PeerProcess process;
    std::vector<std::string> env;  // what a program trusts and asks it with
    std::string requests() const { return read_text(dir.path() / "requests.jsonl"); }
  };
  // A portal whose sign-in provisions `user` at kamailio with SRTP keyed by
  // ZRTP.
  void start_portal(Portal& portal, const std::string& user, const std::string& password) {
    const std::string registrar = "127.0.0.1:" + std::to_string(kamailio_->udp_port());
    const auto routes = portal.dir.write(
        "routes.json", R"({"POST /parse/functions/autoProvisioning": {"json": {"result": {"operatorcode": "acme",
        "version": 1, "settings": {"miscellaneous": {"autoprov": "Enabled"}, "provisioning": {"providername": "Acme",
        "transport": "udp", "srtp": "Enabled", "mediakeyexchange": "ZRTP", "externalsip": [{"sipusername": ")" +
                           user + R"(", "sippassword": ")" + password + R"(", "domain": ")" + registrar +
                           R"("}]}}}}}})");
    std::string error;
    // The portal ends when its standard input does: one that stays open.
    ASSERT_TRUE(portal.process.start({"sh", "-c", "tail -f /dev/null | python3 \"$0\" \"$@\"",
                                      std::string(QUILLON_SOURCE_DIR) + "/tests/fakes/hosted_portal/hosted_portal.py",
                                      "--dir", portal.dir.path().string(), "--name", "127.0.0.1", "--routes",
                                      routes.string()},
                                     portal.dir.path() / "portal.log", error))
        << error;
    ASSERT_TRUE(wait_text(portal.dir.path() / "portal.log", "PORT ")) << read_text(portal.dir.path() / "portal.log");
    const std::string out = read_text(portal.dir.path() / "portal.log");
    const int port = std::atoi(out.c_str() + out.find("PORT ") + 5);
    ASSERT_GT(port, 0) << out;
    portal.env = {"QUILLON_TEST_CA_FILE=" + (portal.dir.path() / "ca.pem").string(),
                  "QUILLON_TEST_PORTAL_HOST=127.0.0.1:" + std::to_string(port)};
  }
  // On the program's sign-in page (on screen()), provider and password, then
  // the wait for its account to register.
  void sign_in(const std::filesystem::path& sip_log, const Portal& portal, const std::function<std::string()>& log) {
    ASSERT_TRUE(wait_until([&] { return pixel(kSignInContinue.first, kSignInContinue.second) == "82,82,159"; }))
        << log();
    focus_window();
    click(kProviderField);
    xdotool("type --delay 50 acme");
    xdotool("key Return");  // on to the password
    xdotool("type --delay 50 webpw");
    xdotool("key Return");
    ASSERT_TRUE(wait_text(sip_log, " registration=4")) << log() << portal.requests() << kamailio_->log_text();
    EXPECT_NE(portal.requests().find("autoProvisioning"), std::string::npos);
  }
  // Both programs signed in: alice on the fixture's display, bob on his own
  // with his own user folders.
  void sign_in_both() {
    start_portal(alice_portal_, "alice", "alicepw");
    if (HasFatalFailure()) return;
    start_portal(bob_portal_, "bob", "bobpw");
    if (HasFatalFailure()) return;
    std::string error;
    extra_env_ = alice_portal_.env;
    ASSERT_TRUE(program_.start({QUILLON_PELLIDOR}, log_path(), error, program_env())) << error;
    sign_in(sip_log_path(), alice_portal_, [&] { return log(); });
    if (HasFatalFailure()) return;

    bob_.user = "bob";
    bob_.xvfb = std::make_unique<host::testing::XvfbServer>();
    // The new server set DISPLAY for the test's own process: the fixture's
    // program and its helpers stay on the first.
    setenv("DISPLAY", xvfb_->display().c_str(), 1);
    ASSERT_FALSE(bob_.xvfb->display().empty()) << "the second Xvfb did not start";
    make_home(bob_.dir.path());
    ASSERT_TRUE(storage::open_app_database(bob_.database(), error)) << error;
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open(bob_.database().c_str(), &handle), SQLITE_OK);
    const int rc = sqlite3_exec(handle, "UPDATE Preferences SET siplog=1", nullptr, nullptr, nullptr);
    sqlite3_close(handle);
    ASSERT_EQ(rc, SQLITE_OK);
    extra_env_ = bob_portal_.env;
    bob_.env = program_env();
    extra_env_ = alice_portal_.env;
    for (const std::string& entry : home_env(bob_.dir.path())) bob_.env.push_back(entry);
    bob_.env.push_back("DISPLAY=" + bob_.xvfb->display());
    ASSERT_TRUE(bob_.program.start({QUILLON_PELLIDOR}, bob_.log_path(), error, bob_.env)) << error;
    OnScreen on(*this, bob_);
    sign_in(bob_.sip_log_path(), bob_portal_, [&] { return bob_.log(); });
  }
  // What provisioning stored for a program's account.
  static std::string media_settings(const std::string& db) {
    sqlite3* handle = nullptr;
    std::string out;
    if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_busy_timeout(handle, 3000);  // the program may be writing
      sqlite3_stmt* statement = nullptr;
      if (sqlite3_prepare_v2(handle, "SELECT EncryptAudio||'/'||MediaKeyExchange FROM SIPAccounts", -1, &statement,
                             nullptr) == SQLITE_OK &&
          sqlite3_step(statement) == SQLITE_ROW) {
        out = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
      }
      sqlite3_finalize(statement);
    }
    sqlite3_close(handle);
    return out;
  }
  // The code the last "Verify ZRTP" or "ZRTP verified" line of `text` after
  // `from` names, "" without one.
  static std::string shown_code(const std::string& text, size_t from, const std::string& label = "Verify ZRTP") {
    const std::string head = "QV_CALL_UI encryption text=" + label + " sas=";
    const size_t at = text.rfind(head);
    if (at == std::string::npos || at < from) return {};
    const size_t start = at + head.size();
    return text.substr(start, text.find('\n', start) - start);
  }
  // A count the last statistics line after `from` shows in `row`
  // ("Section/Label"), -1 without one.
  static int64_t statistic(const std::string& text, const std::string& row, size_t from) {
    const size_t line = text.rfind("QV_CALL_UI statistics ");
    if (line == std::string::npos || line < from) return -1;
    const size_t at = text.find(row + "=", line);
    if (at == std::string::npos || at > text.find('\n', line)) return -1;
    const std::string value = text.substr(at + row.size() + 1, text.find_first_of(";\n", at) - at - row.size() - 1);
    if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::stoll(value);
  }
  // The call header's ZRTP button, first in its status row, and the
  // dialog's "Codes match"; the statistics button at the row's end.
  static constexpr std::pair<int, int> kZrtpButton{166, 190}, kCodesMatch{344, 453}, kStatisticsButton{386, 190};
  // The sign-in page's provider field and Continue button.
  static constexpr std::pair<int, int> kProviderField{220, 303}, kSignInContinue{50, 430};

  Portal alice_portal_, bob_portal_;
  OtherProgram bob_;
};

// Both calls show the same code; "Codes match" on alice's turns only hers to
// "ZRTP verified".
TEST_F(ZrtpE2eTest, BothShowTheSameCodeAndCodesMatchVerifiesOnlyThatSide) {
  sign_in_both();
  if (HasFatalFailure()) return;
  // Provisioning turned SRTP on with ZRTP for both; the store may land after
  // the sign-in page has gone.
  std::string ours_stored, theirs_stored;
  EXPECT_TRUE(wait_until([&] {
    ours_stored = media_settings(db_path());
    theirs_stored = media_settings(bob_.database());
    return ours_stored == "Always/ZRTP" && theirs_stored == "Always/ZRTP";
  }, 30s)) << ours_stored << " / " << theirs_stored;
  ASSERT_TRUE(wait_until([&] { return call_button_shown(); })) << log();
  const size_t from = log().size(), bob_from = bob_.log().size();
  PeerProcess dial;
  std::string error;
  ASSERT_TRUE(dial.start({QUILLON_PELLIDOR, "sip:bob@127.0.0.1"}, dir_.path() / "second.log", error, program_env()))
      << error;
  EXPECT_EQ(dial.wait(90s), 0) << read_text(dir_.path() / "second.log");
  ASSERT_TRUE(wait_text(bob_.log_path(), "QV_CALL state=1", bob_from)) << log().substr(from) << bob_.log().substr(bob_from);
  {
    OnScreen on(*this, bob_);
    ASSERT_TRUE(wait_until([&] { return incoming_shown(); })) << bob_.log().substr(bob_from);
    click(answer_at());
  }
  ASSERT_TRUE(wait_log("QV_CALL state=3", from)) << log().substr(from);
  ASSERT_TRUE(wait_text(bob_.log_path(), "QV_CALL state=3", bob_from)) << bob_.log().substr(bob_from);

  // The same code on both once ZRTP has secured the media.
  std::string ours, theirs;
  EXPECT_TRUE(wait_until([&] {
    ours = shown_code(log(), from);
    theirs = shown_code(bob_.log(), bob_from);
    return !ours.empty() && !theirs.empty();
  })) << log().substr(from) << "\n---\n" << bob_.log().substr(bob_from);
  EXPECT_EQ(ours, theirs);
  screenshot("zrtp_alice_code");
  {
    OnScreen on(*this, bob_);
    screenshot("zrtp_bob_code");
  }
  if (ours.empty()) return;

  // Alice's dialog shows the code, offers no reset, and confirms.
  const size_t asked = log().size();
  EXPECT_TRUE(wait_until([&] {
    click(kZrtpButton);
    std::this_thread::sleep_for(700ms);
    return log().find("QV_CALL_UI zrtp_dialog", asked) != std::string::npos;
  }, 30s)) << log().substr(asked);
  EXPECT_TRUE(wait_log("QV_CALL_UI zrtp_dialog sas=" + ours + " reset=false", asked)) << log().substr(asked);
  screenshot("zrtp_dialog");
  click(kCodesMatch);
  EXPECT_TRUE(wait_log("QV_CALL_UI zrtp_verify ok=true", asked)) << log().substr(asked);
  EXPECT_TRUE(wait_until([&] { return shown_code(log(), asked, "ZRTP verified") == ours; })) << log().substr(asked);
  screenshot("zrtp_alice_verified");
  // Bob's stays unverified.
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(bob_.log().find("QV_CALL_UI encryption text=ZRTP verified", bob_from), std::string::npos)
      << bob_.log().substr(bob_from);
  EXPECT_EQ(shown_code(bob_.log(), bob_from), ours);

  // A second look at alice's offers the reset.
  const size_t again = log().size();
  EXPECT_TRUE(wait_until([&] {
    click(kZrtpButton);
    std::this_thread::sleep_for(700ms);
    return log().find("QV_CALL_UI zrtp_dialog", again) != std::string::npos;
  }, 30s)) << log().substr(again);
  EXPECT_TRUE(wait_log("QV_CALL_UI zrtp_dialog sas=" + ours + " reset=true", again)) << log().substr(again);
  screenshot("zrtp_dialog_verified");

  // The secured call's statistics: packets go both ways, and on.
  click(200, 130);  // on the dialog's scrim, which closes it
  const size_t stats = log().size();
  EXPECT_TRUE(wait_until([&] {
    click(kStatisticsButton);
    std::this_thread::sleep_for(1s);
    return log().find("QV_CALL_UI statistics ", stats) != std::string::npos;
  }, 30s)) << log().substr(stats);
  int64_t sent = -1, received = -1;
  EXPECT_TRUE(wait_until([&] {
    sent = statistic(log(), "Data sent/Packets", stats);
    received = statistic(log(), "Data received/Packets", stats);
    return sent > 0 && received > 0;
  })) << log().substr(stats);
  const size_t later = log().size();
  EXPECT_TRUE(wait_until([&] {
    return statistic(log(), "Data sent/Packets", later) > sent &&
           statistic(log(), "Data received/Packets", later) > received;
  })) << log().substr(later);
  screenshot("zrtp_statistics");
}

}  // namespace
}  // namespace quillon::testing
