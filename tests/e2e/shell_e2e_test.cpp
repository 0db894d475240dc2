// The whole program under Xvfb: Pellidor with the real UI and engine, a
// stored account registered at kamailio, baresip as the callee and sipp as a
// caller; or, from an empty database, the provider sign-in against the fake
// portal. What the program does is read from its stderr (the engine's QV_
// lines); the screen at each step is saved under build/e2e_screenshots.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "host/xvfb_server_test.h"
#include "storage/account_store.h"
#include "storage/app_database.h"
#include "tests/peers/baresip.h"
#include "tests/peers/kamailio.h"
#include "tests/peers/peer_process.h"
#include "tests/peers/pulseaudio.h"

namespace quillon::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Polls `done` every 100 ms until it holds or `limit` passes.
// How many streams play on the test's sound server (its own sine tones
// among them).
int sink_inputs() {
  int count = 0;
  if (FILE* p = popen("pactl list short sink-inputs 2>/dev/null", "r")) {
    char line[512];
    while (fgets(line, sizeof line, p) != nullptr) ++count;
    pclose(p);
  }
  return count;
}

template <typename F>
bool wait_until(F done, std::chrono::milliseconds limit = 90s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

class ShellE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* p : {"Xvfb", "kamailio", "baresip", "pulseaudio"}) {
      if (find_program(p).empty()) GTEST_SKIP() << p << " is not installed";
    }
    xvfb_ = std::make_unique<host::testing::XvfbServer>();
    if (xvfb_->display().empty()) GTEST_SKIP() << "Xvfb did not start";
    std::string error;
    ASSERT_TRUE(pulse_.start(error, 60s)) << error;
    KamailioConfig k;
    k.tls = false;
    k.users = {{"alice", "alicepw"}, {"bob", "bobpw"}, {"1002", "pw1002"}};
    kamailio_ = std::make_unique<Kamailio>(k);
    ASSERT_TRUE(kamailio_->start(error, 60s)) << error;
    BaresipConfig callee;
    callee.user = "1002";
    callee.password = "pw1002";
    callee.registrar_port = kamailio_->udp_port();
    baresip_ = std::make_unique<Baresip>(callee);
    ASSERT_TRUE(baresip_->start(error, 60s)) << error;

    // A user of its own; the account is stored the way the program stores
    // it, its password protected under the same folders.
    const fs::path home = dir_.path();
    setenv("LOCALAPPDATA", (home / "local").c_str(), 1);
    setenv("APPDATA", (home / "roam").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (home / "rt").c_str(), 1);
    fs::create_directories(home / "local/quillon");
    fs::create_directories(home / "roam");
    fs::create_directories(home / "rt");
    ::chmod((home / "rt").c_str(), 0700);
    const std::string db = (home / "local/quillon/quillon-v2.sqlite3").string();
    ASSERT_TRUE(storage::open_app_database(db, error)) << error;
    if (signed_in_) store_account(db);
    if (HasFatalFailure()) return;
    // The SIP log on: it records the account's registration states.
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
    const int rc = sqlite3_exec(handle, "UPDATE Preferences SET siplog=1", nullptr, nullptr, nullptr);
    sqlite3_close(handle);
    ASSERT_EQ(rc, SQLITE_OK);
    if (!signed_in_) return;

    ASSERT_TRUE(program_.start({QUILLON_PELLIDOR}, log_path(), error, program_env())) << error;
    if (password_ == "alicepw") {
      ASSERT_TRUE(wait_text(sip_log_path(), " registration=4")) << log() << kamailio_->log_text();
    }
  }

  void store_account(const std::string& db) {
    std::string error;
    storage::SipAccountUpdate u;
    u.account_name = "Desk";
    u.username = "alice";
    u.password = password_;
    u.domain = "127.0.0.1";
    u.transport = transport_;
    u.port = kamailio_->udp_port();
    account_id_ = storage::save_sip_account(db, u, error);
    ASSERT_GT(account_id_, 0) << error;
    if (second_account_) {
      u.account_name = "Bench";
      u.username = "bob";
      u.password = "bobpw";
      second_id_ = storage::save_sip_account(db, u, error);
      ASSERT_GT(second_id_, 0) << error;
    }
  }

  void TearDown() override {
    program_.stop(10s);
    baresip_.reset();
    kamailio_.reset();
  }

  std::vector<std::string> program_env() const {
    const std::string supp = std::string(QUILLON_SOURCE_DIR) + "/host/lsan_third_party.supp";
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::vector<std::string> env = {
        "QT_QPA_PLATFORM=xcb", "QT_QUICK_BACKEND=software", "QV_PAGE_TRACE=1", "QV_DIALER_TRACE=1", "QV_ACCOUNTS_TRACE=1",
        // The X11 keymap library reads atom names without a final NUL.
        std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "strict_string_checks=0",
        "LSAN_OPTIONS=suppressions=" + supp};
    env.insert(env.end(), extra_env_.begin(), extra_env_.end());
    return env;
  }
  fs::path log_path() const { return dir_.path() / "pellidor.log"; }
  fs::path sip_log_path() const { return dir_.path() / "local/quillon/logs/sip.log"; }
  std::string log() const { return read_text(log_path()); }
  // Waits for `text` in the file after offset `from`.
  bool wait_text(const fs::path& file, const std::string& text, size_t from = 0,
                 std::chrono::milliseconds limit = 90s) {
    return wait_until([&] {
      const std::string s = read_text(file);
      return s.size() > from && s.find(text, from) != std::string::npos;
    }, limit);
  }
  bool wait_log(const std::string& text, size_t from = 0) { return wait_text(log_path(), text, from); }
  // Saves the whole screen as build/e2e_screenshots/<name>.png.
  void screenshot(const std::string& name) {
    const fs::path out = fs::path(QUILLON_BINARY_DIR) / "e2e_screenshots";
    fs::create_directories(out);
    const std::string command = "import -display " + xvfb_->display() + " -window root " +
                                (out / (name + ".png")).string() + " 2>/dev/null";
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << "no screenshot " << name;
  }

  // The colour of one screen pixel as "R,G,B", "" when the grab failed.
  std::string pixel(int x, int y) {
    const std::string at = "p{" + std::to_string(x) + "," + std::to_string(y) + "}";
    const std::string command = "import -display " + xvfb_->display() +
                                " -window root png:- 2>/dev/null | convert png:- -format '%[fx:int(255*" + at +
                                ".r)],%[fx:int(255*" + at + ".g)],%[fx:int(255*" + at + ".b)]' info: 2>/dev/null";
    std::string out;
    if (FILE* f = ::popen(command.c_str(), "r")) {
      char buffer[64];
      while (std::fgets(buffer, sizeof buffer, f)) out += buffer;
      ::pclose(f);
    }
    return out;
  }
  // The "Back To Call" bar along the window's foot (the window sits at
  // 10,10 without a window manager): its green under the default theme.
  bool back_to_call_shown() { return pixel(120, 637) == "46,125,50"; }
  // Where the Phone tab's keys and call button lie on the screen (the
  // window at 10,10, 420 by 650: the keypad fills the list pane).
  static std::pair<int, int> key(char c) {
    const std::string keys = "123456789*0#";
    const int i = static_cast<int>(keys.find(c));
    return {140 + 112 * (i % 3), 227 + 88 * (i / 3)};
  }
  static constexpr std::pair<int, int> kCallButton{252, 579};
  // The call page's round buttons while a call rings; Answer is drawn in the
  // theme's success green.
  static constexpr std::pair<int, int> kAnswer{140, 475};
  static constexpr std::pair<int, int> kDecline{364, 475};
  bool incoming_shown() { return pixel(120, 475) == "46,125,50"; }
  // The call button's green beside its glyph.
  bool call_button_shown() { return pixel(kCallButton.first, kCallButton.second + 22) == "46,139,87"; }
  void click(std::pair<int, int> at) { click(at.first, at.second); }
  // sipp calls alice through kamailio once; bob hangs up after an answer.
  void sipp_call(PeerProcess& sipp, const TempDir& dir) {
    std::string error;
    ASSERT_TRUE(sipp.start({"sipp", "127.0.0.1:" + std::to_string(kamailio_->udp_port()), "-sf",
                            std::string(QUILLON_SOURCE_DIR) + "/host/testdata/call_alice_through_proxy.xml", "-s",
                            "alice", "-i", "127.0.0.1", "-p", std::to_string(free_port()), "-m", "1", "-nostdin",
                            "-timeout", "120s"},
                           dir.path() / "sipp.log", error))
        << error;
  }
  // Taps the registration badge until the accounts page opens (the badge
  // answers once the shell is up).
  bool open_accounts(size_t from) {
    return wait_until([&] {
      click(343, 38);
      std::this_thread::sleep_for(500ms);
      return log().find("QV_PAGE push route=/accounts", from) != std::string::npos;
    });
  }
  void click(int x, int y) {
    const std::string command = "DISPLAY=" + xvfb_->display() + " xdotool mousemove " + std::to_string(x) + " " +
                                std::to_string(y) + " click 1 >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << "xdotool";
  }

  // A derived fixture's constructor may clear it: no account is stored and
  // the test starts the program itself.
  bool signed_in_ = true;
  std::vector<std::string> extra_env_;
  std::string transport_ = "UDP";
  std::string password_ = "alicepw";
  bool second_account_ = false;
  int64_t second_id_ = 0;
  int64_t account_id_ = 0;
  TempDir dir_{"quillon-e2e"};
  std::unique_ptr<host::testing::XvfbServer> xvfb_;
  PulseDaemon pulse_;
  std::unique_ptr<Kamailio> kamailio_;
  std::unique_ptr<Baresip> baresip_;
  PeerProcess program_;
};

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
    click(112, 104);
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
  std::string error;
  ASSERT_TRUE(sipp.start({"sipp", "127.0.0.1:" + std::to_string(kamailio_->udp_port()), "-sf",
                          std::string(QUILLON_SOURCE_DIR) + "/host/testdata/call_alice_through_proxy.xml", "-s",
                          "alice", "-i", "127.0.0.1", "-p", std::to_string(free_port()), "-m", "1", "-nostdin",
                          "-timeout", "120s"},
                         sipp_dir.path() / "sipp.log", error))
      << error;
  ASSERT_TRUE(wait_log("QV_INCOMING sequence=", from)) << log() << read_text(sipp_dir.path() / "sipp.log");
  EXPECT_TRUE(wait_log("QV_CALL state=1", from)) << log();
  // The screen follows on the UI's next poll: the Answer button's green
  // where the keypad's "*" is otherwise.
  EXPECT_TRUE(wait_until([&] { return incoming_shown(); })) << pixel(120, 475);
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
    click(kAnswer);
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
    click(kDecline);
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
    const fs::path out = dir_.path() / ("start" + std::to_string(start) + ".log");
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
  // To the foot of the page, where the delete button is.
  const std::string scroll = "DISPLAY=" + xvfb_->display() +
                             " xdotool mousemove 250 400 click 5 click 5 click 5 click 5 click 5 >/dev/null 2>&1";
  EXPECT_EQ(std::system(scroll.c_str()), 0);
  std::this_thread::sleep_for(1000ms);
  click(250, 612);
  std::this_thread::sleep_for(1000ms);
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
    std::string out;
    static constexpr std::pair<int, int> kSpots[] = {{38, 38}, {70, 38}, {110, 38}, {50, 430}, {220, 610}};
    for (const auto& [x, y] : kSpots) out += pixel(x, y) + ";";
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
  // The SIP login's look, once it holds still.
  std::string sip_login_look;
  ASSERT_TRUE(wait_until([&] {
    sip_login_look = look();
    return sip_login_look != sign_in_look && sip_login_look == look();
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
