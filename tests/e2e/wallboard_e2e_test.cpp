// The supervisor wallboard as a second process under Xvfb: Pellidor signed in
// at kamailio, its hosted profile pointing at the fake portal (trusted through
// the test CA). The shell's "Supervisor wallboard" button starts
// `Pellidor --wallboard-window` on the same database; the wallboard polls the
// portal, sends a supervisor command from its call menu and ends on its close
// button while the main window runs on. The wallboard's own lines (QV_WALLBOARD)
// share the main program's log, whose standard output it inherits.

#include <QCoreApplication>
#include <QFile>
#include <QSslCertificate>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "storage/member_tokens.h"
#include "storage/provisioning_state.h"
#include "tests/e2e/shell_e2e_fixture.h"
#include "ui/testing/fake_hosted_portal.h"

namespace quillon::testing {
namespace {

using nlohmann::json;

// A command's standard output.
std::string output_of(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    ::pclose(p);
  }
  return out;
}

// Its non-empty lines.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (end > at) out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

std::string base64url(const std::string& bytes) {
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (const unsigned char c : bytes) {
    bits = (bits << 8) | c;
    count += 8;
    while (count >= 6) {
      count -= 6;
      out.push_back(digits[(bits >> count) & 0x3F]);
    }
  }
  if (count > 0) out.push_back(digits[(bits << (6 - count)) & 0x3F]);
  return out;
}

json snapshot() {
  return json::parse(R"({
    "summary": {"waiting": 1, "onCall": 1, "agentsAvailable": 1, "agentsUnavailable": 0},
    "queues": [{"name": "Sales", "waiting": 1, "longestWaitSec": 42, "agentsAvailable": 1, "onCall": 1,
                "answered": 12, "abandoned": 1}],
    "activeCalls": [{"callId": 41, "aUuid": "a-1", "bUuid": "b-1", "from": "202", "to": "+15550100",
                     "queue": "Sales", "state": "talking", "durationSec": 65}],
    "agents": [{"extension": "202", "displayName": "Ann Agent", "status": "on-call"},
               {"extension": "203", "displayName": "Bo Agent", "status": "available"}]
  })");
}

// What "Listen" on that call posts, byte for byte.
constexpr char kListenCommand[] =
    R"({"action":"listen","callId":41,"targetUuid":"a-1","aUuid":"a-1","bUuid":"b-1","partyExtension":null,)"
    R"("target":null,"slot":null,"sub":null,"conferenceId":null,"participantId":null})";

// The four snapshots before the fifth are whole; the fifth connection drops
// halfway through its body; the rest are whole again.
constexpr int kDroppedPoll = 5;

