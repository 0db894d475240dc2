#include "tests/peers/peer_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace quillon::testing {
namespace {

sockaddr_in loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

bool can_bind(int type, int port) {
  int fd = ::socket(AF_INET, type, 0);
  if (fd < 0) return false;
  sockaddr_in a = loopback(port);
  bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// The claim files this process made; removed when it exits (ctest runs one
// test a process, so when its test ends), unless a forked child exits.
class PortClaims {
 public:
  PortClaims() : owner_(::getpid()) {}
  ~PortClaims() {
    if (::getpid() != owner_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::string& path : paths_) ::unlink(path.c_str());
  }
  void add(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    paths_.push_back(path);
  }
  void remove(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    paths_.erase(std::remove(paths_.begin(), paths_.end(), path), paths_.end());
  }

 private:
  pid_t owner_;
  std::mutex mutex_;
  std::vector<std::string> paths_;
};

PortClaims& port_claims() {
  static PortClaims claims;
  return claims;
}

// Test processes run side by side, so a port is also claimed across
// processes: a file named by the port holds the claiming process id, and a
// claim whose process is gone may be taken over.
bool claim_port(int port) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "quillon-test-ports";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  const std::string path = (dir / std::to_string(port)).string();
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      const std::string pid = std::to_string(::getpid());
      bool ok = ::write(fd, pid.data(), pid.size()) == static_cast<ssize_t>(pid.size());
      ::close(fd);
      port_claims().add(path);
      return ok;
    }
    if (errno != EEXIST) return false;
    std::ifstream in(path);
    long holder = 0;
    in >> holder;
    if (holder > 0 && (::kill(static_cast<pid_t>(holder), 0) == 0 || errno != ESRCH)) return false;
    ::unlink(path.c_str());
  }
  return false;
}

void release_port(int port) {
  const std::string path = (std::filesystem::temp_directory_path() / "quillon-test-ports" / std::to_string(port)).string();
  port_claims().remove(path);
  ::unlink(path.c_str());
}

// Whether a UDP socket of the calling thread's network namespace is bound to
// the port, read from the kernel's socket tables: probing with a bind of our
// own would hold the port for a moment and could make the peer's own bind
// fail.
// With `listen_only`, only sockets in the listening state count (TCP).
bool port_in_tables(int port, const char* v4, const char* v6, bool listen_only) {
  char wanted[8];
  std::snprintf(wanted, sizeof wanted, ":%04X", port);
  for (const char* table : {v4, v6}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // column titles
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      if (local.size() > 5 && local.compare(local.size() - 5, 5, wanted) == 0 && (!listen_only || state == "0A")) {
        return true;
      }
    }
  }
  return false;
}

bool udp_port_bound(int port) {
  return port_in_tables(port, "/proc/thread-self/net/udp", "/proc/thread-self/net/udp6", false);
}

bool tcp_port_listening(int port) {
  return port_in_tables(port, "/proc/thread-self/net/tcp", "/proc/thread-self/net/tcp6", true);
}

// The caller's desktop session, left behind before any test runs.
class PrivateSession {
 public:
  PrivateSession() : owner_(::getpid()) {
    // A process a test started itself keeps the session the test gave it.
    if (std::getenv("QUILLON_TEST_SESSION") != nullptr) return;
    ::setenv("QUILLON_TEST_SESSION", "1", 1);
    for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY", "PULSE_SERVER"}) {
      ::unsetenv(name);
    }
    // libdbus and libpulse also look for the session's sockets in the
    // runtime folder.
    std::error_code ec;
    std::string base = (std::filesystem::temp_directory_path(ec) / "quillon-runtime-XXXXXX").string();
    if (ec || ::mkdtemp(base.data()) == nullptr) {
      ::unsetenv("XDG_RUNTIME_DIR");
      return;
    }
    folder_ = base;
    ::setenv("XDG_RUNTIME_DIR", base.c_str(), 1);
    // A bus that refuses at once. With no address at all libdbus launches
    // a bus on demand (Qt's accessibility asks for one at every start),
    // forking from a threaded program, and under the address sanitizer
    // the child can hang on an allocator lock taken at the fork.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + base + "/no-session-bus").c_str(), 1);
  }
  ~PrivateSession() {
    if (folder_.empty() || ::getpid() != owner_) return;
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }

 private:
  pid_t owner_;
  std::filesystem::path folder_;
};

const PrivateSession private_session;

}  // namespace

std::vector<std::string> private_daemon_environment(const std::filesystem::path& dir) {
  return {"HOME=" + dir.string(), "XDG_RUNTIME_DIR=" + dir.string(), "DBUS_SESSION_BUS_ADDRESS", "DISPLAY",
          "WAYLAND_DISPLAY"};
}

