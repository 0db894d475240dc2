#pragma once

// The whole program under Xvfb: Pellidor with the real UI and engine, a
// stored account (alice) registered at kamailio, baresip as 1002 and sipp
// as a caller. What the program does is read from its stderr (the engine's
// QV_ lines) and from the screen; the screen at each step can be saved
// under build/e2e_screenshots.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "host/xvfb_server_test.h"
#include "storage/account_store.h"
#include "storage/app_database.h"
#include "storage/storage_helpers.h"
#include "tests/peers/baresip.h"
#include "tests/peers/kamailio.h"
#include "tests/peers/peer_process.h"
#include "tests/peers/pulseaudio.h"
#include "tests/peers/screen_pixels.h"

namespace quillon::testing {

using namespace std::chrono_literals;

// How many streams play on the test's sound server (its own sine tones
// among them).
inline int sink_inputs() {
  int count = 0;
  if (FILE* p = popen("pactl list short sink-inputs 2>/dev/null", "r")) {
    char line[512];
    while (fgets(line, sizeof line, p) != nullptr) ++count;
    pclose(p);
  }
  return count;
}

// Polls `done` every 100 ms until it holds or `limit` passes.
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
    k.presence = presence_;
    k.users = {{"alice", "alicepw"}, {"bob", "bobpw"}, {"1002", "pw1002"}, {"2002", "pw2002"}};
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
    const std::filesystem::path home = dir_.path();
    for (const std::string& entry : home_env(home)) {
      const size_t equals = entry.find('=');
      setenv(entry.substr(0, equals).c_str(), entry.c_str() + equals + 1, 1);
    }
    make_home(home);
    const std::string db = (home / "local/quillon/quillon-v2.sqlite3").string();
    ASSERT_TRUE(storage::open_app_database(db, error)) << error;
    if (signed_in_) store_account(db);
    if (HasFatalFailure()) return;
    // The SIP log on: it records the account's registration states.
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
    int rc = sqlite3_exec(handle, "UPDATE Preferences SET siplog=1", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK && recording_allowed_) {
      // The account's media settings are read only when all of them are there.
      for (const auto& [column, declaration] : std::vector<std::pair<std::string, std::string>>{
               {"EncryptAudio", "TEXT"}, {"IceEnabled", "INTEGER"}, {"EnableSipVideo", "INTEGER"},
               {"CallRecording", "INTEGER"}, {"DTMFMode", "TEXT"}}) {
        storage::ensure_columns(handle, "SIPAccounts", column, declaration);
      }
      rc = sqlite3_exec(handle, "UPDATE SIPAccounts SET CallRecording=1", nullptr, nullptr, nullptr);
    }
    if (rc == SQLITE_OK) rc = prepare_database(handle);
    sqlite3_close(handle);
    ASSERT_EQ(rc, SQLITE_OK);
    if (!signed_in_) return;
    prepare_database(db);
    if (HasFatalFailure()) return;

