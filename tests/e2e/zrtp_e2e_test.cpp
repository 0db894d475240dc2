// ZRTP end to end between two whole programs: alice (the fixture's) calls
// bob (a second one on a display of its own) through kamailio, both
// accounts with audio encryption on and ZRTP as the key exchange. What the
// call screens show is read from their QV_CALL_UI lines.

#include <sqlite3.h>

#include "tests/e2e/shell_e2e_fixture.h"

namespace quillon::testing {
namespace {

class ZrtpE2eTest : public ShellE2eTest {
 protected:
  void prepare_database(const std::string& db) override { use_zrtp(db); }

  static void use_zrtp(const std::string& db) {
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
    // The account's media settings are read only when all of them are there.
    for (const auto& [column, declaration] : std::vector<std::pair<std::string, std::string>>{
             {"EncryptAudio", "TEXT"}, {"IceEnabled", "INTEGER"}, {"EnableSipVideo", "INTEGER"},
             {"CallRecording", "INTEGER"}, {"DTMFMode", "TEXT"}, {"MediaKeyExchange", "TEXT NOT NULL DEFAULT 'SDES'"}}) {
      storage::ensure_columns(handle, "SIPAccounts", column, declaration);
    }
    const int rc = sqlite3_exec(handle, "UPDATE SIPAccounts SET EncryptAudio='Enabled',MediaKeyExchange='ZRTP'",
                                nullptr, nullptr, nullptr);
    sqlite3_close(handle);
    ASSERT_EQ(rc, SQLITE_OK);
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
  // The call header's ZRTP button, and the dialog's "Codes match".
  static constexpr std::pair<int, int> kZrtpButton{300, 202}, kCodesMatch{344, 453};

  OtherProgram bob_;
};

// Both calls show the same code; "Codes match" on alice's turns only hers to
// "ZRTP verified".
TEST_F(ZrtpE2eTest, BothShowTheSameCodeAndCodesMatchVerifiesOnlyThatSide) {
  for (const char* p : {"xdotool", "import", "convert"}) {
    if (find_program(p).empty()) GTEST_SKIP() << p << " is not installed";
  }
  start_other(bob_, "bob", "bobpw", use_zrtp);
  if (HasFatalFailure()) return;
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
}

}  // namespace
}  // namespace quillon::testing
