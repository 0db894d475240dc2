// Hosted team chat end to end: two whole programs, alice (the fixture's) and
// bob (a second one on a display of its own), each signed in to the fake team
// server (tests/fakes/team_server, trusted through the test CA) as a member
// of one team. A conversation is opened the way Outlook's contact card opens
// it, by the brand's message link that a second start forwards; what the
// screens show is read from their QV_HOSTED_CHAT lines (QV_HOSTED_CHAT_TRACE).

#include <sqlite3.h>

#include <cstdlib>
#include <sstream>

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
        {"extensionId": "ext-b", "extension": "202", "displayName": "Bob", "connected": true, "availability": "available"}]}}})");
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
    focus_window();
    click(kComposer);
    xdotool("type --delay 50 '" + text + "'");
    xdotool("key Return");
  }

  // The composer along the conversation's foot, and the window's.
  static constexpr std::pair<int, int> kComposer{200, 632};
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

}  // namespace
}  // namespace quillon::testing
