// The whole program under Xvfb: Pellidor with the real UI and engine, a
// stored account registered at kamailio, baresip as the callee and sipp as a
// caller; or, from an empty database, the provider sign-in against the fake
// portal. What the program does is read from its stderr (the engine's QV_
// lines); the screen at each step is saved under build/e2e_screenshots.

#include "tests/e2e/shell_e2e_fixture.h"

namespace quillon::testing {
namespace {

namespace fs = std::filesystem;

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
    // The ended call's page closes first: a second call ringing while it
    // still shows replaces it, and a press then can fall between the two.
    ASSERT_TRUE(wait_log("QV_PAGE closed route=/call", answered)) << log();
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
  ASSERT_TRUE(wait_log("QV_PAGE closed route=/call", log().rfind("QV_PAGE push route=/call"))) << log().substr(from);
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
  // A new standalone account has video off: one call button from the first
  // frame, pressed at once.
  first_presses_dial("video_off", false);
  if (HasFatalFailure()) return;
  // With video on, the video button joins the call button once the
  // account's setting has loaded, which may be after the window shows.
  program_.stop(10s);
  std::string error;
  ASSERT_TRUE(storage::set_sip_account_local_video(db_path(), account_id_, true, error)) << error;
  first_presses_dial("video_on", true);
}

// The number takes the keyboard by itself, at start and again once a call's
// page has closed: digits typed with no click land in it. Enter places no
// call (calls start from the call buttons); the call button then dials what
// was typed.
TEST_F(ShellE2eTest, TheNumberTakesTheKeysAtStartAndAfterEachCall) {
  for (const char* p : {"xdotool", "import", "convert"}) {
    if (find_program(p).empty()) GTEST_SKIP() << p << " is not installed";
  }
  ASSERT_TRUE(wait_until([&] { return call_button_shown(); })) << log();
  if (!activate_window()) return;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_TRUE(wait_until([&] { return keyboard_holder() == "item=numberField active=1"; }))
        << "last: " << keyboard_holder();
    const size_t typed = log().size();
    xdotool("type --delay 50 1002");
    ASSERT_TRUE(wait_log("QV_DIALER number=1002\n", typed)) << log().substr(typed);
    xdotool("key Return");
    screenshot(round == 0 ? "typed_at_start" : "typed_after_call");
    // The X server delivers the key before the press: one dial, the button's.
    click(kCallButton);
    ASSERT_TRUE(wait_log("QV_DIAL destination=1002", typed)) << log().substr(typed);
    ASSERT_TRUE(wait_log("QV_CALL state=3", typed)) << log().substr(typed) << baresip_->log_text();
    const std::string since = log().substr(typed);
    EXPECT_EQ(since.find("QV_DIAL destination="), since.rfind("QV_DIAL destination=")) << since;
    // While the call's page covers the Phone tab its keys are not the number's.
    ASSERT_TRUE(wait_log("QV_PAGE push route=/call", typed)) << log().substr(typed);
    EXPECT_TRUE(wait_until([&] { return keyboard_holder().rfind("item=numberField", 0) != 0; }))
        << keyboard_holder();
    std::string error;
    const size_t active = log().size();
    ASSERT_TRUE(baresip_->command("hangup", "", error)) << error;
    ASSERT_TRUE(wait_log("QV_CALL state=6", active)) << log().substr(active);
    ASSERT_TRUE(wait_log("QV_PAGE closed route=/call", active)) << log().substr(active);
  }
}

// The registration badge opens the accounts page, which shows alice's
// account as the engine reports it.
TEST_F(ShellE2eTest, TheAccountsPageShowsTheAccountRegistered) {
  for (const char* p : {"xdotool", "import"}) {
    if (find_program(p).empty()) GTEST_SKIP() << p << " is not installed";
  }
  const size_t from = log().size();
  const std::string row = "QV_ACCOUNTS id=" + std::to_string(account_id_) + " status=Registered code=0";
  ASSERT_TRUE(open_accounts(from)) << log();
  EXPECT_TRUE(wait_log(row, from)) << log().substr(from);
  screenshot("accounts_registered");
}

