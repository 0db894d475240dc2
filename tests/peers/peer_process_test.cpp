/*
 * Exercises the process and port helpers against real programs: short shell commands for the
 * start, wait and stop cycle, plain sockets for the port picker, and a D-Bus daemon with a
 * PulseAudio server for the sound daemon test. Each test keeps its logs and sockets in its own
 * scratch folder, declared before the processes so that it is destroyed after them. The last test
 * builds up in order, bus, then first sound server, then the daemon under test, since each step
 * needs the one before to be ready.
 */
#include "tests/peers/peer_process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "tests/peers/pulseaudio.h"

namespace quillon::testing {
namespace {

TEST(PeerProcess, StartsWaitsAndStops) {
  TempDir dir;
  std::string error;
  PeerProcess quick;
  ASSERT_TRUE(quick.start({"sh", "-c", "echo hello; exit 3"}, dir.path() / "quick.log", error)) << error;
  // wait() passes a normal exit status through, here 3; a death by signal would give 128 plus the
  // signal number, and a timeout -1.
  EXPECT_EQ(quick.wait(std::chrono::seconds(5)), 3);
  EXPECT_EQ(read_text(dir.path() / "quick.log"), "hello\n");

  PeerProcess slow;
  ASSERT_TRUE(slow.start({"sleep", "30"}, dir.path() / "slow.log", error)) << error;
  EXPECT_TRUE(slow.running());
  slow.stop();
  // stop() has already reaped the child and reset the stored pid, so this returns false without
  // asking the kernel again.
  EXPECT_FALSE(slow.running());
}

TEST(PeerProcess, MissingProgramIsAnError) {
  TempDir dir;
  std::string error;
  PeerProcess p;
  // The lookup on PATH fails before any fork, so the error comes from the parent and no log file
  // is created.
  EXPECT_FALSE(p.start({"no-such-program-quillon"}, dir.path() / "x.log", error));
  EXPECT_NE(error.find("not installed"), std::string::npos);
}

TEST(PeerProcess, FreePortsAreDistinctAndBindable) {
  auto ports = free_ports(4);
  // The set drops duplicates, so four ports with one repeated would give a size of 3.
  std::set<int> unique(ports.begin(), ports.end());
  EXPECT_EQ(unique.size(), 4u);
  // Bindable by the peer it is handed to, over both transports.
  for (int port : ports) {
    for (int type : {SOCK_DGRAM, SOCK_STREAM}) {
      const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
      ASSERT_GE(fd, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<uint16_t>(port));
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << port;
      ::close(fd);
    }
  }
}

// A session bus on which a sound server already owns the names, as on the
// desktop of whoever runs the tests: our daemon starts anyway and answers.
TEST(PulseDaemon, StartsBesideASoundServerOnTheSessionBus) {
  TempDir dir;
  const std::string bus = (dir.path() / "bus").string();
  dir.write("session.conf",
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
            "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>session</type><listen>unix:path=" + bus + "</listen><auth>EXTERNAL</auth>"
            "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
            "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
  std::string error;
  PeerProcess session_bus;
  // With --nofork the daemon stays the direct child, so the pid that is held, and later signalled,
  // is the bus itself.
  ASSERT_TRUE(session_bus.start({"dbus-daemon", "--config-file=" + (dir.path() / "session.conf").string(), "--nofork"},
                                dir.path() / "bus.log", error))
      << error;
  // One deadline covers both waits below, so time spent on the bus socket is taken from the wait
  // for the name.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!std::filesystem::exists(bus) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(std::filesystem::exists(bus)) << read_text(dir.path() / "bus.log");
  const std::string address = "unix:path=" + bus;

  // The desktop's sound server, started on that bus.
  dir.write("desk/pa.pa", "load-module module-native-protocol-unix socket=" + (dir.path() / "desk/native").string() +
                              " auth-anonymous=1\nload-module module-null-sink sink_name=desk\n");
  const std::string desk = (dir.path() / "desk").string();
  PeerProcess desktop_sound;
  ASSERT_TRUE(desktop_sound.start({"pulseaudio", "-n", "-F", desk + "/pa.pa", "--daemonize=no", "--exit-idle-time=-1",
                                   "--use-pid-file=no", "--log-target=file:" + desk + "/pa.log"},
                                  dir.path() / "desk.out", error,
                                  {"HOME=" + desk, "XDG_RUNTIME_DIR=" + desk, "DBUS_SESSION_BUS_ADDRESS=" + address}))
      << error;
  // A pipeline's status is that of its last command, so system() returns 0 only when grep finds
  // "true" in the reply.
  const std::string owned = "dbus-send --bus=" + address +
                            " --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
                            "org.freedesktop.DBus.NameHasOwner string:org.PulseAudio1 2>/dev/null | grep -q true";
  bool taken = false;
  // The name is queried before the other conditions, so `taken` holds the latest answer when the
  // server ends or time runs out.
  while (!(taken = std::system(owned.c_str()) == 0) && desktop_sound.running() &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(taken) << read_text(dir.path() / "desk/pa.log");

  ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  PulseDaemon ours;
  // The result is kept so that the variable is removed before the assertion, which returns from
  // the test at once on failure.
  const bool started = ours.start(error);
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  ASSERT_TRUE(started) << error;
  EXPECT_TRUE(ours.pactl("info", error)) << error << ours.log_text();
}

}  // namespace
}  // namespace quillon::testing