TempDir::TempDir(const std::string& prefix) {
  std::string templ = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::write(const std::string& name, const std::string& text) const {
  std::filesystem::path p = path_ / name;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
  return p;
}

int free_port() { return free_ports(1).front(); }

std::vector<int> free_ports(int count) {
  std::vector<int> ports;
  for (int i = 0; i < count; ++i) ports.push_back(free_port_run(1));
  return ports;
}

int free_port_run(int count) {
  // Random ports in a high range, away from the kernel's ephemeral range, so
  // that parallel tests rarely pick the same one.
  static std::mutex mu;
  static std::set<int> handed_out;
  std::lock_guard<std::mutex> lock(mu);
  std::mt19937 rng(std::random_device{}() ^ static_cast<unsigned>(::getpid()));
  std::uniform_int_distribution<int> dist(20000, 30999 - count);
  for (int tries = 0; tries < 10000; ++tries) {
    const int base = dist(rng);
    std::vector<int> claimed;
    bool ok = true;
    for (int p = base; ok && p < base + count; ++p) {
      // Claim before probing: a probe binds the port for a moment, and a
      // peer of another test starting on a port it claimed would then fail
      // to bind. Claimed ports are never probed.
      ok = !handed_out.count(p) && claim_port(p);
      if (ok) claimed.push_back(p);
      ok = ok && can_bind(SOCK_DGRAM, p) && can_bind(SOCK_STREAM, p);
    }
    if (ok) {
      handed_out.insert(claimed.begin(), claimed.end());
      return base;
    }
    for (int p : claimed) release_port(p);
  }
  throw std::runtime_error("no free port");
}

int loopback_listener(int backlog, int& port) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return -1;
  sockaddr_in address = loopback(0);
  socklen_t length = sizeof address;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 || ::listen(listener, backlog) != 0) {
    ::close(listener);
    return -1;
  }
  port = ntohs(address.sin_port);
  return listener;
}

std::string find_program(const std::string& name) {
  if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0 ? name : "";
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  path += ":/usr/sbin:/sbin:/usr/local/sbin";
  std::stringstream ss(path);
  std::string dir;
  while (std::getline(ss, dir, ':')) {
    if (dir.empty()) continue;
    std::string full = dir + "/" + name;
    if (::access(full.c_str(), X_OK) == 0) return full;
  }
  return "";
}

PeerProcess::~PeerProcess() { stop(); }

bool PeerProcess::start(const std::vector<std::string>& argv, const std::filesystem::path& log_path,
                        std::string& error, const std::vector<std::string>& env) {
  if (argv.empty()) {
    error = "no program given";
    return false;
  }
  std::string program = find_program(argv[0]);
  if (program.empty()) {
    error = argv[0] + " is not installed (run scripts/setup.sh)";
    return false;
  }
  int log_fd = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (log_fd < 0) {
    error = "cannot open " + log_path.string();
    return false;
  }
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args[0] = program.data();
  args.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) {
    ::close(log_fd);
    error = std::string("fork failed: ") + std::strerror(errno);
    return false;
  }
  if (pid == 0) {
    ::setpgid(0, 0);
    // A peer that crashes must not leave a core file in the caller's folder.
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    ::dup2(log_fd, 1);
    ::dup2(log_fd, 2);
    int devnull = ::open("/dev/null", O_RDONLY);
    if (devnull >= 0) ::dup2(devnull, 0);
    for (const auto& e : env) {
      if (e.find('=') == std::string::npos) {
        ::unsetenv(e.c_str());
      } else {
        ::putenv(const_cast<char*>(e.c_str()));
      }
    }
    ::execv(program.c_str(), args.data());
    _exit(127);
  }
  ::close(log_fd);
  pid_ = pid;
  return true;
}

bool PeerProcess::running() {
  if (pid_ <= 0) return false;
  int st = 0;
  pid_t r = ::waitpid(pid_, &st, WNOHANG);
  if (r == pid_) {
    status_ = st;
    pid_ = -1;
    return false;
  }
  return r == 0;
}

int PeerProcess::wait(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!running()) return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

void PeerProcess::stop(std::chrono::milliseconds grace) {
  if (!running()) return;
  // The peer runs in its own process group, so its forked children go too.
  ::kill(-pid_, SIGTERM);
  ::kill(pid_, SIGTERM);
  if (wait(grace) >= 0) return;
  ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
  wait(std::chrono::milliseconds(5000));
}

namespace {

bool tcp_port_accepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in a = loopback(port);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// A peer on a loaded machine may take a while to listen; each wait ends as
// soon as it does.
template <typename Ready>
bool poll_until(std::chrono::milliseconds timeout, Ready ready) {
  timeout = std::max<std::chrono::milliseconds>(timeout, std::chrono::seconds(60));
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace

bool wait_for_tcp_port(int port, std::chrono::milliseconds timeout) {
  return poll_until(timeout, [&] { return tcp_port_accepts(port); });
}

bool wait_for_udp_port(int port, std::chrono::milliseconds timeout) {
  return poll_until(timeout, [&] { return udp_port_bound(port); });
}

bool wait_for_listeners(PeerProcess& process, const std::vector<int>& udp_ports, const std::vector<int>& tcp_ports,
                        std::chrono::milliseconds timeout) {
  bool ended = false;
  bool up = poll_until(timeout, [&] {
    if (!process.running()) return ended = true;
    return std::all_of(udp_ports.begin(), udp_ports.end(), udp_port_bound) &&
           std::all_of(tcp_ports.begin(), tcp_ports.end(), tcp_port_accepts);
  });
  return up && !ended;
}

bool wait_for_ports_released(const std::vector<int>& udp_ports, const std::vector<int>& tcp_ports,
                             std::chrono::milliseconds timeout) {
  return poll_until(timeout, [&] {
    return std::none_of(udp_ports.begin(), udp_ports.end(), udp_port_bound) &&
           std::none_of(tcp_ports.begin(), tcp_ports.end(), tcp_port_listening);
  });
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace quillon::testing
