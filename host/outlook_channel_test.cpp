// The Outlook channel and the companion's socket, with a test client of
// ours standing in for the companion.

#include "host/outlook_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <optional>

#include "platform/settings_store.h"
#include "uikit/testing/host_thread.h"
#include "uikit/testing/scripted_ends.h"

namespace quillon::host {
namespace {

using uikit::testing::HostThread;
using uikit::testing::ScriptedUiEnd;
using uikit::testing::wait_until;

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

int connect_to(const std::string& path) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool read_all(int fd, char* buffer, size_t n) {
  size_t got = 0;
  while (got < n) {
    const ssize_t r = ::recv(fd, buffer + got, n - got, 0);
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

// The companion's side of one connection: the whole message, then the
// acknowledgement (and any extra bytes). Empty optional when the server
// closed first.
std::optional<std::string> fetch(const std::string& path, const std::string& ack = "\x01") {
  int fd = -1;
  if (!wait_until([&] { return (fd = connect_to(path)) >= 0; })) return std::nullopt;
  unsigned char size[4];
  std::optional<std::string> payload;
  if (read_all(fd, reinterpret_cast<char*>(size), 4)) {
    const uint32_t n = size[0] | size[1] << 8 | size[2] << 16 | static_cast<uint32_t>(size[3]) << 24;
    std::string text(n, '\0');
    if (read_all(fd, text.data(), n)) payload = text;
    [[maybe_unused]] ssize_t w = ::send(fd, ack.data(), ack.size(), MSG_NOSIGNAL);
  }
  ::close(fd);
  return payload;
}

class OfficeFolder {
 public:
  OfficeFolder() {
    char pattern[] = "/tmp/qv-office-XXXXXX";
    if (::mkdtemp(pattern)) root = pattern;
    path = root + "/Brevant.Office.test";
  }
  ~OfficeFolder() { std::filesystem::remove_all(root); }
  std::string root;
  std::string path;
};

struct ManualClock {
  std::atomic<uint64_t> now{1000};
};

OfficePipeServer::Options options(const std::string& path, ManualClock* clock) {
  OfficePipeServer::Options o;
  o.socket_path = [path] { return path; };
  if (clock) o.now_ms = [clock] { return clock->now.load(); };
  return o;
}

TEST(OfficePipeServerTest, SnapshotsGoStaleAfterTheLimit) {
  OfficeFolder folder;
  ManualClock clock;
  OfficePipeServer server(options(folder.path, &clock));
  ASSERT_TRUE(server.publish(R"({"me":"available"})"));
  EXPECT_EQ(fetch(folder.path), R"({"me":"available"})");
  clock.now += 8000;
  EXPECT_EQ(fetch(folder.path), R"({"me":"available"})") << "8000 ms is not stale yet";
  clock.now += 1000;
  EXPECT_EQ(fetch(folder.path), "{}") << "9 s after the publish: the 6-byte message";
  ASSERT_TRUE(server.publish("{\"b\":2}"));
  EXPECT_EQ(fetch(folder.path), "{\"b\":2}");
  // Extra bytes after the acknowledgement are ignored, and the next
  // client is served.
  EXPECT_EQ(fetch(folder.path, std::string("\x01garbage", 8)), "{\"b\":2}");
  EXPECT_EQ(fetch(folder.path), "{\"b\":2}");
}

TEST(OfficePipeServerTest, AStalledClientIsDroppedAndTheNextServed) {
  OfficeFolder folder;
  ManualClock clock;
  OfficePipeServer server(options(folder.path, &clock));
  const std::string big(kMaxOfficeSnapshot, 'x');
  ASSERT_TRUE(server.publish(big));
  // This client never reads: the write stalls on the full socket buffer.
  int stalled = -1;
  ASSERT_TRUE(wait_until([&] { return (stalled = connect_to(folder.path)) >= 0; }));
  std::atomic<bool> done{false};
  std::optional<std::string> next;
  std::thread second([&] {
    next = fetch(folder.path);
    done = true;
  });
  // The clock moves only until the server drops the stalled client, so the
  // stall reaches its limit however late the server thread gets to it; the
  // snapshot is published again as it moves so that it never goes stale.
  // Then the clock stands still and the second client has all the time
  // it needs.
  ASSERT_TRUE(wait_until([&] {
    clock.now += 50;
    if (!server.publish(big)) return false;
    pollfd p{stalled, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLRDHUP | POLLHUP)) != 0;
  }));
  ASSERT_TRUE(wait_until([&] { return done.load(); }));
  second.join();
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(next->size(), big.size());
  // The stalled client got part of the message and then the end.
  char buffer[65536];
  size_t got = 0;
  for (ssize_t r; (r = ::recv(stalled, buffer, sizeof buffer, 0)) > 0;) got += static_cast<size_t>(r);
  EXPECT_LT(got, big.size() + 4);
  ::close(stalled);
}

TEST(OfficePipeServerTest, StaleNamesAreBoundAgainAndLiveOwnersEndTheThread) {
  OfficeFolder folder;
  // A server killed by SIGKILL leaves its name behind.
  const pid_t child = ::fork();
  if (child == 0) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, folder.path.c_str(), sizeof a.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 1) != 0) ::_exit(1);
    ::raise(SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_TRUE(exists(folder.path));
  {
    OfficePipeServer server(options(folder.path, nullptr));
    ASSERT_TRUE(server.publish("{\"x\":1}"));
    EXPECT_EQ(fetch(folder.path), "{\"x\":1}");
    struct stat st {};
    ASSERT_EQ(::stat(folder.path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  EXPECT_FALSE(exists(folder.path)) << "a stopped server removes its socket";

  // Another live process serves the name: the thread ends, and a later
  // publish tries again once the name is free.
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, folder.path.c_str(), sizeof a.sun_path - 1);
  const int owner = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(::bind(owner, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(owner, 1), 0);
  OfficePipeServer server(options(folder.path, nullptr));
  ASSERT_TRUE(server.publish("{\"y\":1}"));
  ASSERT_TRUE(wait_until([&] { return !server.serving(); }));
  EXPECT_TRUE(exists(folder.path)) << "the owner's socket stays";
  ::close(owner);
  ASSERT_TRUE(server.publish("{\"y\":2}"));
  EXPECT_EQ(fetch(folder.path), "{\"y\":2}");
}

TEST(OfficePipeServerTest, AnotherUsersClientGetsNothingWhileServingGoesOn) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  OfficeFolder folder;
  // Only for this test may another user reach the socket.
  ASSERT_EQ(::chmod(folder.root.c_str(), 0711), 0);
  OfficePipeServer server(options(folder.path, nullptr));
  ASSERT_TRUE(server.publish("{\"secret\":1}"));
  // Served once: the server has made the socket its own (0600) and listens,
  // so the wider mode below stays.
  ASSERT_TRUE(wait_until([&] { return fetch(folder.path) == "{\"secret\":1}"; }));
  ASSERT_EQ(::chmod(folder.path.c_str(), 0666), 0);
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    const int fd = connect_to(folder.path);
    if (fd < 0) ::_exit(3);
    [[maybe_unused]] ssize_t w = ::send(fd, "GARBAGE\n", 8, MSG_NOSIGNAL);
    char buffer[64];
    ssize_t total = 0;
    for (ssize_t r; (r = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) total += r;
    [[maybe_unused]] ssize_t x = ::write(pipe_fds[1], &total, sizeof total);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  ssize_t received = -1;
  ASSERT_EQ(::read(pipe_fds[0], &received, sizeof received), static_cast<ssize_t>(sizeof received));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(received, 0) << "the other user's client read nothing";
  EXPECT_EQ(fetch(folder.path), "{\"secret\":1}");
}

class OutlookChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) old_runtime_ = old;
    ::setenv("XDG_RUNTIME_DIR", folder_.root.c_str(), 1);
    ::unsetenv("XDG_SESSION_ID");
    messenger_ = uikit::Messenger::create();
    ui_ = std::make_unique<ScriptedUiEnd>(messenger_);
    OutlookChannel::Operations ops = OutlookChannel::system_operations();
    ops.companion_installed = [this] { return installed_.load(); };
    ops.open_settings = [this] {
      ++opened_;
      return true;
    };
    host_.run([&] {
      native_ = std::make_unique<uikit::NativeEnd>(messenger_);
      outlook_ = std::make_unique<OutlookChannel>(*native_, ops);
    });
    path_ = office_pipe_name("Brevant");
  }
  void TearDown() override {
    host_.run([&] {
      outlook_.reset();
      native_.reset();
    });
    ui_.reset();
    if (old_runtime_) {
      ::setenv("XDG_RUNTIME_DIR", old_runtime_->c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
  }
  void set_switch_dword(uint32_t v) {
    std::string error;
    ASSERT_TRUE(platform::SettingsStore().write_dword("Software\\Quillon\\OfficeIntegration", "Brevant", v, error));
  }
  void set_switch_string(const std::string& v) {
    std::string error;
    ASSERT_TRUE(platform::SettingsStore().write_string("Software\\Quillon\\OfficeIntegration", "Brevant", v, error));
  }
  std::string call(const std::string& method, uikit::Value args = {}) {
    const int n = ui_->invoke(uikit::kOutlookChannel, method, std::move(args));
    EXPECT_TRUE(ui_->wait_reply(n)) << method;
    const auto r = ui_->reply(n).value_or(uikit::UiReply{});
    if (r.kind == uikit::UiReply::Kind::kSuccess) return "ok " + uikit::to_debug_string(r.result);
    if (r.kind == uikit::UiReply::Kind::kPlatformError) return "error " + r.code + ": " + r.message.value_or("");
    return r.reason == uikit::UiReply::MissingReason::kNotImplemented ? "not implemented" : "no handler";
  }

  OfficeFolder folder_;
  std::optional<std::string> old_runtime_;
  std::shared_ptr<uikit::Messenger> messenger_;
  std::unique_ptr<ScriptedUiEnd> ui_;
  HostThread host_;
  std::unique_ptr<uikit::NativeEnd> native_;
  std::unique_ptr<OutlookChannel> outlook_;
  std::string path_;
  std::atomic<bool> installed_{false};
  std::atomic<int> opened_{0};
};

TEST_F(OutlookChannelTest, PublishServesTheSnapshotUntilClear) {
  EXPECT_EQ(path_, folder_.root + "/Brevant.Office." + std::to_string(::getuid()) + ".0");
  set_switch_dword(1);
  EXPECT_FALSE(exists(path_)) << "no socket before the first publish";
  EXPECT_EQ(call("publish", uikit::Value(R"({"contacts":[]})")), "ok null");
  EXPECT_EQ(fetch(path_), R"({"contacts":[]})");
  EXPECT_EQ(fetch(path_), R"({"contacts":[]})") << "one snapshot per connection";
  EXPECT_EQ(call("clear"), "ok null");
  EXPECT_FALSE(exists(path_)) << "clear removes the socket";
  EXPECT_EQ(call("publish", uikit::Value("{}")), "ok null");
  EXPECT_TRUE(wait_until([&] { return exists(path_); })) << "the next publish makes it again";
  EXPECT_EQ(call("somethingElse"), "not implemented");
}

TEST_F(OutlookChannelTest, SizeLimitAndSwitchGuardThePublish) {
  set_switch_dword(1);
  const std::string limit(kMaxOfficeSnapshot, 'a');
  EXPECT_EQ(call("publish", uikit::Value(limit)), "ok null");
  const auto served = fetch(path_);
  ASSERT_TRUE(served.has_value());
  EXPECT_EQ(served->size(), limit.size());
  const std::string disabled = "error outlook_disabled: Office integration is disabled or the snapshot is too large.";
  EXPECT_EQ(call("publish", uikit::Value(limit + "a")), disabled);
  EXPECT_FALSE(exists(path_)) << "a refused publish stops the server";
  EXPECT_EQ(call("publish", uikit::Value(int32_t{1})), disabled);
  struct Case {
    std::optional<uint32_t> dword;
    const char* text;
  } off[] = {{2u, nullptr}, {std::nullopt, "1"}, {0u, nullptr}};
  for (const auto& c : off) {
    if (c.dword) {
      set_switch_dword(*c.dword);
    } else {
      set_switch_string(c.text);
    }
    EXPECT_EQ(call("publish", uikit::Value("{}")), disabled);
    EXPECT_EQ(call("isEnabled"), "ok false");
    EXPECT_EQ(call("status"), R"(ok {"installed": false, "enabled": false})");
  }
  set_switch_dword(1);
  EXPECT_EQ(call("publish", uikit::Value("{}")), "ok null");
  EXPECT_EQ(call("isEnabled"), "ok true");
  EXPECT_TRUE(wait_until([&] { return exists(path_); }));
  set_switch_dword(0);
  EXPECT_EQ(call("isEnabled"), "ok false");
  EXPECT_FALSE(exists(path_)) << "a switch found off stops the server";
}

TEST_F(OutlookChannelTest, SettingsOpenOnlyWithTheCompanion) {
  EXPECT_EQ(call("openSettings"), "error office_not_installed: Install the Outlook Integration companion first.");
  EXPECT_EQ(opened_.load(), 0);
  installed_ = true;
  EXPECT_EQ(call("openSettings"), "ok null");
  EXPECT_EQ(opened_.load(), 1);
  EXPECT_EQ(call("status"), R"(ok {"installed": true, "enabled": false})");
}

}  // namespace
}  // namespace quillon::host
