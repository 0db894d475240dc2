// The run command's demo provider end to end: demo/demo.py started as
// scripts/run.sh starts it (under the user's runtime folder, owned by this
// process), the program signed in on the keyboard with the demo's provider
// ID, a call to its echo whose sound comes back to the sound server, and
// comes back again once the call is held and resumed, tel: links opened
// with xdg-open and gio that are dialled, a message to its answerer that is
// answered, and once the program has quit and the demo is stopped as run.sh
// stops it, none of its processes left.

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "tests/e2e/shell_e2e_fixture.h"

namespace quillon::testing {
namespace {

class DemoProviderE2eTest : public ShellE2eTest {
 protected:
  DemoProviderE2eTest() {
    signed_in_ = false;
    extra_env_ = {"QV_SIP_MESSAGE_TRACE=1"};
    // Where the program registers its link handler.
    extra_env_.push_back("XDG_DATA_HOME=" + (dir_.path() / "xdg-data").string());
    extra_env_.push_back("XDG_CONFIG_HOME=" + (dir_.path() / "xdg-config").string());
  }
  void SetUp() override {
    for (const char* p : {"python3", "openssl", "xdotool", "import", "convert", "parec", "xdg-open", "gio"}) {
      if (find_program(p).empty()) GTEST_SKIP() << p << " is not installed";
    }
    ShellE2eTest::SetUp();  // the X server, the sound server, an empty database
    if (HasFatalFailure() || IsSkipped()) return;
    state_ = dir_.path() / "rt/pellidor-demo";
    const std::string out = demo("start --owner " + std::to_string(::getpid()));
    for (size_t at = 0; at < out.size();) {
      const size_t end = out.find('\n', at);
      const std::string line = out.substr(at, end - at);
      const size_t equals = line.find('=');
      if (equals != std::string::npos) demo_env_[line.substr(0, equals)] = line.substr(equals + 1);
      at = end == std::string::npos ? out.size() : end + 1;
    }
    ASSERT_EQ(demo_env_["QUILLON_DEMO_STARTED"], "1") << out << read_text(state_ / "demo.log");
    // The run command's build reads the demo's names; this test build, which
    // names the tests' portal, reads them through its test hooks.
    for (const char* name : {"QUILLON_DEMO_PORTAL_HOST", "QUILLON_DEMO_PORTAL_CA_FILE"}) {
      ASSERT_FALSE(demo_env_[name].empty()) << out;
      extra_env_.push_back(std::string(name) + "=" + demo_env_[name]);
    }
    EXPECT_EQ(demo_env_.count("PULSE_SERVER"), 0u) << "the demo started a sound server beside the test's";
    extra_env_.push_back("QUILLON_TEST_PORTAL_HOST=" + demo_env_["QUILLON_DEMO_PORTAL_HOST"]);
    extra_env_.push_back("QUILLON_TEST_CA_FILE=" + demo_env_["QUILLON_DEMO_PORTAL_CA_FILE"]);
    std::string error;
    ASSERT_TRUE(program_.start({QUILLON_PELLIDOR}, log_path(), error, program_env())) << error;
  }
  void TearDown() override {
    ShellE2eTest::TearDown();
    if (!state_.empty()) demo("stop");
  }

  // demo.py with `arguments` on the demo's folder; its standard output.
  std::string demo(const std::string& arguments) {
    // What it keeps between starts stays in the test's folder.
    const std::string command = "XDG_DATA_HOME=" + (dir_.path() / "data").string() + " python3 " +
                                std::string(QUILLON_SOURCE_DIR) + "/demo/demo.py " + arguments +
                                " --state " + state_.string() + " 2>&1";
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
      char buffer[4096];
      size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
      ::pclose(p);
    }
    return out;
  }
  std::string portal_requests() const { return read_text(state_ / "portal/requests.jsonl"); }
  // The demo's processes that still run.
  std::vector<int> demo_processes() const {
    std::vector<int> alive;
    std::string pids = read_text(state_ / "pids.json");
    for (char& c : pids) {
      if (c < '0' || c > '9') c = ' ';
    }
    std::istringstream in(pids);
    for (int pid; in >> pid;) {
      const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
      const size_t close = stat.rfind(')');
      if (close != std::string::npos && stat.size() > close + 2 && stat[close + 2] != 'Z') alive.push_back(pid);
    }
    return alive;
  }

