// The settings pages end to end: the whole program under Xvfb against
// kamailio, baresip and the test's sound server, driven through its pages
// as a user would. The window sits at 10,10, 420 by 650, with the Settings
// tab at the foot of the rail; a pushed page has its back arrow and its
// action in a title bar under the header.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>
#include <cstdio>
#include <set>

#include "tests/e2e/shell_e2e_fixture.h"

namespace quillon::testing {
namespace {

// Every RTP datagram on the machine's loopback (RTCP, payload types 72 to
// 76, left out), with its IP header's TOS byte as "0x%02x". A raw socket in
// the test's own process gets a copy of each UDP datagram the kernel
// delivers, so nothing beside the test can lag behind the call (a capture
// program fell minutes behind on a loaded machine). Needs root, as the
// tests run.
class RtpCapture {
 public:
  struct Packet {
    std::string tos;
    int from_port = 0;
    int to_port = 0;
  };
  RtpCapture() : fd_(::socket(AF_INET, SOCK_RAW, IPPROTO_UDP)) {
    if (fd_ >= 0) reader_ = std::thread([this] { read(); });
  }
  ~RtpCapture() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  bool running() const { return fd_ >= 0; }
  std::vector<Packet> packets() const {
    std::lock_guard lock(mutex_);
    return packets_;
  }

 private:
  void read() {
    std::vector<unsigned char> buffer(65536);
    while (!stop_) {
      pollfd ready{fd_, POLLIN, 0};
      if (::poll(&ready, 1, 100) <= 0) continue;
      const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
      if (n < 20) continue;
      const unsigned char* ip = buffer.data();
      const size_t header = static_cast<size_t>(ip[0] & 0x0f) * 4;
      if (static_cast<size_t>(n) < header + 8 + 12) continue;  // UDP header and an RTP header
      const unsigned char* udp = ip + header;
      const unsigned char* rtp = udp + 8;
      const int payload_type = rtp[1] & 0x7f;
      if (rtp[0] >> 6 != 2 || (payload_type >= 72 && payload_type <= 76)) continue;
      char tos[8];
      std::snprintf(tos, sizeof tos, "0x%02x", ip[1]);
      std::lock_guard lock(mutex_);
      packets_.push_back({tos, udp[0] << 8 | udp[1], udp[2] << 8 | udp[3]});
    }
  }

  const int fd_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<Packet> packets_;
  std::thread reader_;
};

class SettingsPagesE2eTest : public ShellE2eTest {
 protected:
  std::string database() const { return (dir_.path() / "local/quillon/quillon-v2.sqlite3").string(); }
  // One value of the application database, "" when there is none. The
  // running program may hold the write lock for a moment, so each access
  // waits for it.
  std::string query(const std::string& sql) const {
    sqlite3* db = nullptr;
    std::string out;
    if (sqlite3_open(database().c_str(), &db) == SQLITE_OK) {
      sqlite3_busy_timeout(db, 10000);
      sqlite3_stmt* stmt = nullptr;
      if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(stmt, 0);
        out = text ? reinterpret_cast<const char*>(text) : "";
      }
      sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return out;
  }
  void execute(const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(database().c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 10000);
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << sql;
  }
  // Opens the settings menu's row at `y` (or a row of a page already open)
  // until the page named by `route` is pushed.
  bool open_page(int y, const std::string& route, bool from_menu = true) {
    const size_t from = log().size();
    return wait_until([&] {
      if (from_menu) click(kSettingsTab);
      std::this_thread::sleep_for(300ms);
      click(200, y);
      std::this_thread::sleep_for(700ms);
      return log().find("QV_PAGE push route=" + route + " ", from) != std::string::npos;
    });
  }
  // The text field at x,y replaced by `text`.
  void retype(int x, int y, const std::string& text) {
    click(x, y);
    xdotool("key ctrl+a");
    xdotool("type --delay 50 '" + text + "'");
  }
  // `pactl list short <kind>`: each row's first two columns.
  static std::vector<std::pair<std::string, std::string>> pactl_rows(const std::string& kind) {
    std::vector<std::pair<std::string, std::string>> rows;
    if (FILE* p = popen(("pactl list short " + kind + " 2>/dev/null").c_str(), "r")) {
      char line[512];
      while (fgets(line, sizeof line, p) != nullptr) {
        const std::string text = line;
        const size_t first = text.find('\t');
        if (first == std::string::npos) continue;
        const size_t second = text.find_first_of("\t\n", first + 1);
        rows.emplace_back(text.substr(0, first), text.substr(first + 1, second - first - 1));
      }
      pclose(p);
    }
    return rows;
  }
  std::string clipboard() {
    std::string out;
    const std::string command = "xclip -o -selection clipboard -display " + xvfb_->display() + " 2>/dev/null";
    if (FILE* p = ::popen(command.c_str(), "r")) {
      char buffer[4096];
      size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
      ::pclose(p);
    }
    return out;
  }
  void set_clipboard(const std::string& text) {
    const std::string command =
        "printf %s '" + text + "' | xclip -i -selection clipboard -display " + xvfb_->display() + " 2>/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << "xclip";
  }

