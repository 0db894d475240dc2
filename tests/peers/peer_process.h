#pragma once

// Helpers for integration tests that run a real peer (kamailio, sipp, coturn,
// baresip, ...) on 127.0.0.1: a scratch folder, free ports, starting the
// program and stopping it by its process id.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace quillon::testing {

// A fresh folder under /tmp, removed with everything in it on destruction.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "quillon-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Writes `text` to path()/name (creating parent folders) and returns the path.
  std::filesystem::path write(const std::string& name, const std::string& text) const;

 private:
  std::filesystem::path path_;
};

// A 127.0.0.1 port that is free for both UDP and TCP at the time of the call.
int free_port();
// `count` distinct free ports.
std::vector<int> free_ports(int count);
// The first of `count` consecutive free ports, all claimed, for a peer that
// uses a range (RTP and RTCP, an RTP port range).
int free_port_run(int count);

// A TCP socket listening on 127.0.0.1 at a port the kernel picks, for a
// peer played by the test itself; -1 when it cannot be made.
int loopback_listener(int backlog, int& port);

// Full path of a program on PATH (or in /usr/sbin, /sbin), or "" when missing.
std::string find_program(const std::string& name);

class PeerProcess {
 public:
  PeerProcess() = default;
  ~PeerProcess();
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  // Starts argv[0] (looked up on PATH) with extra "NAME=value" environment
  // entries (a bare "NAME" removes the variable); stdout and stderr go to
  // `log_path`. False with `error` set when the program is missing or cannot
  // be started.
  bool start(const std::vector<std::string>& argv, const std::filesystem::path& log_path,
             std::string& error, const std::vector<std::string>& env = {});
  pid_t pid() const { return pid_; }
  bool running();
  // Waits for the process to end by itself; returns its exit status, or -1
  // when it did not end within `timeout` (it is then left running).
  int wait(std::chrono::milliseconds timeout);
  // SIGTERM, then SIGKILL after `grace`; waits for the process to go.
  void stop(std::chrono::milliseconds grace = std::chrono::milliseconds(2000));

 private:
  pid_t pid_ = -1;
  int status_ = 0;
};

// The environment entries for a daemon of the test's own (a sound server,
// say) that keeps its state in `dir`: its home and runtime folder, and no
// session bus or display to announce itself on.
std::vector<std::string> private_daemon_environment(const std::filesystem::path& dir);

// A process that links these helpers starts off the caller's desktop: the
// session bus, display and sound server variables are removed and the
// runtime folder is a private one, so that neither the peers nor the code
// under test reach the desktop of whoever runs the tests. A test that wants
// one of them sets it to its own peer.

// Polls until a TCP connect to 127.0.0.1:port succeeds or the timeout passes.
bool wait_for_tcp_port(int port, std::chrono::milliseconds timeout);
// Polls until a UDP socket is bound to the port or the timeout passes.
bool wait_for_udp_port(int port, std::chrono::milliseconds timeout);
// Polls until every UDP port is bound and every TCP port accepts, or the
// process ends, or the timeout passes. True only in the first case.
bool wait_for_listeners(PeerProcess& process, const std::vector<int>& udp_ports, const std::vector<int>& tcp_ports,
                        std::chrono::milliseconds timeout);

// Polls until no UDP socket is bound to any of `udp_ports` and nothing
// listens on any of `tcp_ports`, or the timeout passes. A stopped peer's
// forked children can hold its sockets for a while after the peer itself
// has been reaped, so a restart on the same ports waits for this.
bool wait_for_ports_released(const std::vector<int>& udp_ports, const std::vector<int>& tcp_ports,
                             std::chrono::milliseconds timeout);

// Text of a file, "" when unreadable (for peer logs in failure messages).
std::string read_text(const std::filesystem::path& path);

}  // namespace quillon::testing