// Switched off on its page, the account leaves kamailio: a call to alice
// finds no binding there and rings nothing. Switched on, it registers again
// and the next call rings.
TEST_F(ShellE2eTest, SwitchingTheAccountOffRemovesItsBindingAndOnRestoresIt) {
  for (const char* p : {"sipp", "xdotool", "import"}) {
    if (find_program(p).empty()) GTEST_SKIP() << p << " is not installed";
  }
  const size_t from = log().size();
  ASSERT_TRUE(open_accounts(from)) << log();
  ASSERT_TRUE(wait_log("QV_ACCOUNTS id=" + std::to_string(account_id_) + " status=Registered", from)) << log();
  ASSERT_TRUE(wait_until([&] {
    click(256, 239);  // the account's row
    std::this_thread::sleep_for(500ms);
    return log().find("QV_PAGE push route=/sip-account", from) != std::string::npos;
  })) << log();
  std::this_thread::sleep_for(1500ms);
  screenshot("account_enabled");
  const size_t on = read_text(sip_log_path()).size();
  click(388, 150);  // the Enabled switch
  ASSERT_TRUE(wait_until([&] {
    const std::string s = read_text(sip_log_path());
    for (size_t at = s.find(" registration=", on); at != std::string::npos; at = s.find(" registration=", at + 1)) {
      if (std::atoi(s.c_str() + at + 14) != 4) return true;
    }
    return false;
  })) << read_text(sip_log_path()).substr(on) << log().substr(from);
  std::this_thread::sleep_for(1500ms);
  screenshot("account_disabled");
  {
    TempDir sipp_dir("quillon-e2e-sipp");
    PeerProcess sipp;
    const size_t called = log().size();
    sipp_call(sipp, sipp_dir);
    EXPECT_NE(sipp.wait(60s), 0) << read_text(sipp_dir.path() / "sipp.log");
    EXPECT_EQ(log().find("QV_INCOMING sequence=", called), std::string::npos) << log().substr(called);
  }
  const size_t off = read_text(sip_log_path()).size();
  click(388, 150);
  ASSERT_TRUE(wait_text(sip_log_path(), " registration=4", off)) << read_text(sip_log_path()).substr(off);
  {
    TempDir sipp_dir("quillon-e2e-sipp2");
    PeerProcess sipp;
    const size_t called = log().size();
    sipp_call(sipp, sipp_dir);
    EXPECT_TRUE(wait_log("QV_INCOMING sequence=", called)) << log().substr(called);
    sipp.stop();
  }
}

// Two accounts: the dial-out choice on the accounts page goes to the engine,
// which makes the other account the dial-out account.
class ShellE2eTwoAccountsTest : public ShellE2eTest {
 protected:
  ShellE2eTwoAccountsTest() { second_account_ = true; }
};

TEST_F(ShellE2eTwoAccountsTest, TheDialOutChoiceChangesTheEnginesDialOutAccount) {
  for (const char* p : {"xdotool", "import"}) {
    if (find_program(p).empty()) GTEST_SKIP() << p << " is not installed";
  }
  const size_t from = log().size();
  ASSERT_TRUE(open_accounts(from)) << log();
  const std::string second = "QV_ACCOUNTS id=" + std::to_string(second_id_) + " status=";
  ASSERT_TRUE(wait_log(second, from)) << log().substr(from);
  const std::string text = log();
  const size_t first = text.find("QV_ACCOUNTS id=", from);
  const int chosen = std::atoi(text.c_str() + text.find("dialout=", first) + 8);
  const int64_t other = chosen == account_id_ ? second_id_ : account_id_;
  screenshot("accounts_two");
  const size_t before = log().size();
  // The drop-down opens on a click; the keys pick the other entry.
  click(250, 163);
  std::this_thread::sleep_for(700ms);
  const std::string key = std::string("DISPLAY=") + xvfb_->display() + " xdotool key " +
                          (chosen == account_id_ ? "Down" : "Up") + " Return >/dev/null 2>&1";
  EXPECT_EQ(std::system(key.c_str()), 0);
  EXPECT_TRUE(wait_log("dialout=" + std::to_string(other), before)) << log().substr(before);
  screenshot("accounts_dial_out_changed");
}

