// Hosted team chat end to end: two whole programs, alice (the fixture's) and
// bob (a second one on a display of its own), each signed in to the fake team
// server (tests/fakes/team_server, trusted through the test CA) as a member
// of one team. A conversation is opened the way Outlook's contact card opens
// it, by the brand's message link that a second start forwards; what the
// screens show is read from their QV_HOSTED_CHAT lines (QV_HOSTED_CHAT_TRACE).

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "storage/member_tokens.h"
#include "storage/provisioning_state.h"
#include "tests/e2e/shell_e2e_fixture.h"

namespace quillon::testing {
namespace {

namespace fs = std::filesystem;

class TeamChatE2eTest : public ShellE2eTest {
 protected:
  void SetUp() override {
    for (const char* p : {"python3", "openssl", "xdotool", "import"}) {
      if (find_program(p).empty()) GTEST_SKIP() << p << " is not installed";
    }
    // No check for websockets: the server finds Debian's package itself when
    // the python3 on PATH is another one, and setup installs it.
    const fs::path state = server_dir_.write("state.json", R"({"members": {"tok-a": "ext-a", "tok-b": "ext-b"}})");
    const fs::path routes = server_dir_.write("routes.json", R"({"GET /directory": {"json": {"members": [
        {"extensionId": "ext-a", "extension": "201", "displayName": "Alice", "connected": true, "availability": "available"},
        {"extensionId": "ext-b", "extension": "202", "displayName": "Bob", "connected": true, "availability": "available"},
        {"extensionId": "ext-c", "extension": "203", "displayName": "Carol", "connected": true, "availability": "available"}]}}})");
    std::string error;
    // The server ends when its standard input does: one that stays open.
    ASSERT_TRUE(server_.start({"sh", "-c", "tail -f /dev/null | python3 \"$0\" \"$@\"",
                               std::string(QUILLON_SOURCE_DIR) + "/tests/fakes/team_server/team_server.py", "--dir",
                               server_dir_.path().string(), "--state", state.string(), "--routes", routes.string()},
                              server_dir_.path() / "server.log", error))
        << error;
    ASSERT_TRUE(wait_text(server_dir_.path() / "server.log", "PORT ")) << read_text(server_dir_.path() / "server.log");
    const std::string out = read_text(server_dir_.path() / "server.log");
    port_ = std::atoi(out.c_str() + out.find("PORT ") + 5);
    ASSERT_GT(port_, 0) << out;
    const std::string ws_port = read_text(server_dir_.path() / "ws_port");
    ASSERT_GT(std::atoi(ws_port.c_str()), 0);
    extra_env_ = {"QUILLON_TEST_CA_FILE=" + (server_dir_.path() / "ca.pem").string(),
                  "QUILLON_TEST_REALTIME_PORT=" + ws_port, "QV_HOSTED_CHAT_TRACE=1"};
    ShellE2eTest::SetUp();
  }
  void TearDown() override {
    bob_.program.stop(10s);
    ShellE2eTest::TearDown();
    server_.stop(10s);
  }

  // alice's hosted profile, carried by her SIP account, and her member token.
  void prepare_database(const std::string& db) override { sign_in(db, "ext-a", "201", "Alice", "tok-a"); }

  // Stores the member's hosted profile on the database's SIP account and
  // the member token, under the user folders the process now has.
  void sign_in(const std::string& db, const std::string& extension_id, const std::string& extension,
               const std::string& name, const std::string& token) {
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
    sqlite3_stmt* row = nullptr;
    int64_t profile_id = 0;
    if (sqlite3_prepare_v2(handle, "SELECT ProfileId FROM SIPAccounts ORDER BY Id LIMIT 1", -1, &row, nullptr) ==
            SQLITE_OK &&
        sqlite3_step(row) == SQLITE_ROW) {
      profile_id = sqlite3_column_int64(row, 0);
    }
    sqlite3_finalize(row);
    sqlite3_close(handle);
    ASSERT_GT(profile_id, 0);
    storage::HostedProfile profile;
    profile.ApiUrl = "https://127.0.0.1:" + std::to_string(port_);
    profile.ExtensionId = extension_id;
    profile.Extension = extension;
    profile.DisplayName = name;
    profile.SipProfileId = profile_id;
    std::string error;
    ASSERT_TRUE(storage::save_hosted_profiles(db, profile, error)) << error;
    ASSERT_TRUE(storage::save_member_token(extension_id, token));
  }
  // Runs `f` with the user folders of `home` (a token is protected under
  // the folders of the process that stores it).
  static void as_user_of(const fs::path& home, const std::function<void()>& f) {
    std::vector<std::string> own;
    for (const std::string& entry : home_env(home)) {
      const std::string name = entry.substr(0, entry.find('='));
      const char* now = std::getenv(name.c_str());
      own.push_back(name + "=" + (now ? now : ""));
      setenv(name.c_str(), entry.c_str() + name.size() + 1, 1);
    }
    f();
    for (const std::string& entry : own) {
      const std::string name = entry.substr(0, entry.find('='));
      setenv(name.c_str(), entry.c_str() + name.size() + 1, 1);
    }
  }

  // The brand's message link for team member `extension_id` of `account`.
  static std::string message_link(const std::string& extension_id, const std::string& account) {
    return "brevant-call://message?uri=hosted:" + extension_id + "&account=sip:" + account + "@127.0.0.1";
  }
  // A second start with `link` under `env` forwards it to the running
  // program of those folders and exits.
  void forward(const std::string& link, const std::vector<std::string>& env) {
    PeerProcess second;
    std::string error;
    const fs::path out = dir_.path() / "second.log";
    ASSERT_TRUE(second.start({QUILLON_PELLIDOR, link}, out, error, env)) << error;
    EXPECT_EQ(second.wait(90s), 0) << read_text(out);
  }
  // The last "QV_HOSTED_CHAT <kind> " line in `text` after `from`.
  static std::string last_line(const std::string& text, const std::string& kind, size_t from = 0) {
    const std::string tag = "QV_HOSTED_CHAT " + kind + " ";
    const size_t at = text.rfind(tag);
    if (at == std::string::npos || at < from) return {};
    return text.substr(at, text.find('\n', at) - at);
  }
  bool wait_line(const std::function<std::string()>& text, const std::string& kind, const std::string& part,
                 size_t from = 0) {
    return wait_until([&] { return last_line(text(), kind, from).find(part) != std::string::npos; });
  }
  std::string requests() const { return read_text(server_dir_.path() / "requests.jsonl"); }
  // How many lines of the server's log hold every one of `parts`.
  size_t logged(const std::vector<std::string>& parts) const {
    size_t count = 0;
    std::istringstream lines(requests());
    for (std::string line; std::getline(lines, line);) {
      bool all = true;
      for (const auto& p : parts) all = all && line.find(p) != std::string::npos;
      count += all ? 1 : 0;
    }
    return count;
  }
  // The pushed page at rest: the dialer's call button under it has faded
  // out to the conversation's white.
  bool pushed_page_settled() { return pixel(kCallButton.first, kCallButton.second + 22) == "255,255,255"; }
  // Types `text` into the conversation's composer and sends it with Enter.
  void send(const std::string& text) {
    if (type_into(kComposer, "hostedComposer", text)) xdotool("key Return");
  }

  // Both programs up and both feeds joined.
  void start_both() {
    start_other(bob_, "bob", "bobpw", [&](const std::string& db) {
      as_user_of(bob_.dir.path(), [&] { sign_in(db, "ext-b", "202", "Bob", "tok-b"); });
    });
    if (HasFatalFailure()) return;
    ASSERT_TRUE(wait_until([&] { return call_button_shown(); })) << log();
    ASSERT_TRUE(wait_until([&] { return logged({"\"FRAME\"", "phx_join"}) >= 2; })) << requests();
  }
  // Clicks `at` until a page for `route` is pushed after `from` in `text`.
  bool push_by(std::pair<int, int> at, const std::function<std::string()>& text, const std::string& route,
               size_t from) {
    return wait_until([&] {
      click(at);
      return wait_until([&] { return text().find("QV_PAGE push route=" + route, from) != std::string::npos; }, 3s);
    });
  }
  // Picks `file` through the attachment menu's "Files" and the file dialog's
  // path field; the dialog picks one file at a time. A dialog that took
  // the keys too late is closed and the pick begins again.
  void pick_file(const fs::path& file, size_t pending) {
    const size_t from = log().size();
    const auto thread = [&] { return last_line(log(), "thread", from); };
    ASSERT_TRUE(wait_until([&] {
      focus_window();
      if (thread().find(" picking") == std::string::npos) {
        click(kAttach);
        std::this_thread::sleep_for(700ms);
        click(kFilesItem);
        if (!wait_until([&] { return thread().find(" picking") != std::string::npos; }, 5s)) return false;
      }
      std::this_thread::sleep_for(2s);  // the dialog shows after the state
      enter_dialog_path(file);
      if (wait_until([&] { return thread().find(" pending=" + std::to_string(pending) + " count") != std::string::npos; },
                     20s)) {
        return true;
      }
      xdotool("key Escape");
      wait_until([&] { return thread().find(" picking") == std::string::npos; }, 10s);
      return false;
    }, 240s)) << file << "\n" << thread() << "\n" << log().substr(from);
  }
  // Clicks `at` until the last `kind` line of `text` after `from` holds `part`.
  bool click_until(std::pair<int, int> at, const std::function<std::string()>& text, const std::string& kind,
                   const std::string& part, size_t from) {
    return wait_until([&] {
      if (last_line(text(), kind, from).find(part) != std::string::npos) return true;
      click(at);
      return wait_until([&] { return last_line(text(), kind, from).find(part) != std::string::npos; }, 5s);
    });
  }

  // The composer along the conversation's foot, and the window's.
  static constexpr std::pair<int, int> kComposer{200, 632};
  // The attachment menu's button left of it and its "Files", the menu's
  // last item, opening above it.
  static constexpr std::pair<int, int> kAttach{100, 632};
  static constexpr std::pair<int, int> kFilesItem{140, 590};
  // The rail's Team and Messages tabs.
  static constexpr std::pair<int, int> kTeamTab{42, 234};
  static constexpr std::pair<int, int> kMessagesTab{42, 346};
  // The Team tab's message button on its first row, the Messages tab's
  // first conversation below its search field and "All" pill, and its "New
  // message" button beside the search field.
  static constexpr std::pair<int, int> kTeamMessage{400, 162};
  static constexpr std::pair<int, int> kFirstConversation{220, 202};
  static constexpr std::pair<int, int> kNewMessage{398, 98};
  static constexpr std::pair<int, int> kNewGroupItem{330, 190};
  // The picker's first two rows (sorted by name) and its main button at the
  // foot; the conversation's "Group info" at the bar's end.
  static constexpr std::pair<int, int> kPickerRow1{220, 214};
  static constexpr std::pair<int, int> kPickerRow2{220, 278};
  static constexpr std::pair<int, int> kPickerMain{250, 624};
  static constexpr std::pair<int, int> kGroupInfo{406, 94};
  // The leave question's confirming button, the right of two under its
  // text, the question centred on the window.
  static constexpr std::pair<int, int> kLeaveConfirm{294, 372};
  // The middle of where `colour` shows in the window, {0, 0} when nowhere.
  std::pair<int, int> find_colour(const std::string& colour) {
    const Screen shot = grab();
    int left = 0, right = 0, top = 0, bottom = 0;
    for (int y = 10; y < 660 && y < shot.height; y += 2) {
      for (int x = 80; x < 430; x += 2) {
        if (shot.at(x, y) != colour) continue;
        if (left == 0) left = right = x, top = bottom = y;
        left = std::min(left, x), right = std::max(right, x), bottom = y;
      }
    }
    return {(left + right) / 2, (top + bottom) / 2};
  }
  TempDir server_dir_{"quillon-e2e-team"};
  PeerProcess server_;
  int port_ = 0;
  OtherProgram bob_;
};