class WallboardE2eTest : public ShellE2eTest {
 protected:
  void SetUp() override {
    for (const char* p : {"python3", "openssl", "xdotool", "xprop", "import", "convert"}) {
      if (find_program(p).empty()) GTEST_SKIP() << p << " is not installed";
    }
    // The wallboard is started detached (its parent exits at once): as the
    // subreaper the test inherits it and reads its exit status.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    if (!QCoreApplication::instance()) {
      static int argc = 1;
      static char name[] = "quillon_wallboard_e2e_test";
      static char* argv[] = {name, nullptr};
      static QCoreApplication app(argc, argv);
    }
    const json whole = {{"json", snapshot()}};
    json polls = json::array();
    for (int i = 1; i < kDroppedPoll; ++i) polls.push_back(whole);
    polls.push_back(json{{"json", snapshot()}, {"drop_after", 40}});
    polls.push_back(whole);
    const std::string token = "h." + base64url(R"({"member_role":"admin","sub":"ext-100"})") + ".s";
    ASSERT_TRUE(portal_.start({{"GET /realtime-token", {{"json", {{"features", {"chat", "wallboard"}}, {"token", token}}}}},
                               {"GET /supervisor/snapshot", {{"sequence", polls}}},
                               {"POST /supervise", {{"json", {{"ok", true}}}}}}));
    QFile ca(QString::fromStdString((dir_.path() / "portal-ca.pem").string()));
    ASSERT_TRUE(ca.open(QIODevice::WriteOnly));
    for (const QSslCertificate& c : portal_.tls().caCertificates()) ca.write(c.toPem());
    ca.close();
    extra_env_ = {"QUILLON_TEST_CA_FILE=" + ca.fileName().toStdString(), "QV_WALLBOARD_TRACE=1"};
    ShellE2eTest::SetUp();
  }

  using ShellE2eTest::prepare_database;
  void prepare_database(const std::string& db) override {
    storage::HostedProfile profile;
    profile.ApiUrl = portal_.base_url();
    profile.ExtensionId = "ext-100";
    profile.Extension = "100";
    profile.DisplayName = "Sam Supervisor";
    std::string error;
    ASSERT_TRUE(storage::save_hosted_profiles(db, profile, error)) << error;
    ASSERT_TRUE(storage::save_member_token("ext-100", "member-token-100"));
  }

  void TearDown() override {
    if (wallboard_ > 0) {
      ::kill(wallboard_, SIGTERM);
      if (wallboard_exit(10s) < 0) {
        ::kill(wallboard_, SIGKILL);
        wallboard_exit(10s);
      }
    }
    ShellE2eTest::TearDown();
  }

  // The wallboard's exit code once it has ended, -1 before.
  int wallboard_exit(std::chrono::milliseconds limit) {
    int status = 0;
    const bool ended = wait_until([&] { return ::waitpid(wallboard_, &status, WNOHANG) == wallboard_; }, limit);
    if (!ended) return -1;
    wallboard_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // The visible top-level windows of a process.
  std::vector<std::string> windows_of(pid_t pid) {
    return lines(output_of("DISPLAY=" + screen() + " xdotool search --onlyvisible --pid " + std::to_string(pid) +
                           " 2>/dev/null"));
  }
  std::string xprop(const std::string& window, const std::string& property) {
    return output_of("DISPLAY=" + screen() + " xprop -id " + window + " " + property + " 2>/dev/null");
  }

  // The portal's snapshot requests so far, with the times they came.
  std::vector<double> snapshot_times() const {
    std::vector<double> out;
    for (const auto& r : portal_.requests()) {
      if (r.value("path", "") == "/supervisor/snapshot") out.push_back(r.value("time", 0.0));
    }
    return out;
  }
  std::vector<std::string> supervise_bodies() const {
    std::vector<std::string> out;
    for (const auto& r : portal_.requests()) {
      if (r.value("method", "") == "POST" && r.value("path", "") == "/supervise") out.push_back(r.value("body", ""));
    }
    return out;
  }

  // The header's wallboard button, left of voicemail (the window at 10,10,
  // 420 wide: the button at 332..372).
  static constexpr std::pair<int, int> kWallboardButton{352, 38};
  // The wallboard window at 10,10, 1100 by 700: its close button is the
  // header's last, 24 from the right and 16 from the top.
  static constexpr std::pair<int, int> kCloseButton{1066, 50};

  ui::testing::FakeHostedPortal portal_;
  pid_t wallboard_ = -1;
};