  // What the sound server's default sink plays for `length`, as 16-bit
  // mono samples at 16 kHz.
  std::vector<int16_t> played(std::chrono::milliseconds length = 1500ms) {
    const std::filesystem::path raw = dir_.path() / "played.raw";
    const std::string command = "timeout " + std::to_string(length.count() / 1000.0) +
                                " parec -d \"$(pactl get-default-sink).monitor\" --format=s16le --rate=16000 --channels=1 --raw > " +
                                raw.string() + " 2>/dev/null";
    (void)std::system(command.c_str());
    const std::string bytes = read_text(raw);
    std::vector<int16_t> samples(bytes.size() / 2);
    if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
  }
  // The loudness and the pitch (from the rising zero crossings) of `samples`.
  static std::pair<double, double> rms_and_hz(const std::vector<int16_t>& samples) {
    double sum = 0;
    int rising = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
      sum += static_cast<double>(samples[i]) * samples[i];
      if (i > 0 && samples[i - 1] < 0 && samples[i] >= 0) ++rising;
    }
    if (samples.empty()) return {0, 0};
    return {std::sqrt(sum / samples.size()), rising * 16000.0 / samples.size()};
  }

  // Signs in on the keyboard with the demo's provider ID and waits for the
  // registration and the Phone tab.
  void sign_in() {
    const bool shown = wait_until([&] { return sign_in_page_shown(); });
    screenshot("demo_sign_in");
    ASSERT_TRUE(shown) << log();
    ASSERT_TRUE(type_sign_in("demo", "demo"));
    const bool registered = wait_text(sip_log_path(), " registration=4");
    if (!registered) screenshot("demo_sign_in_failed");
    ASSERT_TRUE(registered) << log() << portal_requests();
    ASSERT_TRUE(wait_until([&] { return call_button_shown(); })) << log();
    screenshot("demo_signed_in");
  }
  // Presses End (the red circle in the middle column of the call screen)
  // until the call has ended.
  bool end_call() {
    const size_t from = log().size();
    return wait_until([&] {
      pointer_away();
      const auto runs = grab().runs(252 - 18, "198,40,40", 30);
      if (runs.empty()) return false;
      click(252, runs.back());
      return wait_log("QV_CALL state=6", from);
    });
  }

  std::filesystem::path state_;
  std::map<std::string, std::string> demo_env_;
  // The Phone tab's number field, above its keys; the Messages tab in the
  // rail, its first conversation, and the conversation's composer.
  static constexpr std::pair<int, int> kNumberField{252, 145};
  static constexpr std::pair<int, int> kMessagesTab{42, 290}, kFirstConversation{250, 204}, kComposer{200, 632};
  // The call screen's left column of round controls (Hold, Record, Keypad).
  static constexpr int kLeft = 149;
  // How long the echo call runs before it is held.
  static constexpr std::chrono::seconds kBeforeHold{16};
};