// alice messages bob: his tab's unread count takes it from the realtime
// event, his conversation shows it when he opens it, and what she sends next
// reaches that open conversation.
TEST_F(TeamChatE2eTest, AMessageReachesTheOtherMembersTabAndOpenConversation) {
  start_other(bob_, "bob", "bobpw", [&](const std::string& db) {
    as_user_of(bob_.dir.path(), [&] { sign_in(db, "ext-b", "202", "Bob", "tok-b"); });
  });
  if (HasFatalFailure()) return;
  ASSERT_TRUE(wait_until([&] { return call_button_shown(); })) << log();
  const auto alice_log = [&] { return log(); };
  const auto bob_log = [&] { return bob_.log(); };
  // Both feeds joined.
  ASSERT_TRUE(wait_until([&] { return logged({"\"FRAME\"", "phx_join"}) >= 2; })) << requests();

  size_t from = log().size();
  forward(message_link("ext-b", "alice"), program_env());
  ASSERT_TRUE(wait_log("QV_PAGE push route=/hosted-conversation", from)) << log().substr(from);
  ASSERT_TRUE(wait_line(alice_log, "thread", "count=0", from)) << log().substr(from);
  // Pressed while the page still slides in, the composer misses the text.
  ASSERT_TRUE(wait_until([&] { return pushed_page_settled(); })) << "the conversation page never settled";
  send("hi");
  ASSERT_TRUE(wait_line(alice_log, "thread", "count=1 | out files=0 text=hi", from))
      << last_line(log(), "thread") << "\n" << log().substr(from) << requests();
  EXPECT_EQ(logged({"\"POST\"", "/conversations/c-1/messages", "tok-a"}), 1u) << requests();
  EXPECT_TRUE(wait_line(bob_log, "unread", "1")) << bob_.log();
  screenshot("team_chat_alice_sent");

  size_t bob_from = bob_.log().size();
  forward(message_link("ext-a", "bob"), bob_.env);
  ASSERT_TRUE(wait_text(bob_.log_path(), "QV_PAGE push route=/hosted-conversation", bob_from))
      << bob_.log().substr(bob_from);
  ASSERT_TRUE(wait_line(bob_log, "thread", "count=1 | in files=0 text=hi", bob_from)) << bob_.log().substr(bob_from);
  // His open conversation marked it read.
  EXPECT_TRUE(wait_until([&] { return logged({"\"PUT\"", "/conversations/c-1/read", "tok-b"}) >= 1; })) << requests();

  bob_from = bob_.log().size();
  send("again");
  EXPECT_TRUE(wait_line(bob_log, "thread", "count=2 | in files=0 text=hi | in files=0 text=again", bob_from))
      << last_line(bob_.log(), "thread") << "\n" << bob_.log().substr(bob_from);
  {
    OnScreen on(*this, bob_);
    screenshot("team_chat_bob_received");
  }
}