// Deleting an account on its page, after its question, removes it from the
// engine: the accounts page lists only the other one.
TEST_F(ShellE2eTwoAccountsTest, DeletingAnAccountRemovesItFromTheEngine) {
  for (const char* p : {"xdotool", "import"}) {
    if (find_program(p).empty()) GTEST_SKIP() << p << " is not installed";
  }
  const size_t from = log().size();
  ASSERT_TRUE(open_accounts(from)) << log();
  ASSERT_TRUE(wait_log("QV_ACCOUNTS id=" + std::to_string(second_id_) + " status=Registered", from)) << log().substr(from);
  ASSERT_TRUE(wait_until([&] {
    click(256, 324);  // the second row
    std::this_thread::sleep_for(500ms);
    return log().find("QV_PAGE push route=/sip-account", from) != std::string::npos;
  })) << log();
  std::this_thread::sleep_for(1000ms);
  // To the foot of the page, where the delete button is, until its question
  // is asked: a slow machine may still be laying the page out.
  const std::string scroll = "DISPLAY=" + xvfb_->display() +
                             " xdotool mousemove 250 400 click 5 click 5 click 5 click 5 click 5 >/dev/null 2>&1";
  const size_t opened = log().size();
  ASSERT_TRUE(wait_until([&] {
    EXPECT_EQ(std::system(scroll.c_str()), 0);
    std::this_thread::sleep_for(1000ms);
    click(250, 612);
    return wait_until([&] { return log().find("QV_PAGE dialog title=Delete account?", opened) != std::string::npos; },
                      3s);
  })) << log().substr(opened);
  std::this_thread::sleep_for(1500ms);  // the question's opening transition
  screenshot("account_delete_question");
  const size_t asked = log().size();
  click(303, 372);  // the question's "Delete"
  // The page closes with its result and the list is read again without it.
  const std::string kept = "QV_ACCOUNTS id=" + std::to_string(account_id_) + " status=";
  ASSERT_TRUE(wait_log(kept, asked)) << log().substr(asked);
  EXPECT_EQ(log().find("QV_ACCOUNTS id=" + std::to_string(second_id_) + " ", asked), std::string::npos)
      << log().substr(asked);
  std::this_thread::sleep_for(600ms);  // past the page's closing transition
  screenshot("account_deleted");
}

// A wrong password: kamailio refuses every attempt, and the accounts page
// shows the failure.
class ShellE2eWrongPasswordTest : public ShellE2eTest {
 protected:
  ShellE2eWrongPasswordTest() { password_ = "not-alicepw"; }
};

TEST_F(ShellE2eWrongPasswordTest, TheAccountsPageShowsTheRefusedRegistration) {
  for (const char* p : {"xdotool", "import"}) {
    if (find_program(p).empty()) GTEST_SKIP() << p << " is not installed";
  }
  ASSERT_TRUE(wait_text(sip_log_path(), " registration=5")) << log() << kamailio_->log_text();
  const size_t from = log().size();
  ASSERT_TRUE(open_accounts(from)) << log();
  const std::string row = "QV_ACCOUNTS id=" + std::to_string(account_id_) + " status=Registration failed";
  EXPECT_TRUE(wait_log(row, from)) << log().substr(from);
  screenshot("accounts_failed");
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

// An empty database: the program starts on the provider sign-in, and the
// fake portal (trusted through the test CA) answers the sign-in.
class OnboardingE2eTest : public ShellE2eTest {
 protected:
  OnboardingE2eTest() { signed_in_ = false; }
  void SetUp() override {
    for (const char* p : {"python3", "openssl", "xdotool", "import", "convert"}) {
      if (find_program(p).empty()) GTEST_SKIP() << p << " is not installed";
    }
    ShellE2eTest::SetUp();
  }
  void TearDown() override {
    ShellE2eTest::TearDown();
    portal_.stop(10s);
  }

  // Starts the portal, whose sign-in answers `result` (JSON), then the program.
  void launch(const std::string& result) {
    const fs::path routes = portal_dir_.write(
        "routes.json", R"({"POST /parse/functions/autoProvisioning": {"json": {"result": )" + result + "}}}");
    std::string error;
    // The portal ends when its standard input does: one that stays open.
    ASSERT_TRUE(portal_.start({"sh", "-c", "tail -f /dev/null | python3 \"$0\" \"$@\"",
                               std::string(QUILLON_SOURCE_DIR) + "/tests/fakes/hosted_portal/hosted_portal.py", "--dir",
                               portal_dir_.path().string(), "--name", "127.0.0.1", "--routes", routes.string()},
                              portal_dir_.path() / "portal.log", error))
        << error;
    ASSERT_TRUE(wait_text(portal_dir_.path() / "portal.log", "PORT ")) << read_text(portal_dir_.path() / "portal.log");
    const std::string out = read_text(portal_dir_.path() / "portal.log");
    const int port = std::atoi(out.c_str() + out.find("PORT ") + 5);
    ASSERT_GT(port, 0) << out;
    extra_env_ = {"QUILLON_TEST_CA_FILE=" + (portal_dir_.path() / "ca.pem").string(),
                  "QUILLON_TEST_PORTAL_HOST=127.0.0.1:" + std::to_string(port)};
    restart();
  }
  void restart() {
    program_.stop(10s);
    std::string error;
    ASSERT_TRUE(program_.start({QUILLON_PELLIDOR}, log_path(), error, program_env())) << error;
  }
  std::string registrar() const { return "127.0.0.1:" + std::to_string(kamailio_->udp_port()); }
  // The sign-in page's Continue button, in the brand colour.
  bool sign_in_shown() { return pixel(kSignInContinue.first, kSignInContinue.second) == "82,82,159"; }
  // The page's look at a few spots off its input fields (whose caret blinks):
  // the title row and the Continue button's place.
  std::string look() {
    const Screen screen = grab();
    std::string out;
    static constexpr std::pair<int, int> kSpots[] = {{38, 38}, {70, 38}, {110, 38}, {50, 430}, {220, 610}};
    for (const auto& [x, y] : kSpots) out += screen.at(x, y) + ";";
    return out;
  }
  // Provider ID and password typed into the sign-in page; Enter submits.
  void sign_in(const std::string& provider, const std::string& password) {
    // Without a window manager nothing gives the window the keyboard: the
    // test does, for the window under the pointer.
    const std::string display = "DISPLAY=" + xvfb_->display() + " ";
    const std::string focus = display + "xdotool mousemove " + std::to_string(kProviderField.first) + " " +
                              std::to_string(kProviderField.second) + " && " + display + "xdotool windowfocus --sync $(" +
                              display + "xdotool getmouselocation --shell | sed -n 's/^WINDOW=//p') >/dev/null 2>&1";
    EXPECT_EQ(std::system(focus.c_str()), 0) << "xdotool windowfocus";
    click(kProviderField);
    type(provider);
    key("Return");  // on to the password
    type(password);
    key("Return");
  }
  void type(const std::string& text) {
    const std::string command = "DISPLAY=" + xvfb_->display() + " xdotool type --delay 50 '" + text + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << "xdotool type";
  }
  void key(const std::string& name) {
    const std::string command = "DISPLAY=" + xvfb_->display() + " xdotool key " + name + " >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << "xdotool key";
  }
  std::string preferences() const { return read_text(dir_.path() / "roam/Quillon/app_preferences.json"); }
  std::string portal_requests() const { return read_text(portal_dir_.path() / "requests.jsonl"); }

  // On the screen: the window sits at 10,10, 420 by 650.
  static constexpr std::pair<int, int> kProviderField{220, 303};
  static constexpr std::pair<int, int> kSignInContinue{50, 430};
  TempDir portal_dir_{"quillon-e2e-portal"};
  PeerProcess portal_;
};

// Signing in provisions alice: the permission setup has nothing to ask on
// this machine, so the shell follows at once and alice registers.
TEST_F(OnboardingE2eTest, AnEmptyDatabaseSignsInAndOpensTheShell) {
  launch(R"({"operatorcode": "acme", "version": 1, "settings": {"miscellaneous": {"autoprov": "Enabled"},
            "provisioning": {"providername": "Acme", "transport": "udp", "externalsip": [
            {"sipusername": "alice", "sippassword": "alicepw", "domain": ")" + registrar() + R"("}]}}})");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(wait_until([&] { return sign_in_shown(); })) << log();
  screenshot("onboarding_sign_in");
  EXPECT_FALSE(call_button_shown());
  sign_in("acme", "webpw");
  const bool registered = wait_text(sip_log_path(), " registration=4");
  if (!registered) screenshot("onboarding_sign_in_failed");
  ASSERT_TRUE(registered) << log() << portal_requests();
  EXPECT_NE(portal_requests().find("autoProvisioning"), std::string::npos);
  ASSERT_TRUE(wait_until([&] { return call_button_shown(); })) << log();
  screenshot("onboarding_shell");
}