    ASSERT_TRUE(program_.start({QUILLON_PELLIDOR}, log_path(), error, program_env())) << error;
    if (password_ == "alicepw") {
      ASSERT_TRUE(wait_text(sip_log_path(), " registration=4")) << log() << kamailio_->log_text();
    }
  }

  // A derived fixture's own settings, written before the program starts.
  virtual int prepare_database(sqlite3*) { return SQLITE_OK; }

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

  // A derived fixture's rows in the stored database, before the program
  // starts.
  virtual void prepare_database(const std::string& db) { (void)db; }

  // Runs `sql` on the stored database, with the contacts' presence columns
  // the program adds at its start already there; fails the test on error.
  static void run_sql(const std::string& db, const std::string& sql) {
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
    storage::ensure_columns(handle, "Config", "imPresenceEnabled", "INTEGER NOT NULL DEFAULT 0");
    storage::ensure_columns(handle, "PersonModels", "PresenceEnabled", "INTEGER NOT NULL DEFAULT 0");
    storage::ensure_columns(handle, "PersonModels", "BuddyProfileId", "INTEGER NOT NULL DEFAULT 0");
    char* message = nullptr;
    const int rc = sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, &message);
    const std::string error = message ? message : "";
    sqlite3_free(message);
    sqlite3_close(handle);
    ASSERT_EQ(rc, SQLITE_OK) << error << "\n" << sql;
  }
  // IM and presence on, and contact 12 with one number ("contact:12" in
  // Outlook's cards), watched for presence or not.
  static std::string contact_12_sql(const std::string& first, const std::string& last, const std::string& number,
                                    bool presence) {
    return "UPDATE Config SET imPresenceEnabled=1;"
           "INSERT INTO Config(initialised,imPresenceEnabled) SELECT 1,1 WHERE NOT EXISTS(SELECT 1 FROM Config);"
           "INSERT INTO PersonModels(Id,FirstName,LastName,ContactIdentifier,PresenceEnabled,BuddyProfileId) "
           "VALUES(12,'" + first + "','" + last + "',''," + (presence ? "1" : "0") + ",0);"
           "INSERT INTO PersonDetail(DetailName,Detail,DetailType,PrimaryDetail,PersonModelId) VALUES(2,'" + number +
           "',0,1,12);";
  }
  // The SIP messages table as the messaging store makes it when the program
  // starts, for fixtures that put messages in before it runs.
  static constexpr const char* kSipMessagesTable =
      "CREATE TABLE IF NOT EXISTS SipMessages(Id INTEGER PRIMARY KEY AUTOINCREMENT,ProfileId INTEGER NOT NULL,"
      "Uri TEXT NOT NULL,Body TEXT NOT NULL,Outgoing INTEGER NOT NULL,Status INTEGER NOT NULL DEFAULT 0,"
      "Detail TEXT NOT NULL DEFAULT '',WireId TEXT NOT NULL DEFAULT '',"
      "Date TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')),Read INTEGER NOT NULL DEFAULT 0);";

  // The folders a program keeps its user's data in, under `home`.
  static std::vector<std::string> home_env(const std::filesystem::path& home) {
    return {"LOCALAPPDATA=" + (home / "local").string(), "APPDATA=" + (home / "roam").string(),
            "XDG_RUNTIME_DIR=" + (home / "rt").string()};
  }
  static void make_home(const std::filesystem::path& home) {
    std::filesystem::create_directories(home / "local/quillon");
    std::filesystem::create_directories(home / "roam");
    std::filesystem::create_directories(home / "rt");
    ::chmod((home / "rt").c_str(), 0700);
  }

  // A second program beside the fixture's, as another user of kamailio: its
  // own LOCALAPPDATA, APPDATA and XDG_RUNTIME_DIR (so its own database and
  // single-instance lock) and its own Xvfb, its window at 10,10 there too.
  struct OtherProgram {
    std::string user;
    TempDir dir{"quillon-e2e-other"};
    std::unique_ptr<host::testing::XvfbServer> xvfb;
    PeerProcess program;
    int64_t account_id = 0;
    std::filesystem::path log_path() const { return dir.path() / "pellidor.log"; }
    std::filesystem::path sip_log_path() const { return dir.path() / "local/quillon/logs/sip.log"; }
    std::string database() const { return (dir.path() / "local/quillon/quillon-v2.sqlite3").string(); }
    std::string log() const { return read_text(log_path()); }
    std::vector<std::string> env;  // what it runs with
  };
  // Makes `other`'s user folders with the account user@127.0.0.1 stored
  // (the SIP log on), runs `prepare` on its database, then starts it and
  // waits for the registration.
  void start_other(OtherProgram& other, const std::string& user, const std::string& password,
                   const std::function<void(const std::string& db)>& prepare = {}) {
    other.user = user;
    other.xvfb = std::make_unique<host::testing::XvfbServer>();
    // The new server set DISPLAY for the test's own process: the fixture's
    // program and its helpers stay on the first.
    setenv("DISPLAY", xvfb_->display().c_str(), 1);
    ASSERT_FALSE(other.xvfb->display().empty()) << "the second Xvfb did not start";
    make_home(other.dir.path());
    std::string error;
    ASSERT_TRUE(storage::open_app_database(other.database(), error)) << error;
    storage::SipAccountUpdate u;
    u.account_name = "Desk";
    u.username = user;
    u.password = password;
    u.domain = "127.0.0.1";
    u.transport = transport_;
    u.port = kamailio_->udp_port();
    {
      // The password is protected under the user folders of the process
      // that stores it: for a while they are the other program's.
      std::vector<std::string> own;
      for (const std::string& entry : home_env(other.dir.path())) {
        const std::string name = entry.substr(0, entry.find('='));
        const char* now = std::getenv(name.c_str());
        own.push_back(name + "=" + (now ? now : ""));
        setenv(name.c_str(), entry.c_str() + name.size() + 1, 1);
      }
      other.account_id = storage::save_sip_account(other.database(), u, error);
      for (const std::string& entry : own) {
        const std::string name = entry.substr(0, entry.find('='));
        setenv(name.c_str(), entry.c_str() + name.size() + 1, 1);
      }
    }
    ASSERT_GT(other.account_id, 0) << error;
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open(other.database().c_str(), &handle), SQLITE_OK);
    const int rc = sqlite3_exec(handle, "UPDATE Preferences SET siplog=1", nullptr, nullptr, nullptr);
    sqlite3_close(handle);
    ASSERT_EQ(rc, SQLITE_OK);
    if (prepare) prepare(other.database());
    if (HasFatalFailure()) return;
    other.env = program_env();
    for (const std::string& entry : home_env(other.dir.path())) other.env.push_back(entry);
    other.env.push_back("DISPLAY=" + other.xvfb->display());
    ASSERT_TRUE(other.program.start({QUILLON_PELLIDOR}, other.log_path(), error, other.env)) << error;
    ASSERT_TRUE(wait_text(other.sip_log_path(), " registration=4"))
        << other.log() << read_text(other.sip_log_path()) << kamailio_->log_text();
  }
  // Points the screen helpers (click, pixel, grab, screenshot, xdotool) at
  // another program's display while it lives.
  class OnScreen {
   public:
    OnScreen(ShellE2eTest& test, const OtherProgram& other) : test_(test), saved_(test.display_) {
      test_.display_ = other.xvfb->display();
    }
    ~OnScreen() { test_.display_ = saved_; }
    OnScreen(const OnScreen&) = delete;
    OnScreen& operator=(const OnScreen&) = delete;

   private:
    ShellE2eTest& test_;
    std::string saved_;
  };
  // The display the screen helpers work on.
  std::string screen() const { return display_.empty() ? xvfb_->display() : display_; }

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
        "LSAN_OPTIONS=suppressions=" + supp,
        // The UI asks for its start-up snapshot 30 times 100 ms apart and then
        // shows "Unable to load saved accounts"; with many programs starting at
        // once on a small machine the engine can take longer than that.
        "QUILLON_TEST_SNAPSHOT_ATTEMPTS=900"};
    env.insert(env.end(), extra_env_.begin(), extra_env_.end());
    return env;
  }
  std::string db_path() const { return (dir_.path() / "local/quillon/quillon-v2.sqlite3").string(); }
  // One number read from the program's database, -1 when the query fails.
  int64_t db_number(const std::string& sql) const {
    sqlite3* handle = nullptr;
    int64_t out = -1;
    if (sqlite3_open_v2(db_path().c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_busy_timeout(handle, 3000);
      sqlite3_stmt* statement = nullptr;
      if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
          sqlite3_step(statement) == SQLITE_ROW) {
        out = sqlite3_column_int64(statement, 0);
      }
      sqlite3_finalize(statement);
    }
    sqlite3_close(handle);
    return out;
  }
  // Presses down column x from `top` in steps until `done` holds: where a
  // control lies follows texts and fonts, and a press beside it does no harm.
  bool press_down(int x, int top, int bottom, const std::function<bool()>& done) {
    return wait_until([&] { return press_column(x, top, bottom, done); });
  }
  // One pass of press_down.
  bool press_column(int x, int top, int bottom, const std::function<bool()>& done) {
    for (int y = top; y <= bottom; y += 12) {
      click(x, y);
      if (wait_until(done, 2s)) return true;
    }
    return false;
  }
  std::filesystem::path log_path() const { return dir_.path() / "pellidor.log"; }
  std::filesystem::path sip_log_path() const { return dir_.path() / "local/quillon/logs/sip.log"; }
  std::string log() const { return read_text(log_path()); }
  // Waits for `text` in the file after offset `from`.
  bool wait_text(const std::filesystem::path& file, const std::string& text, size_t from = 0,
                 std::chrono::milliseconds limit = 90s) {
    return wait_until([&] {
      const std::string s = read_text(file);
      return s.size() > from && s.find(text, from) != std::string::npos;
    }, limit);
  }
  bool wait_log(const std::string& text, size_t from = 0) { return wait_text(log_path(), text, from); }
  // Saves the whole screen as build/e2e_screenshots/<name>.png.
  void screenshot(const std::string& name) {
    const std::filesystem::path out = std::filesystem::path(QUILLON_BINARY_DIR) / "e2e_screenshots";
    std::filesystem::create_directories(out);
    if (!quillon::testing::save_screen_png(screen(), out / (name + ".png"))) ADD_FAILURE() << "no screenshot " << name;
  }

  // The whole screen at one moment, for reading many pixels of one frame.
  struct Screen : quillon::testing::ScreenPixels {
    // The middles of the runs of `colour` down column x, at least `length`
    // long, from the top.
    std::vector<int> runs(int x, const std::string& colour, int length) const {
      std::vector<int> out;
      int start = -1;
      for (int y = 0; y <= height; ++y) {
        const bool in = y < height && at(x, y) == colour;
        if (in && start < 0) start = y;
        if (!in && start >= 0) {
          if (y - start >= length) out.push_back((start + y) / 2);
          start = -1;
        }
      }
      return out;
    }
  };
  // Both readers answer a moment after the read, as the image converter
  // they replaced did: the tests press a control once it shows, and a
  // control can show a frame before the page under it has stopped moving.
  static constexpr auto kReadLatency = 200ms;
  Screen grab() {
    Screen out{quillon::testing::read_screen(screen())};
    std::this_thread::sleep_for(kReadLatency);
    return out;
  }

  // The colour of one screen pixel as "R,G,B", "" when the grab failed.
  std::string pixel(int x, int y) {
    std::string out = quillon::testing::read_pixel(screen(), x, y);
    std::this_thread::sleep_for(kReadLatency);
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
  // The incoming call page's round buttons in a row, Answer in the theme's
  // success green and Decline in its danger red; how high they sit follows
  // the caller's texts, so it is read off the screen.
  static constexpr int kAnswerX = 148, kDeclineX = 356;
  int answer_y() {
    pointer_away();
    const auto runs = grab().runs(kAnswerX - 20, "46,125,50", 40);  // beside its glyph
    return runs.empty() ? -1 : runs.front();
  }
  bool incoming_shown() { return answer_y() > 0; }
  std::pair<int, int> answer_at() { return {kAnswerX, answer_y()}; }
  std::pair<int, int> decline_at() { return {kDeclineX, answer_y()}; }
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
  // Without a window manager nothing gives the window the keyboard: the
  // test does, for the window under the pointer.
  void focus_window() {
    const std::string display = "DISPLAY=" + screen() + " ";
    const std::string focus = display + "xdotool mousemove 200 300 && " + display + "xdotool windowfocus --sync $(" +
                              display + "xdotool getmouselocation --shell | sed -n 's/^WINDOW=//p') >/dev/null 2>&1";
    EXPECT_EQ(std::system(focus.c_str()), 0) << "xdotool windowfocus";
  }
  // The item that held the keyboard when the program last told ("QV_FOCUS
  // item=NAME active=0|1"), or "" before it told.
  std::string keyboard_holder() const {
    static constexpr std::string_view kMark = "QV_FOCUS ";
    const std::string text = log();
    const size_t at = text.rfind("QV_FOCUS item=");
    if (at == std::string::npos) return "";
    const size_t from = at + kMark.size();
    const size_t end = text.find('\n', from);
    return text.substr(from, end == std::string::npos ? std::string::npos : end - from);
  }
  // Focuses the window until the program reports it active, however late
  // it is mapped.
  bool activate_window() {
    const bool active = wait_until([&] {
      if (keyboard_holder().find(" active=1") != std::string::npos) return true;
      focus_window();
      return wait_until([&] { return keyboard_holder().find(" active=1") != std::string::npos; }, 2s);
    });
    EXPECT_TRUE(active) << "the window never became active; last: " << keyboard_holder();
    return active;
  }
  // The provider sign-in page: its Continue button in the brand colour, and
  // its provider ID field (the window at 10,10).
  static constexpr std::pair<int, int> kSignInProviderField{220, 303};
  bool sign_in_page_shown() { return pixel(50, 430) == "82,82,159"; }
  // Types the provider ID and the password on the keyboard; Enter moves on
  // to the password and then submits.
  bool type_sign_in(const std::string& provider, const std::string& password) {
    if (!type_into(kSignInProviderField, "providerIdInput", provider)) return false;
    xdotool("key Return");
    xdotool("type --delay 50 '" + password + "'");
    xdotool("key Return");
    return true;
  }
  // Types `text` into the field named `item` once it holds the keyboard of
  // the active window: the window is focused and the field clicked at `at`
  // until it does, however late its page settles.
  bool type_into(std::pair<int, int> at, const std::string& item, const std::string& text) {
    const std::string holder = "item=" + item + " active=1";
    const bool focused = wait_until([&] {
      if (keyboard_holder() == holder) return true;
      focus_window();
      click(at);
      return wait_until([&] { return keyboard_holder() == holder; }, 3s);
    });
    EXPECT_TRUE(focused) << item << " never held the keyboard; last: " << keyboard_holder();
    if (!focused) return false;
    xdotool("type --delay 50 '" + text + "'");
    return true;
  }
  // A file dialog holding the keyboard: its name field takes the path in
  // place of what it held, and Enter accepts it.
  void enter_dialog_path(const std::filesystem::path& path) {
    xdotool("key ctrl+a");
    std::this_thread::sleep_for(300ms);
    xdotool("type --delay 30 '" + path.string() + "'");
    xdotool("key Return");
  }
  void xdotool(const std::string& arguments) {
    const std::string command = "DISPLAY=" + screen() + " xdotool " + arguments + " >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << "xdotool " << arguments;
  }
  // A control under the pointer is drawn with its hover overlay (a pointer
  // left where the last call's button was lights the next page's): the
  // pointer goes off the window before a control's colour is read.
  void pointer_away() { xdotool("mousemove 0 0"); }
  void click(int x, int y) {
    const std::string command = "DISPLAY=" + screen() + " xdotool mousemove " + std::to_string(x) + " " +
                                std::to_string(y) + " click 1 >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << "xdotool";
  }

  // Ten fresh starts, each typing 1002 and pressing the call button once it
  // shows (after the registration when `registered`): every press dials.
  void first_presses_dial(const std::string& name, bool registered) {
    std::string error;
    int early = 0;  // presses made before the registration was logged
    for (int start = 0; start < 10; ++start) {
      SCOPED_TRACE(name + " start " + std::to_string(start));
      program_.stop(10s);
      const size_t from = read_text(sip_log_path()).size();
      const std::filesystem::path out = dir_.path() / (name + std::to_string(start) + ".log");
      ASSERT_TRUE(program_.start({QUILLON_PELLIDOR}, out, error, program_env())) << error;
      const bool shown = wait_until([&] { return call_button_shown(); }, 90s);
      if (!shown) screenshot(name + "_call_button_missing_" + std::to_string(start));
      ASSERT_TRUE(shown) << read_text(out);
      if (registered) ASSERT_TRUE(wait_text(sip_log_path(), " registration=4", from)) << read_text(out);
      early += read_text(sip_log_path()).find(" registration=4", from) == std::string::npos;
      for (const char c : std::string("1002")) click(key(c));
      click(kCallButton);
      const bool dialled = wait_text(out, "QV_DIAL destination=1002");
      if (!dialled) screenshot(name + "_first_call_lost_" + std::to_string(start));
      ASSERT_TRUE(dialled) << read_text(out);
    }
    std::printf("%s: %d of 10 first presses came before the registration\n", name.c_str(), early);
  }

  // A derived fixture's constructor may clear it: no account is stored and
  // the test starts the program itself.
  bool signed_in_ = true;
  std::vector<std::string> extra_env_;
  std::string transport_ = "UDP";
  std::string password_ = "alicepw";
  bool second_account_ = false;
  int64_t second_id_ = 0;
  // The account may record its calls (provisioning forbids it by default).
  bool recording_allowed_ = false;
  // kamailio serves presence and busy lamps too.
  bool presence_ = false;
  int64_t account_id_ = 0;
  TempDir dir_{"quillon-e2e"};
  std::unique_ptr<host::testing::XvfbServer> xvfb_;
  PulseDaemon pulse_;
  std::unique_ptr<Kamailio> kamailio_;
  std::unique_ptr<Baresip> baresip_;
  PeerProcess program_;
  std::string display_;  // set while an OnScreen lives
};

}  // namespace quillon::testing