// alice makes a group of three with bob and carol through the picker; bob's
// tab lists it. bob leaves it through its group information, which closes
// his pages, and alice's open group shows the two left.
TEST_F(TeamChatE2eTest, AGroupOfThreeIsMadeAndLeft) {
  start_both();
  if (HasFatalFailure()) return;
  const auto alice_log = [&] { return log(); };
  const auto bob_log = [&] { return bob_.log(); };
  {
    OnScreen on(*this, bob_);
    click(kMessagesTab);
  }
  ASSERT_TRUE(wait_line(bob_log, "list", "state=hosted")) << bob_.log();

  size_t from = log().size();
  click(kMessagesTab);
  ASSERT_TRUE(wait_line(alice_log, "list", "state=hosted", from)) << log().substr(from);
  ASSERT_TRUE(wait_until([&] {
    click(kNewMessage);
    std::this_thread::sleep_for(700ms);
    click(kNewGroupItem);
    return wait_until([&] { return log().find("QV_PAGE push route=/new-group", from) != std::string::npos; }, 3s);
  })) << log().substr(from);
  ASSERT_TRUE(wait_line(alice_log, "picker", "state=list", from)) << log().substr(from);
  ASSERT_TRUE(click_until(kPickerRow1, alice_log, "picker", "selected=1", from)) << log().substr(from);
  ASSERT_TRUE(click_until(kPickerRow2, alice_log, "picker", "selected=2", from)) << log().substr(from);
  screenshot("team_chat_group_picked");
  ASSERT_TRUE(click_until(kPickerMain, alice_log, "picker", "naming", from)) << log().substr(from);
  // The name field has the focus once the step shows: what it took is traced.
  ASSERT_TRUE(wait_until([&] {
    focus_window();
    xdotool("key ctrl+a BackSpace");
    xdotool("type --delay 50 'Launch crew'");
    return wait_until([&] { return last_line(log(), "picker", from).find("name=Launch crew") != std::string::npos; },
                      5s);
  })) << log().substr(from);
  xdotool("key Return");
  ASSERT_TRUE(wait_log("QV_PAGE push route=/hosted-conversation", from)) << log().substr(from);
  ASSERT_TRUE(wait_line(alice_log, "thread", "members=Alice,Bob,Carol", from)) << log().substr(from);
  EXPECT_EQ(logged({"\"POST\"", "\"/conversations\"", "team_group", "Launch crew", "ext-b", "ext-c", "tok-a"}), 1u)
      << requests();
  std::this_thread::sleep_for(1s);  // the page at rest
  screenshot("team_chat_group_made");

  // bob's tab lists it from the realtime event; he opens it and leaves.
  ASSERT_TRUE(wait_line(bob_log, "list", "Launch crew")) << bob_.log();
  size_t bob_from = bob_.log().size();
  {
    OnScreen on(*this, bob_);
    ASSERT_TRUE(push_by(kFirstConversation, bob_log, "/hosted-conversation", bob_from)) << bob_.log().substr(bob_from);
    ASSERT_TRUE(wait_line(bob_log, "thread", "members=Alice,Bob,Carol", bob_from)) << bob_.log().substr(bob_from);
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(push_by(kGroupInfo, bob_log, "/group-info", bob_from)) << bob_.log().substr(bob_from);
    ASSERT_TRUE(wait_line(bob_log, "groupinfo", "members=3", bob_from)) << bob_.log().substr(bob_from);
    std::this_thread::sleep_for(1s);
    screenshot("team_chat_group_info");
    // "Leave group" at the list's end, then the question's "Leave group".
    ASSERT_TRUE(press_down(250, 380, 640, [&] {
      return bob_.log().find("QV_PAGE dialog title=Leave group?", bob_from) != std::string::npos;
    })) << bob_.log().substr(bob_from);
    std::this_thread::sleep_for(800ms);
    screenshot("team_chat_leave_question");
    ASSERT_TRUE(wait_until([&] {
      click(kLeaveConfirm);
      return wait_until([&] { return logged({"\"DELETE\"", "/participants/ext-b", "tok-b"}) >= 1; }, 5s);
    })) << requests();
    // His group information and conversation close; his list drops it.
    EXPECT_TRUE(wait_until([&] {
      const std::string line = last_line(bob_.log(), "list", bob_from);
      return !line.empty() && line.find("Launch crew") == std::string::npos;
    })) << bob_.log().substr(bob_from);
    std::this_thread::sleep_for(1s);
    screenshot("team_chat_group_left_bob");
  }
  // alice's open group follows the membership change.
  EXPECT_TRUE(wait_line(alice_log, "thread", "members=Alice,Carol", from)) << last_line(log(), "thread");
  screenshot("team_chat_group_left_alice");
}