// A provider whose set-up asks for a SIP login: the login page comes back
// after a restart, from the pending setup the UI kept.
TEST_F(OnboardingE2eTest, APendingSetupSurvivesARestart) {
  launch(R"({"operatorcode": "acme", "settings": {"provisioning": {"domain": ")" + registrar() +
         R"(", "transport": "udp"}}})");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(wait_until([&] { return sign_in_shown(); })) << log();
  const std::string sign_in_look = look();
  sign_in("acme", "webpw");
  ASSERT_TRUE(wait_until([&] { return preferences().find("quillon.pendingProviderSetup") != std::string::npos; }))
      << log() << portal_requests();
  // The SIP login's look, once it holds still for a second: a page still
  // sliding in can show one frame for a while on a loaded machine.
  std::string sip_login_look;
  ASSERT_TRUE(wait_until([&] {
    sip_login_look = look();
    if (sip_login_look == sign_in_look) return false;
    std::this_thread::sleep_for(1s);
    return sip_login_look == look();
  }));
  screenshot("onboarding_sip_login");
  restart();
  if (HasFatalFailure()) return;
  // The SIP login again, not the sign-in form, and no shell.
  ASSERT_TRUE(wait_until([&] { return look() == sip_login_look; })) << log();
  screenshot("onboarding_sip_login_restarted");
  EXPECT_FALSE(call_button_shown());
  EXPECT_NE(preferences().find("quillon.pendingProviderSetup"), std::string::npos);
}

}  // namespace
}  // namespace quillon::testing