TEST_F(DemoProviderE2eTest, SignInCallTheEchoMessageTheAnswererAndQuit) {
  sign_in();
  if (HasFatalFailure()) return;

  // The echo: what the program's microphone (the test's 440 Hz tone) sends
  // comes back and plays.
  size_t from = log().size();
  ASSERT_TRUE(wait_until([&] {
    click(kNumberField);
    xdotool("key ctrl+a BackSpace type --delay 80 '200'");
    return wait_until([&] { return log().find("QV_DIALER number=200\n", from) != std::string::npos; }, 5s);
  })) << log().substr(from);
  click(kCallButton);
  ASSERT_TRUE(wait_log("QV_CALL state=3", from)) << log().substr(from) << read_text(state_ / "echo.log");
  std::pair<double, double> heard;
  EXPECT_TRUE(wait_until([&] {
    heard = rms_and_hz(played());
    return heard.first > 300 && std::abs(heard.second - 440) < 40;
  }, 30s)) << "loudness " << heard.first << ", " << heard.second << " Hz";
  screenshot("demo_echo_call");

  // Hold, then Resume: the echo's sound comes back as soon as we send
  // again. Before the hold the call runs long enough that a stream which
  // started again from its first numbers would go unheard for far longer
  // than the bound below (the far end drops as many packets as went out
  // before the hold), and an echo that lost its loop never comes back.
  std::this_thread::sleep_for(kBeforeHold);
  std::vector<int> rows;
  ASSERT_TRUE(wait_until([&] { return (rows = grab().runs(kLeft - 18, "229,231,235", 30)).size() == 3; }))
      << rows.size();
  const std::pair<int, int> hold{kLeft, rows[0]};
  from = log().size();
  click(hold);
  ASSERT_TRUE(wait_log("QV_CALL state=4", from)) << log().substr(from);
  std::this_thread::sleep_for(1s);
  from = log().size();
  const size_t media_from = read_text(sip_log_path()).size();
  click(hold);
  ASSERT_TRUE(wait_log("QV_CALL state=3", from)) << log().substr(from);
  // Counted from the moment our capture starts again (the media lines are
  // in the application log).
  ASSERT_TRUE(wait_text(sip_log_path(), "capture=yes", media_from)) << read_text(sip_log_path()).substr(media_from);
  const auto resumed = std::chrono::steady_clock::now();
  auto back = resumed;
  const bool came_back = wait_until([&] {
    back = std::chrono::steady_clock::now();
    heard = rms_and_hz(played(500ms));
    return heard.first > 300 && std::abs(heard.second - 440) < 40;
  }, 60s);
  EXPECT_TRUE(came_back) << "loudness " << heard.first << ", " << heard.second << " Hz\n"
                         << read_text(state_ / "echo.log");
  if (came_back) {
    EXPECT_LT(back - resumed, kBeforeHold / 2)
        << "the echo came back " << std::chrono::duration_cast<std::chrono::milliseconds>(back - resumed).count()
        << " ms after the resume";
  }
  screenshot("demo_echo_resumed");
  from = log().size();
  ASSERT_TRUE(end_call()) << log().substr(from);

  // Dial links opened by the desktop's own tools, without a desktop
  // environment: xdg-open and gio find the entry the program registered for
  // tel: links and start it with the link, which the running window dials.
  // The tools run as the program does, in the same user folders, and with
  // no desktop named (xdg-open then takes its generic way).
  std::string env = "env -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION -u KDE_FULL_SESSION -u GNOME_DESKTOP_SESSION_ID "
                    "XDG_DATA_DIRS=/usr/share";
  for (const std::string& entry : program_env()) env += " '" + entry + "'";
  struct Tool {
    const char* command;
    const char* number;
  } tools[] = {{"xdg-open", "201"}, {"gio open", "200"}};
  for (const Tool& t : tools) {
    SCOPED_TRACE(t.command);
    from = log().size();
    const std::string out = (dir_.path() / "opened.log").string();
    const std::string command = env + " " + t.command + " tel:" + t.number + " >" + out + " 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << read_text(out);
    ASSERT_TRUE(wait_log("QV_DIAL destination=" + std::string(t.number) + " dialled=", from))
        << read_text(out) << log().substr(from);
    ASSERT_TRUE(wait_log("QV_CALL state=3", from)) << log().substr(from);
    ASSERT_TRUE(end_call()) << log().substr(from);
  }

  // The answerer greeted the new sign-in: its conversation heads the
  // Messages tab, and a reply there is answered.
  from = log().size();
  ASSERT_TRUE(wait_until([&] {
    click(kMessagesTab);
    std::this_thread::sleep_for(500ms);
    click(kFirstConversation);
    return wait_until([&] { return log().find("text=Hello from the demo provider.", from) != std::string::npos; }, 3s);
  })) << log().substr(from) << read_text(state_ / "messages.log");
  ASSERT_TRUE(type_into(kComposer, "sipMessageComposer", "Is anyone there"));
  xdotool("key Return");
  EXPECT_TRUE(wait_log("text=You wrote: Is anyone there", from)) << log().substr(from)
                                                                  << read_text(state_ / "messages-console.log");
  screenshot("demo_message_answered");

  // Ctrl+Q quits; the demo then stops as the run command stops it, and
  // takes every one of its processes along.
  xdotool("key ctrl+q");
  EXPECT_EQ(program_.wait(60s), 0) << log();
  EXPECT_FALSE(demo_processes().empty());
  demo("stop");
  EXPECT_TRUE(demo_processes().empty());
  EXPECT_FALSE(std::filesystem::exists(state_ / "supervisor.pid"));
  // The portal's answers held: the settings refresh found nothing to
  // report (a failure would be in the application log, the SIP log's
  // file), usage went out without a retry, and no observation was sent twice.
  for (const std::string& text : {read_text(sip_log_path()), log()}) {
    EXPECT_EQ(text.find("Portal refresh"), std::string::npos) << text;
    EXPECT_EQ(text.find("Portal settings"), std::string::npos) << text;
    EXPECT_EQ(text.find("Portal usage"), std::string::npos) << text;
  }
  std::vector<std::string> usage;
  std::istringstream requests(portal_requests());
  for (std::string line; std::getline(requests, line);) {
    if (line.find("/parse/functions/addBrevantuser") == std::string::npos) continue;
    const size_t body = line.find("\"body\": ");
    usage.push_back(line.substr(body, line.find("\"time\": ") - body));
  }
  std::sort(usage.begin(), usage.end());
  EXPECT_EQ(std::adjacent_find(usage.begin(), usage.end()), usage.end()) << portal_requests();
}

}  // namespace
}  // namespace quillon::testing