TEST_F(WallboardE2eTest, TheShellsButtonOpensTheWallboardWhichPollsActsAndCloses) {
  const pid_t main_pid = program_.pid();
  // The button shows once the shell's access check answers; the press
  // below is repeated should it land before the frame does.
  ASSERT_TRUE(wait_log("QV_WALLBOARD access=")) << log();
  ASSERT_NE(log().find("QV_WALLBOARD access=1"), std::string::npos) << log();
  std::this_thread::sleep_for(1s);
  screenshot("wallboard_button");
  const size_t pressed = log().size();

  // The button, pressed again only if no window came of a press for a long
  // while (a second wallboard would only find the first one's lock).
  std::string window;
  ASSERT_TRUE(wait_until(
      [&] {
        click(kWallboardButton);
        return wait_until(
            [&] {
              const auto found = lines(output_of("DISPLAY=" + screen() +
                                                 " xdotool search --onlyvisible --name '^Wallboard$' 2>/dev/null"));
              if (!found.empty()) window = found.back();
              return !window.empty();
            },
            60s);
      },
      180s))
      << log().substr(pressed);
  EXPECT_NE(xprop(window, "WM_NAME").find("\"Wallboard\""), std::string::npos) << xprop(window, "WM_NAME");
  const std::string pid_line = xprop(window, "_NET_WM_PID");
  const size_t equals = pid_line.find("= ");
  ASSERT_NE(equals, std::string::npos) << pid_line;
  wallboard_ = static_cast<pid_t>(std::atoi(pid_line.c_str() + equals + 2));
  ASSERT_GT(wallboard_, 0) << pid_line;
  ASSERT_NE(wallboard_, main_pid);
  EXPECT_NE(read_text("/proc/" + std::to_string(wallboard_) + "/cmdline").find("--wallboard-window"), std::string::npos);
  // Its starter has gone: the test is its parent now.
  ASSERT_TRUE(wait_until([&] {
    const std::string stat = read_text("/proc/" + std::to_string(wallboard_) + "/stat");
    const size_t close = stat.rfind(')');
    return close != std::string::npos && std::atoi(stat.c_str() + close + 4) == ::getpid();
  }, 30s)) << read_text("/proc/" + std::to_string(wallboard_) + "/stat");

  // The access check opens the wallboard page, never the unavailable one.
  ASSERT_TRUE(wait_log("QV_WALLBOARD page=wallboard", pressed)) << log().substr(pressed);
  EXPECT_EQ(log().find("QV_WALLBOARD page=unavailable", pressed), std::string::npos) << log().substr(pressed);
  // One window, the wallboard, over the main one: neither sign-in nor the
  // shell shows on it.
  EXPECT_EQ(windows_of(wallboard_).size(), 1u) << log().substr(pressed);
  ASSERT_TRUE(wait_log("QV_WALLBOARD body=panels calls=1 warning=0", pressed)) << log().substr(pressed);
  std::this_thread::sleep_for(1s);
  screenshot("wallboard_panels");
  EXPECT_FALSE(call_button_shown());
  EXPECT_NE(pixel(50, 430), "82,82,159");  // the sign-in's Continue

  // Polls every 3 s: the dropped one shows the warning over the panels, the
  // next whole one clears it.
  ASSERT_TRUE(wait_until([&] { return snapshot_times().size() >= kDroppedPoll + 1; }, 180s))
      << snapshot_times().size() << log().substr(pressed);
  ASSERT_TRUE(wait_log("QV_WALLBOARD body=panels calls=1 warning=1", pressed)) << log().substr(pressed);
  const size_t warned = log().find("QV_WALLBOARD body=panels calls=1 warning=1", pressed);
  ASSERT_TRUE(wait_log("QV_WALLBOARD body=panels calls=1 warning=0", warned)) << log().substr(pressed);
  const std::vector<double> polls = snapshot_times();
  ASSERT_GE(polls.size(), 3u);
  for (size_t i = 1; i < polls.size(); ++i) {
    EXPECT_GE(polls[i] - polls[i - 1], 2.0) << "snapshot " << i << " came " << polls[i] - polls[i - 1]
                                            << " s after the one before";
  }

  // A right-click on the call, down a column until its menu opens.
  const size_t before_menu = log().size();
  int menu_x = 0, menu_y = 0;
  std::string items;
  ASSERT_TRUE(wait_until([&] {
    for (int y = 100; y <= 600; y += 12) {
      xdotool("mousemove 300 " + std::to_string(y) + " click 3");
      if (wait_until([&] { return log().find("QV_WALLBOARD menu ", before_menu) != std::string::npos; }, 1500ms)) {
        return true;
      }
    }
    return false;
  })) << log().substr(before_menu);
  {
    const std::string text = log();
    const size_t at = text.find("QV_WALLBOARD menu ", before_menu);
    const size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    menu_x = std::atoi(line.c_str() + line.find(" x=") + 3);
    menu_y = std::atoi(line.c_str() + line.find(" y=") + 3);
    items = line.substr(line.find(" items=") + 7);
  }
  ASSERT_EQ(items, "listen,whisper_a,whisper_b,barge,transfer_a,park_a,transfer_b,park_b,record,quality,drop");
  // The menu's card: 280 wide at the pointer, 48 a row below a 4 margin,
  // held inside the 1100 by 700 page.
  const int rows = static_cast<int>(std::count(items.begin(), items.end(), ',')) + 1;
  const int card_x = std::max(0, std::min(menu_x, 1100 - 280));
  const int card_y = std::max(0, std::min(menu_y, 700 - (8 + 48 * rows)));
  std::this_thread::sleep_for(700ms);
  screenshot("wallboard_call_menu");
  const size_t before_listen = log().size();
  click(10 + card_x + 60, 10 + card_y + 4 + 24);
  ASSERT_TRUE(wait_until([&] { return !supervise_bodies().empty(); })) << log().substr(before_listen);
  EXPECT_EQ(supervise_bodies(), std::vector<std::string>{kListenCommand});
  EXPECT_TRUE(wait_log("QV_WALLBOARD acted snack=Supervisor action accepted.", before_listen))
      << log().substr(before_listen);
  std::this_thread::sleep_for(500ms);
  screenshot("wallboard_listen_accepted");

  // The close button ends the wallboard, and only the wallboard.
  const size_t before_close = log().size();
  int code = -1;
  ASSERT_TRUE(wait_until([&] {
    click(kCloseButton);
    code = wallboard_exit(20s);
    return code >= 0;
  }, 120s)) << log().substr(before_close);
  EXPECT_EQ(code, 0) << log().substr(before_close);
  EXPECT_TRUE(program_.running());
  EXPECT_EQ(windows_of(main_pid).size(), 1u);
  // The main window shows again and still answers its keypad.
  ASSERT_TRUE(wait_until([&] { return call_button_shown(); })) << log().substr(before_close);
  screenshot("wallboard_closed");
  const size_t typed = log().size();
  click(key('7'));
  EXPECT_TRUE(wait_log("QV_DIALER number=7", typed)) << log().substr(typed);
  EXPECT_TRUE(program_.running());
}

}  // namespace
}  // namespace quillon::testing