  static constexpr std::pair<int, int> kSettingsTab{42, 620};
  static constexpr std::pair<int, int> kPhoneTab{42, 122};
  static constexpr std::pair<int, int> kPageAction{399, 94};  // a page's Save
  // The settings menu's rows, and the preferences page's.
  static constexpr int kPreferencesRow = 205, kSipLogRow = 373, kResetRow = 485;
  static constexpr int kDevicesRow = 149, kQosRow = 529;
  static constexpr std::pair<int, int> kEnableLog{380, 261};  // its switch
  // The QoS page's audio RTP and RTCP fields.
  static constexpr std::pair<int, int> kAudioField{250, 172}, kRtcpField{250, 324};
  // The SIP log page's "Copy log" and "Clear log".
  static constexpr std::pair<int, int> kCopyLog{318, 146}, kClearLog{402, 146};
  // The devices page's headset speaker list, and its third entry (SinkB).
  static constexpr std::pair<int, int> kHeadsetSpeaker{250, 347}, kSinkBItem{250, 474};
  // Its headset microphone list, and that list's third entry (SineB).
  static constexpr std::pair<int, int> kHeadsetMicrophone{250, 419}, kSineBItem{250, 546};
  // The reset question's "Reset", and the sign-in page's Continue button.
  static constexpr std::pair<int, int> kResetButton{338, 409}, kSignInContinue{50, 430};
};

// A TOS byte of 184 typed on the QoS page is stored, reads back on the page,
// and marks the RTP of the next call (captured on loopback): before, with 0
// stored, the program's RTP went unmarked. baresip marks its own with 184.
TEST_F(SettingsPagesE2eTest, QosTosSetOnThePageMarksTheNextCallsRtp) {
  for (const char* p : {"xdotool", "import", "convert"}) {
    if (find_program(p).empty()) GTEST_SKIP() << p << " is not installed";
  }
  // Stored as 0 first (184 is the default), so only the page can make it 184.
  program_.stop(10s);
  execute("UPDATE QosSettings SET AudioRtp=0,Rtcp=0 WHERE Id=1");
  const size_t registered = read_text(sip_log_path()).size();
  std::string error;
  ASSERT_TRUE(program_.start({QUILLON_PELLIDOR}, log_path(), error, program_env())) << error;
  ASSERT_TRUE(wait_text(sip_log_path(), " registration=4", registered)) << log();
  ASSERT_TRUE(wait_until([&] { return call_button_shown(); })) << log();

  // One call to 1002 while the test itself reads every RTP datagram; the
  // program's are those from the port that baresip says it receives from
  // (baresip's own port can lie outside the range it was given). Answers
  // the TOS bytes of the program's packets and of baresip's to it, once
  // `least` of the program's were seen.
  const auto captured_call = [&](const std::string& name, int least) {
    RtpCapture capture;
    EXPECT_TRUE(capture.running()) << name << ": " << std::strerror(errno);
    const size_t baresip_from = baresip_->log_text().size();
    const auto our_port = [&] {
      static const std::string kReceiving = "receiving from 127.0.0.1:";
      const std::string text = baresip_->log_text();
      const size_t at = text.rfind(kReceiving);
      return at == std::string::npos || at < baresip_from ? 0 : std::atoi(text.c_str() + at + kReceiving.size());
    };
    const auto count_ours = [&] {
      const int port = our_port();
      const auto all = capture.packets();
      return port == 0 ? 0 : std::count_if(all.begin(), all.end(), [&](const auto& p) { return p.from_port == port; });
    };
    click(kPhoneTab);
    EXPECT_TRUE(wait_until([&] { return call_button_shown(); })) << log();
    const size_t from = log().size();
    for (const char c : std::string("1002")) click(key(c));
    click(kCallButton);
    EXPECT_TRUE(wait_log("QV_CALL state=3", from)) << log().substr(from);
    EXPECT_TRUE(wait_until([&] { return count_ours() >= least; }))
        << name << ": " << count_ours() << " packets from port " << our_port() << "\n"
        << log().substr(from) << "\n" << baresip_->log_text();
    std::string failure;
    EXPECT_TRUE(baresip_->command("hangup", "", failure)) << failure;
    EXPECT_TRUE(wait_log("QV_CALL state=6", from)) << log().substr(from);
    const int port = our_port();
    std::set<std::string> to_baresip, from_baresip;
    for (const auto& p : capture.packets()) {
      if (p.from_port == port) to_baresip.insert(p.tos);
      if (p.to_port == port) from_baresip.insert(p.tos);
    }
    return std::make_pair(to_baresip, from_baresip);
  };
  const auto before = captured_call("qos-before", 25);
  EXPECT_EQ(before.first, std::set<std::string>{"0x00"});
  EXPECT_EQ(before.second, std::set<std::string>{"0xb8"});  // baresip's own marking

  ASSERT_TRUE(open_page(kPreferencesRow, "/preferences")) << log();
  ASSERT_TRUE(open_page(kQosRow, "/qos-settings", false)) << log();
  std::this_thread::sleep_for(2s);
  screenshot("qos_loaded");
  focus_window();
  retype(kAudioField.first, kAudioField.second, "184");
  retype(kRtcpField.first, kRtcpField.second, "184");
  std::this_thread::sleep_for(500ms);
  screenshot("qos_typed");
  click(kPageAction);
  ASSERT_TRUE(wait_until([&] { return query("SELECT AudioRtp||','||Rtcp FROM QosSettings") == "184,184"; }, 30s))
      << query("SELECT AudioRtp||','||Rtcp FROM QosSettings");

  // The program's RTP marked now.
  const auto after = captured_call("qos-after", 25);
  EXPECT_EQ(after.first, std::set<std::string>{"0xb8"});

  // Opened again, the page shows the stored bytes.
  ASSERT_TRUE(open_page(kPreferencesRow, "/preferences")) << log();
  ASSERT_TRUE(open_page(kQosRow, "/qos-settings", false)) << log();
  std::this_thread::sleep_for(2s);
  screenshot("qos_read_back");
}

// With "Enable log" on, the SIP log page holds the account's REGISTER (what
// "Copy log" puts on the clipboard); "Clear log" empties the file and the
// page.
TEST_F(SettingsPagesE2eTest, SipLogShowsTheRegisterAndClears) {
  for (const char* p : {"xdotool", "import", "xclip"}) {
    if (find_program(p).empty()) GTEST_SKIP() << p << " is not installed";
  }
  ASSERT_TRUE(wait_until([&] { return call_button_shown(); })) << log();
  ASSERT_NE(read_text(sip_log_path()).find("REGISTER sip:"), std::string::npos) << read_text(sip_log_path());
  ASSERT_TRUE(open_page(kSipLogRow, "/sip-log")) << log();
  EXPECT_TRUE(wait_until([&] {
    click(kCopyLog);
    std::this_thread::sleep_for(500ms);
    return clipboard().find("REGISTER sip:") != std::string::npos;
  }, 30s)) << clipboard();
  screenshot("sip_log_register");
  click(kClearLog);
  EXPECT_TRUE(wait_until([&] { return read_text(sip_log_path()).find("REGISTER sip:") == std::string::npos; }, 30s))
      << read_text(sip_log_path());
  // The page holds no REGISTER now: Copy gives none (or is disabled while the
  // page is empty, leaving the marker).
  std::this_thread::sleep_for(1s);
  set_clipboard("marker");
  click(kCopyLog);
  std::this_thread::sleep_for(1s);
  const std::string copied = clipboard();
  EXPECT_EQ(copied.find("REGISTER sip:"), std::string::npos) << copied;
  screenshot("sip_log_cleared");
}

// Logging off at the start: "Enable log" switched on and saved on the
// preferences page records the next call, and the SIP log page shows it.
TEST_F(SettingsPagesE2eTest, EnableLogSwitchedOnRecordsTheNextCallOnTheSipLogPage) {
  for (const char* p : {"xdotool", "import", "convert", "xclip"}) {
    if (find_program(p).empty()) GTEST_SKIP() << p << " is not installed";
  }
  program_.stop(10s);
  execute("UPDATE Preferences SET siplog=0");
  std::filesystem::remove(sip_log_path());
  std::string error;
  // The program's log starts anew.
  ASSERT_TRUE(program_.start({QUILLON_PELLIDOR}, log_path(), error, program_env())) << error;
  ASSERT_TRUE(wait_log("QV_REGISTER response status=200")) << log();
  ASSERT_TRUE(wait_until([&] { return call_button_shown(); })) << log();
  EXPECT_EQ(read_text(sip_log_path()).find("REGISTER sip:"), std::string::npos);

  ASSERT_TRUE(open_page(kPreferencesRow, "/preferences")) << log();
  std::this_thread::sleep_for(2s);
  click(kEnableLog);
  std::this_thread::sleep_for(500ms);
  screenshot("preferences_log_on");
  click(kPageAction);
  ASSERT_TRUE(wait_until([&] { return query("SELECT siplog FROM Preferences") == "1"; }, 30s));

  click(kPhoneTab);
  ASSERT_TRUE(wait_until([&] { return call_button_shown(); })) << log();
  const size_t from = log().size();
  for (const char c : std::string("1002")) click(key(c));
  click(kCallButton);
  ASSERT_TRUE(wait_log("QV_CALL state=3", from)) << log().substr(from);
  ASSERT_TRUE(baresip_->command("hangup", "", error)) << error;
  EXPECT_TRUE(wait_log("QV_CALL state=6", from)) << log().substr(from);
  EXPECT_TRUE(wait_text(sip_log_path(), "INVITE sip:1002")) << read_text(sip_log_path());

  ASSERT_TRUE(open_page(kSipLogRow, "/sip-log")) << log();
  EXPECT_TRUE(wait_until([&] {
    click(kCopyLog);
    std::this_thread::sleep_for(500ms);
    return clipboard().find("INVITE sip:1002") != std::string::npos;
  }, 120s)) << clipboard();  // the page reads the whole log first, slow under load
  screenshot("sip_log_call");
}

// The devices page lists the sound server's sinks and sources; the sink and
// source chosen for the headset mode are stored, and the next call plays on
// the one and records from the other.
TEST_F(SettingsPagesE2eTest, DevicesPageListsTheSoundServersDevicesAndTheNextCallUsesTheChoice) {
  for (const char* p : {"xdotool", "import", "convert", "pactl"}) {
    if (find_program(p).empty()) GTEST_SKIP() << p << " is not installed";
  }
  ASSERT_TRUE(wait_until([&] { return call_button_shown(); })) << log();
  ASSERT_TRUE(open_page(kPreferencesRow, "/preferences")) << log();
  ASSERT_TRUE(open_page(kDevicesRow, "/desktop-devices", false)) << log();
  // The headset mode's speaker list, opened once the devices are read: the
  // test's sinks in the server's order under "System default".
  ASSERT_TRUE(wait_until([&] {
    click(kHeadsetSpeaker);
    std::this_thread::sleep_for(1s);
    return pixel(300, 531) == "255,255,255";  // the open list's white over the next field's fill
  }, 30s));
  screenshot("devices_speakers");
  click(kSinkBItem);
  // The microphone list below it: the sources that are no monitors.
  ASSERT_TRUE(wait_until([&] {
    click(kHeadsetMicrophone);
    std::this_thread::sleep_for(1s);
    return pixel(300, 531) == "255,255,255";
  }, 30s));
  screenshot("devices_microphones");
  click(kSineBItem);
  std::this_thread::sleep_for(500ms);
  click(kPageAction);
  const std::string chosen =
      "SELECT HeadsetPlayoutSelection_DeviceName||'|'||HeadsetPlayoutSelection_UniqueId||'|'||"
      "HeadsetRecordSelection_DeviceName||'|'||HeadsetRecordSelection_UniqueId FROM Preferences";
  ASSERT_TRUE(wait_until([&] { return query(chosen) == "SinkB|sink_b|SineB|sine_b"; }, 30s)) << query(chosen);

  // The call plays on sink_b and records from sine_b (the calls use the
  // headset mode).
  const auto index_of = [](const std::string& kind, const std::string& name) {
    for (const auto& [index, device] : pactl_rows(kind)) {
      if (device == name) return index;
    }
    return std::string();
  };
  // Whether a stream of `kind` (sink-inputs, source-outputs) runs on the device.
  const auto streams_on = [](const std::string& kind, const std::string& device) {
    for (const auto& row : pactl_rows(kind)) {
      if (row.second == device) return true;
    }
    return false;
  };
  const std::string sink_b = index_of("sinks", "sink_b"), sine_b = index_of("sources", "sine_b");
  ASSERT_FALSE(sink_b.empty());
  ASSERT_FALSE(sine_b.empty());
  ASSERT_FALSE(streams_on("sink-inputs", sink_b));
  ASSERT_FALSE(streams_on("source-outputs", sine_b));
  click(kPhoneTab);
  ASSERT_TRUE(wait_until([&] { return call_button_shown(); })) << log();
  const size_t from = log().size();
  for (const char c : std::string("1002")) click(key(c));
  click(kCallButton);
  ASSERT_TRUE(wait_log("QV_CALL state=3", from)) << log().substr(from);
  EXPECT_TRUE(wait_until([&] { return streams_on("sink-inputs", sink_b); }, 30s)) << log().substr(from);
  EXPECT_TRUE(wait_until([&] { return streams_on("source-outputs", sine_b); }, 30s)) << log().substr(from);
  std::string error;
  ASSERT_TRUE(baresip_->command("hangup", "", error)) << error;
  EXPECT_TRUE(wait_log("QV_CALL state=6", from)) << log().substr(from);
}

// "Reset" on the reset question wipes the account, the settings and the
// logs, and returns to sign-in.
TEST_F(SettingsPagesE2eTest, ResetReturnsToSignIn) {
  for (const char* p : {"xdotool", "import", "convert"}) {
    if (find_program(p).empty()) GTEST_SKIP() << p << " is not installed";
  }
  ASSERT_TRUE(wait_until([&] { return call_button_shown(); })) << log();
  ASSERT_EQ(query("SELECT count(*) FROM SIPAccounts"), "1");
  execute("UPDATE QosSettings SET AudioRtp=0 WHERE Id=1");
  ASSERT_TRUE(std::filesystem::exists(sip_log_path()));
  ASSERT_TRUE(wait_until([&] {
    click(kSettingsTab);
    std::this_thread::sleep_for(300ms);
    click(200, kResetRow);
    std::this_thread::sleep_for(1s);
    return pixel(250, 600) != "255,255,255";  // the menu dimmed under the question
  }, 30s));
  screenshot("reset_question");
  const size_t reset = log().size();
  click(kResetButton);
  EXPECT_TRUE(wait_until([&] { return pixel(kSignInContinue.first, kSignInContinue.second) == "82,82,159"; }))
      << log();
  screenshot("reset_sign_in");
  // No call error meets the sign-in page (the link check refused during the
  // reset once showed one).
  EXPECT_EQ(log().find("QV_CALL_UI error_message", reset), std::string::npos) << log().substr(reset);
  EXPECT_EQ(query("SELECT count(*) FROM SIPAccounts"), "0");
  EXPECT_EQ(query("SELECT AudioRtp FROM QosSettings"), "184");  // the default again
  EXPECT_EQ(query("SELECT siplog FROM Preferences"), "0");
  EXPECT_FALSE(std::filesystem::exists(sip_log_path()));
}

}  // namespace
}  // namespace quillon::testing