// alice picks three files into one message to bob and sends them in one
// go; bob's conversation shows the three and the picture opens in the
// viewer from the server's copy.
TEST_F(TeamChatE2eTest, ThreeFilesGoInOneMessageAndOneOpens) {
  start_both();
  if (HasFatalFailure()) return;
  const auto alice_log = [&] { return log(); };
  const auto bob_log = [&] { return bob_.log(); };
  // A picture of one colour that the viewer spreads over the window.
  const fs::path picture = dir_.path() / "red.png";
  ASSERT_EQ(std::system(("convert -size 600x600 xc:'#d01010' PNG24:" + picture.string() + " 2>/dev/null").c_str()), 0);
  const fs::path notes = dir_.path() / "notes.txt", plan = dir_.path() / "plan.csv";
  std::ofstream(notes) << "three files\n";
  std::ofstream(plan) << "a,b\n1,2\n";

  size_t from = log().size();
  forward(message_link("ext-b", "alice"), program_env());
  ASSERT_TRUE(wait_log("QV_PAGE push route=/hosted-conversation", from)) << log().substr(from);
  ASSERT_TRUE(wait_line(alice_log, "thread", "count=0", from)) << log().substr(from);
  ASSERT_TRUE(wait_until([&] { return pushed_page_settled(); })) << "the conversation page never settled";
  pick_file(picture, 1);
  if (HasFatalFailure()) return;
  pick_file(notes, 2);
  if (HasFatalFailure()) return;
  pick_file(plan, 3);
  if (HasFatalFailure()) return;
  screenshot("team_chat_three_pending");
  send("three files");
  ASSERT_TRUE(wait_line(alice_log, "thread", "pending=0 count=1 | out files=3 text=three files", from))
      << last_line(log(), "thread") << "\n" << log().substr(from);
  EXPECT_EQ(logged({"\"POST\"", "\"/attachments\"", "tok-a"}), 3u) << requests();
  EXPECT_EQ(logged({"\"PUT\"", "/upload/"}), 3u) << requests();
  EXPECT_EQ(logged({"\"POST\"", "/conversations/c-1/messages", "three files", "tok-a"}), 1u) << requests();

  size_t bob_from = bob_.log().size();
  forward(message_link("ext-a", "bob"), bob_.env);
  ASSERT_TRUE(wait_text(bob_.log_path(), "QV_PAGE push route=/hosted-conversation", bob_from))
      << bob_.log().substr(bob_from);
  ASSERT_TRUE(wait_line(bob_log, "thread", "count=1 | in files=3 text=three files", bob_from))
      << bob_.log().substr(bob_from);
  {
    OnScreen on(*this, bob_);
    ASSERT_TRUE(wait_until([&] { return pushed_page_settled(); })) << "bob's conversation never settled";
    // The picture's tile, the bubble's first, once its preview is in.
    ASSERT_TRUE(wait_until([&] { return find_colour("208,16,16").first > 0; })) << "no preview of the picture";
    screenshot("team_chat_three_received");
    const auto tile = find_colour("208,16,16");
    ASSERT_TRUE(wait_until([&] {
      click(tile);
      // The viewer spreads the picture over the window's middle.
      return wait_until([&] { return pixel(250, 250) == "208,16,16"; }, 5s);
    })) << "the viewer did not open";
    screenshot("team_chat_file_opened");
  }
  EXPECT_GE(logged({"\"GET\"", "/attachments/", "/url", "tok-b"}), 1u) << requests();
}

