/*
 * Drives the socket server, its client side, the runtime folder choice and the lock against real
 * sockets, folders and processes in fresh folders under /tmp. The server tests share a fixture
 * that holds the socket path. Raw records go through send_record where exact bytes and replies
 * matter, and through forward_links where the result of a whole later start matters. Handlers run
 * on the server's thread and feed a LaunchLinkQueues, whose answer to each link becomes the reply
 * the client sees. Two checks need root and are skipped without it.
 */
#include "host/single_instance.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include "host/launch_links.h"

namespace quillon::host {
namespace {

// Iterating the folder opens a descriptor of its own, which is counted too. Only the difference
// between two calls means something.
size_t open_descriptors() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// One line from fd, or empty after 60 s or at the end.
std::string read_line(int fd) {
  std::string line;
  char c;
  pollfd p{fd, POLLIN, 0};
  // Reading byte by byte leaves whatever follows the newline in the pipe for the next call. The 60
  // s start again with each byte, and text cut off by the end is returned as it stands.
  while (::poll(&p, 1, 60000) == 1 && ::read(fd, &c, 1) == 1) {
    if (c == '\n') return line;
    line += c;
  }
  return line;
}

class LinkServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/i22-links-XXXXXX";
    dir_ = mkdtemp(tmpl);
    path_ = dir_ + "/s.sock";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  int connect_raw() {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // The path is 28 characters plus the NUL, well within sun_path.
    std::strcpy(a.sun_path, path_.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(fd);
      return -1;
    }
    // A server that neither answers nor closes makes recv fail with -1 after 10 s instead of
    // hanging the test. A closed connection gives 0, so callers can tell the two apart.
    timeval tv{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
  }

  // Sends one raw record; the reply byte, or -1 when the server closed.
  int send_record(uint32_t tag, uint32_t size, const std::string& payload) {
    const int fd = connect_raw();
    // -2 keeps a failed connect distinct from a record that got no reply.
    if (fd < 0) return -2;
    uint8_t header[8];
    // Lowest byte first: the tag 0x4256504C goes out as 4C 50 56 42. The size is sent as given,
    // whatever the payload's length, so a test can announce bytes it never sends.
    for (int i = 0; i < 4; ++i) {
      header[i] = static_cast<uint8_t>(tag >> (8 * i));
      header[4 + i] = static_cast<uint8_t>(size >> (8 * i));
    }
    ::send(fd, header, 8, MSG_NOSIGNAL);
    ::send(fd, payload.data(), payload.size(), MSG_NOSIGNAL);
    uint8_t reply = 0;
    const ssize_t n = ::recv(fd, &reply, 1, 0);
    ::close(fd);
    return n == 1 ? reply : -1;
  }

  std::string dir_;
  std::string path_;
};

TEST_F(LinkServerTest, RecordRulesAndReplies) {
  LaunchLinkQueues queues;
  LinkServer server([&](const std::string& link) { return queues.enqueue(link); }, [] {});
  std::string error;
  ASSERT_TRUE(server.start(path_, error)) << error;
  // 4 + 32764 = 32768 link bytes; the NUL makes 32769, exactly kMaxRecordSize.
  const std::string link32768 = "tel:" + std::string(32764, '1');
  // Payloads with a NUL are built with an explicit length, since a plain literal would end there.
  // The 32,770 case sends no payload at all, so its refusal has to come from the header alone. The
  // "mailto" and "x" records are well formed, so theirs has to come from the link handler.
  struct Case {
    const char* name;
    uint32_t size;
    std::string payload;
    int reply;
  } cases[] = {
      {"one byte", 1, std::string("\0", 1), 0},
      {"32,770 bytes", 32770, "", 0},
      {"no final NUL", 8, "tel:1234", 0},
      {"not a link", 7, std::string("mailto\0", 7), 0},
      {"32,769 bytes", 32769, link32768 + std::string("\0", 1), 1},
      {"two bytes", 2, std::string("x\0", 2), 0},
      {"plain dial link", 6, std::string("tel:1\0", 6), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(send_record(kLaunchLinkTag, c.size, c.payload), c.reply);
  }
  // Taking the two accepted links in the order sent shows that no refused record was queued ahead
  // of either.
  EXPECT_EQ(queues.take(true), link32768);
  EXPECT_EQ(queues.take(true), "tel:1");
  // Garbage is closed unanswered.
  EXPECT_EQ(send_record(0x12345678, 0, ""), -1);
  EXPECT_EQ(std::filesystem::status(path_).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(LinkServerTest, ForwardingTakesWhatFitsAndRaises) {
  LaunchLinkQueues queues;
  // Seven links leave room for one more dial link: tel:a makes eight and tel:b is refused, so the
  // call returns 1.
  for (int i = 0; i < 7; ++i) queues.enqueue("tel:" + std::to_string(i));
  std::atomic<int> raises{0};
  LinkServer server([&](const std::string& link) { return queues.enqueue(link); }, [&] { ++raises; });
  std::string error;
  ASSERT_TRUE(server.start(path_, error)) << error;
  EXPECT_EQ(forward_links(path_, {"tel:a", "tel:b"}), 1);
  EXPECT_EQ(queues.size(true), 8u);
  EXPECT_EQ(forward_links(path_, {}), 0);
  // A bvsc: link is counted in the other queue, so the full dial queue does not stop it.
  EXPECT_EQ(forward_links(path_, {"bvsc:p"}), 0);
  // One raise per forward_links call: the refused link and the empty list still bring the window
  // forward.
  EXPECT_EQ(raises.load(), 3);
}

TEST_F(LinkServerTest, NoServerMeansExitOneAfterTheTries) {
  // Five tries 10 ms apart end in a fraction of a second, where the defaults of 200 tries at 50 ms
  // would take about 10 s.
  EXPECT_EQ(forward_links(path_, {"tel:1"}, ForwardOptions{5, 10, 1000}), 1);
}

TEST_F(LinkServerTest, SilentClientsAreClosedAndOthersStillServed) {
  // Taken before the server exists, so its listening socket and wake descriptors must be gone
  // again for the final comparison to hold.
  const size_t descriptors = open_descriptors();
  LaunchLinkQueues queues;
  // The 500 ms record timeout lets the silent clients expire quickly. The pointer allows the
  // server to be destroyed before the test ends.
  auto server =
      std::make_unique<LinkServer>([&](const std::string& link) { return queues.enqueue(link); }, [] {}, 500);
  std::string error;
  ASSERT_TRUE(server->start(path_, error)) << error;
  std::vector<int> silent;
  // 100 silent clients and 100 senders make 200 at most, below kMaxClients, so the limit plays no
  // part here.
  for (int i = 0; i < 100; ++i) silent.push_back(connect_raw());
  std::vector<std::thread> senders;
  std::atomic<int> taken{0};
  for (int i = 0; i < 100; ++i) {
    senders.emplace_back([&, i] {
      // Each of the 8 links is sent by 12 or 13 threads. A repeat counts as taken although it is
      // not queued again, hence 100 successes and a queue of 8.
      if (forward_links(path_, {"bvsc:" + std::to_string(i % 8)}) == 0) ++taken;
    });
  }
  for (auto& t : senders) t.join();
  EXPECT_EQ(taken.load(), 100);  // the 8 distinct links, each queued once
  EXPECT_EQ(queues.size(false), 8u);
  // The silent ones are closed by the server after their time.
  for (int fd : silent) {
    ASSERT_GE(fd, 0);
    uint8_t byte;
    EXPECT_EQ(::recv(fd, &byte, 1, 0), 0);
    ::close(fd);
  }
  // Garbage is closed as well, and the server still answers afterwards.
  EXPECT_EQ(send_record(0x0BADF00D, 4, "junk"), -1);
  EXPECT_EQ(forward_links(path_, {"tel:after"}), 0);
  server.reset();
  EXPECT_EQ(open_descriptors(), descriptors) << "every client's descriptor is closed";
}

// A server running as another user (nobody) refuses us (root): peers are
// checked by uid, not only by the socket file's mode, which root passes.
TEST_F(LinkServerTest, AnotherUsersServerRefusesUs) {
  const passwd* nobody = ::getpwnam("nobody");
  if (::geteuid() != 0 || !nobody) GTEST_SKIP() << "needs root and the user nobody";
  // mkdtemp makes the folder with mode 0700, so nobody must own it to enter it and create the
  // socket there.
  ASSERT_EQ(::chown(dir_.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  // The probe runs from a copy in the folder nobody now owns: the build
  // folder may lie where nobody cannot go (a private home folder).
  const std::string probe = dir_ + "/link_server_probe";
  std::error_code ec;
  std::filesystem::copy_file(QUILLON_LINK_SERVER_PROBE, probe, ec);
  ASSERT_FALSE(ec) << ec.message();
  // The copy belongs to root, so nobody runs it through the permission bits for others.
  ASSERT_EQ(::chmod(probe.c_str(), 0755), 0);
  // An empty environment: the sanitizers' options name files in the build
  // tree, which nobody may not read.
  char* const no_environment[] = {nullptr};
  int in[2], out[2];
  // dup2 clears the close-on-exec flag on descriptors 0 and 1, so the probe keeps only those two
  // pipe ends. If it inherited in[1] as well, closing ours would never give it an end of input.
  ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    // The order matters: once setuid has given up root, the groups can no longer be changed.
    if (::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) ::_exit(3);
    ::execle(probe.c_str(), probe.c_str(), path_.c_str(), static_cast<char*>(nullptr), no_environment);
    // No allocation between fork and exec: the parent has threads.
    const char* name = strerrorname_np(errno);
    // This goes down the pipe on which the parent expects "ready", so the first line tells the
    // parent whether the exec worked.
    [[maybe_unused]] ssize_t n = ::write(1, "cannot run it: ", 15);
    if (name) n = ::write(1, name, std::strlen(name));
    n = ::write(1, "\n", 1);
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  // Our copy of out[1] is closed by now, so a child that dies without a word gives an empty line
  // at once and fails the check for "ready".
  const std::string first = read_line(out[0]);
  if (first.rfind("cannot run", 0) == 0) {
    ::close(in[1]);
    ::close(out[0]);
    ::waitpid(child, nullptr, 0);
    GTEST_SKIP() << "the user nobody " << first << " for " << probe
                 << " (a folder above it closed to others, or /tmp mounted noexec)";
  }
  ASSERT_EQ(first, "ready");
  const int fd = connect_raw();
  ASSERT_GE(fd, 0) << "root may open the socket file";
  uint8_t byte;
  EXPECT_EQ(::recv(fd, &byte, 1, 0), 0) << "closed at once";
  ::close(fd);
  EXPECT_EQ(forward_links(path_, {"tel:1"}, ForwardOptions{3, 10, 60000}), 1);
  ::close(in[1]);
  // Anything the probe printed after "ready" would appear here, as read_line returns even an
  // unfinished line.
  EXPECT_EQ(read_line(out[0]), "") << "the probe was offered no link";
  ::close(out[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The exit status has meaning only after a normal exit, so a death by signal is ruled out first.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// With no XDG_RUNTIME_DIR the folder lies in a place every user may write:
// a name another user made first, a link or a folder others may enter is
// passed over for the next, and every later start finds the same one, even
// once the name passed over is free again.
TEST(PrivateRuntimeFolder, PassesOverWhatIsNotOursAndFindsTheSameAgain) {
  const passwd* nobody = ::getpwnam("nobody");
  const bool root = ::geteuid() == 0 && nobody != nullptr;
  struct Case {
    const char* name;
    bool needs_root;
    void (*occupy)(const std::string& path, const passwd* other);
  } cases[] = {
      {"another user's folder", true,
       [](const std::string& path, const passwd* other) {
         // Type and mode are right and only the owner is wrong, so this case tests the owner check
         // alone.
         ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
         ASSERT_EQ(::chown(path.c_str(), other->pw_uid, other->pw_gid), 0);
       }},
      {"a link to a folder of ours", false,
       [](const std::string& path, const passwd*) {
         // The target would pass every check, so a look that follows links would wrongly accept
         // the name.
         ASSERT_EQ(::mkdir((path + ".target").c_str(), 0700), 0);
         ASSERT_EQ(::symlink((path + ".target").c_str(), path.c_str()), 0);
       }},
      {"our folder others may enter", false,
       [](const std::string& path, const passwd*) {
         ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
         // chmod is not subject to the umask, which could have cut 0711 down to 0700 in mkdir.
         ASSERT_EQ(::chmod(path.c_str(), 0711), 0);
       }},
      {"a file", false, [](const std::string& path, const passwd*) { std::ofstream(path).put('x'); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_root && !root) continue;
    char tmpl[] = "/tmp/i22-runtime-XXXXXX";
    const std::string base = mkdtemp(tmpl);
    const std::string first = base + "/quillon-runtime-" + std::to_string(::geteuid());
    c.occupy(first, nobody);
    std::string folder, error;
    ASSERT_TRUE(private_runtime_folder(base, folder, error)) << error;
    EXPECT_EQ(folder, first + ".1");
    struct stat st {};
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    // With the first name free again, a start that made the first free name would choose it. An
    // existing folder of ours has to win, or two starts would use different sockets.
    std::filesystem::remove_all(first);
    std::string again;
    ASSERT_TRUE(private_runtime_folder(base, again, error)) << error;
    EXPECT_EQ(again, folder) << "a second start finds the first's folder";
    std::filesystem::remove_all(base);
  }

  // A free first name is made; when every name is taken, nothing is used.
  char tmpl[] = "/tmp/i22-runtime-XXXXXX";
  const std::string base = mkdtemp(tmpl);
  const std::string first = base + "/quillon-runtime-" + std::to_string(::geteuid());
  std::string folder, error;
  ASSERT_TRUE(private_runtime_folder(base, folder, error)) << error;
  EXPECT_EQ(folder, first);
  std::filesystem::remove_all(first);
  // Fills all 16 names: the plain one, then .1 to .15.
  for (int i = 0; i < kRuntimeFolderNames; ++i) {
    std::ofstream(i == 0 ? first : first + "." + std::to_string(i)).put('x');
  }
  EXPECT_FALSE(private_runtime_folder(base, folder, error));
  EXPECT_EQ(error, "No private runtime folder of this user can be made in " + base + ".");
  std::filesystem::remove_all(base);
}

// Both locks live in one process, so the second is refused only if the lock belongs to the open
// file. A classic fcntl record lock does not conflict within its own process.
TEST(InstanceLock, OneHolderPerPath) {
  char tmpl[] = "/tmp/i22-lock-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const std::string path = dir + "/a.lock";
  InstanceLock first;
  InstanceLock second;
  std::string error;
  EXPECT_EQ(first.acquire(path, error), InstanceLock::Result::kAcquired);
  EXPECT_EQ(second.acquire(path, error), InstanceLock::Result::kHeldElsewhere);
  EXPECT_TRUE(lock_is_held(path));
  first.release();
  EXPECT_FALSE(lock_is_held(path));
  // A lock file that cannot be opened must not be reported as another running instance.
  EXPECT_EQ(second.acquire(dir + "/missing/a.lock", error), InstanceLock::Result::kFailed);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quillon::host
