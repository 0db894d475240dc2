// The shell under Xvfb: dial links, the incoming call page, the keypad
// under the call page, first calls after each start, the registration badge.

#include "tests/e2e/shell_e2e_fixture.h"

namespace quillon::testing {
namespace {

// A tel: link given to a second start is forwarded to the running window,
// dialled through kamailio and answered by baresip; its call page is pushed
// without animation. Leaving the call page
// shows "Back To Call"; baresip hanging up ends the call and clears it.
TEST_F(ShellE2eTest, AForwardedTelLinkIsDialledAndHangingUpClearsBackToCall) {
  for (const char* p : {"xdotool", "import", "convert"}) {
    if (find_program(p).empty()) GTEST_SKIP() << p << " is not installed";
  }
  const size_t from = log().size();
  PeerProcess second;
  std::string error;
  ASSERT_TRUE(second.start({QUILLON_PELLIDOR, "tel:1002"}, dir_.path() / "second.log", error, program_env())) << error;
  EXPECT_EQ(second.wait(90s), 0) << read_text(dir_.path() / "second.log");
  ASSERT_TRUE(wait_log("QV_DIAL destination=1002 dialled=", from)) << log();
  // The dialled link's call page comes without a transition.
  EXPECT_TRUE(wait_log("QV_PAGE push route=/call animated=0", from)) << log();
  EXPECT_EQ(log().find("QV_PAGE push route=/call animated=1", from), std::string::npos) << log();
  ASSERT_TRUE(wait_log("QV_CALL state=3", from)) << log() << baresip_->log_text();
  // The call page's back arrow, pressed until the bar shows: the page
  // comes with the UI's next poll; before it the press meets the empty
  // number display.
  ASSERT_TRUE(wait_until([&] {
    if (back_to_call_shown()) return true;
    click(102, 90);
    std::this_thread::sleep_for(500ms);
    return back_to_call_shown();
  })) << log();
  screenshot("back_to_call");
  const size_t active = log().size();
  ASSERT_TRUE(baresip_->command("hangup", "", error)) << error;
  ASSERT_TRUE(wait_log("QV_CALL state=6", active)) << log();
  EXPECT_TRUE(wait_until([&] { return !back_to_call_shown(); })) << pixel(120, 637);
  screenshot("call_ended");
}

// sipp calls alice through kamailio: the program rings and shows the
// incoming screen.
TEST_F(ShellE2eTest, ASippCallPresentsTheIncomingScreen) {
  for (const char* p : {"sipp", "import", "convert"}) {
    if (find_program(p).empty()) GTEST_SKIP() << p << " is not installed";
  }
  const size_t from = log().size();
  const int streams = sink_inputs();
  TempDir sipp_dir("quillon-e2e-sipp");
  PeerProcess sipp;
  sipp_call(sipp, sipp_dir);
  ASSERT_TRUE(wait_log("QV_INCOMING sequence=", from)) << log() << read_text(sipp_dir.path() / "sipp.log");
  EXPECT_TRUE(wait_log("QV_CALL state=1", from)) << log();
  // The screen follows on the UI's next poll: the Answer button's green.
  EXPECT_TRUE(wait_until([&] { return incoming_shown(); })) << log();
  screenshot("incoming");
  // The ringtone plays on the sound server while the call rings (no call
  // media runs before an answer).
  EXPECT_TRUE(wait_until([&] { return sink_inputs() > streams; })) << "no ringtone stream";
  sipp.stop();
}

// The call page lies over the keypad. Presses on an empty spot of it and on
// its Answer and Decline buttons, each right above a key, reach only the
// page: the dialer's number never changes and no second call is dialled.
TEST_F(ShellE2eTest, PressesOnTheCallPageNeverReachTheKeypadBelow) {
  for (const char* p : {"sipp", "xdotool", "import", "convert"}) {
    if (find_program(p).empty()) GTEST_SKIP() << p << " is not installed";
  }
  const size_t from = log().size();
  {
    TempDir sipp_dir("quillon-e2e-sipp");
    PeerProcess sipp;
    sipp_call(sipp, sipp_dir);
    ASSERT_TRUE(wait_until([&] { return incoming_shown(); })) << log();
    screenshot("incoming_over_keypad");
    click(key('3'));  // the page's empty right side
    click(key('4'));
    const size_t answered = log().size();
    click(answer_at());
    ASSERT_TRUE(wait_log("QV_CALL state=3", answered)) << log() << read_text(sipp_dir.path() / "sipp.log");
    ASSERT_TRUE(wait_log("QV_CALL state=6", answered)) << log();  // bob hangs up
    EXPECT_EQ(sipp.wait(60s), 0) << read_text(sipp_dir.path() / "sipp.log");
  }
  {
    TempDir sipp_dir("quillon-e2e-sipp2");
    PeerProcess sipp;
    const size_t second = log().size();
    sipp_call(sipp, sipp_dir);
    ASSERT_TRUE(wait_log("QV_INCOMING sequence=", second)) << log();
    ASSERT_TRUE(wait_until([&] { return incoming_shown(); })) << log();
    const size_t declined = log().size();
    click(decline_at());
    ASSERT_TRUE(wait_log("QV_CALL state=6", declined)) << log();
    sipp.stop();
  }
  // Each press so far has been handled: the X server delivers them in order.
  EXPECT_EQ(log().find("QV_DIALER number=", from), std::string::npos) << log().substr(from);
  EXPECT_EQ(log().find("QV_DIAL destination=", from), std::string::npos) << log().substr(from);
  // The keypad itself still types once the page is gone.
  ASSERT_TRUE(wait_until([&] { return !incoming_shown(); }));
  click(key('7'));
  EXPECT_TRUE(wait_log("QV_DIALER number=7", from)) << log().substr(from);
}

// Start after start, a call placed as soon as the window shows goes out: the
// first press of the call button is never lost.
TEST_F(ShellE2eTest, TheFirstCallRightAfterEachStartGoesOut) {
  for (const char* p : {"xdotool", "import", "convert"}) {
    if (find_program(p).empty()) GTEST_SKIP() << p << " is not installed";
  }
  // With video on, the video button joins the call button once the
  // account's setting has loaded, which may be after the window shows.
  program_.stop(10s);
  std::string error;
  ASSERT_TRUE(storage::set_sip_account_local_video((dir_.path() / "local/quillon/quillon-v2.sqlite3").string(),
                                                   account_id_, true, error))
      << error;
  for (int start = 0; start < 10; ++start) {
    SCOPED_TRACE("start " + std::to_string(start));
    program_.stop(10s);
    const size_t registered = read_text(sip_log_path()).size();
    const std::filesystem::path out = dir_.path() / ("start" + std::to_string(start) + ".log");
    ASSERT_TRUE(program_.start({QUILLON_PELLIDOR}, out, error, program_env())) << error;
    const bool shown = wait_until([&] { return call_button_shown(); });
    if (!shown) screenshot("call_button_missing_" + std::to_string(start));
    ASSERT_TRUE(shown) << read_text(out);
    // Registration does not wait for the window; a call before it is refused aloud.
    ASSERT_TRUE(wait_text(sip_log_path(), " registration=4", registered)) << read_text(out);
    for (const char c : std::string("1002")) click(key(c));
    click(kCallButton);
    const bool dialled = wait_text(out, "QV_DIAL destination=1002");
    if (!dialled) screenshot("first_call_lost_" + std::to_string(start));
    ASSERT_TRUE(dialled) << read_text(out);
  }
}

// Over TCP the program sees kamailio go at once (the connection closes);
// over UDP only at the next refresh, minutes away.
class ShellE2eTcpTest : public ShellE2eTest {
 protected:
  ShellE2eTcpTest() { transport_ = "TCP"; }
};

// kamailio goes away and comes back on the same port: the account's
// registration leaves state 4 and returns to it, and the badge in the top
// bar follows (green when registered, at 343,38 on the screen).
TEST_F(ShellE2eTcpTest, TheBadgeFollowsKamailio) {
  for (const char* p : {"import", "convert"}) {
    if (find_program(p).empty()) GTEST_SKIP() << p << " is not installed";
  }
  const auto badge_registered = [&] { return pixel(343, 38) == "46,125,50"; };
  // Whether a state other than registered was logged after `from`. The
  // log may still take a line of the registration we saw before the stop,
  // so every line after `from` counts, not the first.
  const auto left_registered_after = [&](size_t from) {
    const std::string s = read_text(sip_log_path());
    for (size_t at = s.find(" registration=", from); at != std::string::npos; at = s.find(" registration=", at + 1)) {
      if (std::atoi(s.c_str() + at + 14) != 4) return true;
    }
    return false;
  };
  ASSERT_TRUE(wait_until(badge_registered)) << pixel(343, 38);
  screenshot("badge_registered");
  const size_t from = read_text(sip_log_path()).size();
  kamailio_->stop();
  ASSERT_TRUE(wait_until([&] { return left_registered_after(from); })) << read_text(sip_log_path()).substr(from);
  ASSERT_TRUE(wait_until([&] { return !badge_registered(); })) << pixel(343, 38);
  screenshot("badge_lost");
  const size_t lost = read_text(sip_log_path()).size();
  std::string error;
  ASSERT_TRUE(kamailio_->start(error, 60s)) << error;
  // A failed attempt after the restart leaves the program retrying from the
  // same local port, which the closed connection holds for a minute, at
  // pauses of up to 30 s: the way back can take two minutes.
  ASSERT_TRUE(wait_text(sip_log_path(), " registration=4", lost, 240s)) << read_text(sip_log_path()).substr(lost);
  EXPECT_TRUE(wait_until(badge_registered)) << pixel(343, 38);
  screenshot("badge_back");
}

}  // namespace
}  // namespace quillon::testing