// alice's Team tab lists bob; its message button opens their direct
// conversation, and what she sends there reaches bob.
TEST_F(TeamChatE2eTest, AMemberIsMessagedFromTheTeamTab) {
  start_both();
  if (HasFatalFailure()) return;
  const auto alice_log = [&] { return log(); };
  const auto bob_log = [&] { return bob_.log(); };
  size_t from = log().size();
  click(kTeamTab);
  std::this_thread::sleep_for(2s);
  screenshot("team_chat_team_tab");
  ASSERT_TRUE(push_by(kTeamMessage, alice_log, "/hosted-conversation", from)) << log().substr(from);
  ASSERT_TRUE(wait_line(alice_log, "thread", "count=0", from)) << log().substr(from);
  EXPECT_EQ(logged({"\"POST\"", "\"/conversations\"", "team_direct", "ext-b", "tok-a"}), 1u) << requests();
  ASSERT_TRUE(wait_until([&] { return pushed_page_settled(); })) << "the conversation page never settled";
  send("from the team tab");
  ASSERT_TRUE(wait_line(alice_log, "thread", "count=1 | out files=0 text=from the team tab", from))
      << last_line(log(), "thread") << "\n" << log().substr(from);
  EXPECT_TRUE(wait_line(bob_log, "unread", "1")) << bob_.log();
  screenshot("team_chat_team_sent");

  size_t bob_from = bob_.log().size();
  forward(message_link("ext-a", "bob"), bob_.env);
  EXPECT_TRUE(wait_line(bob_log, "thread", "count=1 | in files=0 text=from the team tab", bob_from))
      << bob_.log().substr(bob_from);
}

}  // namespace
}  // namespace quillon::testing
