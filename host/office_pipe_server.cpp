#include "host/office_pipe_server.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "host/single_instance.h"

namespace quillon::host {

namespace {

// Polls in short slices, so that an injected clock decides the limits.
constexpr int kSliceMs = 50;

bool make_address(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// A socket name nobody listens on (left by a killed process) is stale.
bool stale_name(const sockaddr_un& address) {
  const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  const int rc = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  const int error = errno;
  ::close(probe);
  return rc != 0 && (error == ECONNREFUSED || error == ENOENT);
}

}  // namespace

std::string office_pipe_name(const std::string& prefix) {
  std::string folder, error;
  if (!runtime_folder(folder, error)) return {};
  const char* session = std::getenv("XDG_SESSION_ID");
  std::string session_id = session && *session ? session : "0";
  // The session id names a file: only plain characters.
  for (char c : session_id) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-')) return {};
  }
  return folder + "/" + prefix + ".Office." + std::to_string(::getuid()) + "." + session_id;
}

OfficePipeServer::OfficePipeServer() : OfficePipeServer(Options{}) {}

OfficePipeServer::OfficePipeServer(Options options) : options_(std::move(options)) {
  if (!options_.socket_path) options_.socket_path = [] { return office_pipe_name("Brevant"); };
}

OfficePipeServer::~OfficePipeServer() { stop(); }

uint64_t OfficePipeServer::now() const {
  if (options_.now_ms) return options_.now_ms();
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

bool OfficePipeServer::publish(const std::string& text) {
  if (text.size() > kMaxOfficeSnapshot) {
    stop();
    return false;
  }
  {
    std::lock_guard lock(mutex_);
    snapshot_ = text;
    publish_time_ = now();
    if (publish_time_ == 0) publish_time_ = 1;  // 0 means nothing published
  }
  if (thread_.joinable() && !finished_.load()) return true;
  if (thread_.joinable()) thread_.join();
  if (stop_fd_ >= 0) ::close(stop_fd_);
  finished_ = false;
  stop_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stop_fd_ < 0) return false;
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    ::close(stop_fd_);
    stop_fd_ = -1;
    return false;
  }
  return true;
}

void OfficePipeServer::stop() {
  if (stop_fd_ >= 0) {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(stop_fd_, &one, sizeof one);
  }
  if (thread_.joinable()) thread_.join();
  if (stop_fd_ >= 0) ::close(stop_fd_);
  stop_fd_ = -1;
  std::lock_guard lock(mutex_);
  snapshot_ = "{}";
  publish_time_ = 0;
}

void OfficePipeServer::run() {
  const std::string path = options_.socket_path();
  sockaddr_un address;
  const int listener = make_address(path, address) ? ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0) : -1;
  bool bound = false;
  if (listener >= 0) {
    bound = ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (!bound && errno == EADDRINUSE && stale_name(address)) {
      ::unlink(path.c_str());
      bound = ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    // A name another live process serves ends this thread; the next
    // publish tries again. The folder is private, so nobody else reaches
    // the socket before it is 0600.
    if (bound) ::chmod(path.c_str(), 0600);
  }
  const int stop_fd = stop_fd_;
  auto stopped = [stop_fd] {
    pollfd p{stop_fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
  };
  // Waits for fd (events) until the stop event, or until the clock passes
  // the deadline (0: none). 1 ready, 0 time out, -1 stop.
  auto wait_for = [&](int fd, short events, uint64_t deadline) {
    for (;;) {
      pollfd p[2] = {{stop_fd, POLLIN, 0}, {fd, events, 0}};
      const int rc = ::poll(p, 2, deadline == 0 ? -1 : kSliceMs);
      if (rc < 0 && errno != EINTR) return -1;
      if (p[0].revents) return -1;
      if (rc > 0 && p[1].revents) return 1;
      if (deadline != 0 && now() >= deadline) return 0;
    }
  };
  if (bound && ::listen(listener, 4) == 0) {
    while (!stopped()) {
      if (wait_for(listener, POLLIN, 0) < 0) break;
      const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (client < 0) continue;
      ucred peer{};
      socklen_t size = sizeof peer;
      if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::getuid()) {
        ::close(client);
        continue;
      }
      std::string payload;
      {
        std::lock_guard lock(mutex_);
        const uint64_t t = now();
        const bool fresh = publish_time_ != 0 && t >= publish_time_ && t - publish_time_ <= options_.staleness_ms;
        payload = fresh ? snapshot_ : std::string("{}");
      }
      std::string message(4, '\0');
      const uint32_t n = static_cast<uint32_t>(payload.size());
      for (int i = 0; i < 4; ++i) message[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
      message += payload;
      size_t sent = 0;
      bool stop_now = false;
      uint64_t deadline = now() + options_.io_limit_ms;
      while (sent < message.size()) {
        const ssize_t w = ::send(client, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
        if (w > 0) {
          sent += static_cast<size_t>(w);
          deadline = now() + options_.io_limit_ms;  // each stall has its own limit
          continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK) break;
        const int ready = wait_for(client, POLLOUT, deadline);
        if (ready < 0) stop_now = true;
        if (ready <= 0) break;
      }
      if (!stop_now && sent == message.size()) {
        // One acknowledgement byte; whatever else the client sends is
        // not read.
        const int ready = wait_for(client, POLLIN, now() + options_.io_limit_ms);
        if (ready < 0) stop_now = true;
        if (ready > 0) {
          char ack;
          [[maybe_unused]] ssize_t r = ::recv(client, &ack, 1, 0);
        }
      }
      ::close(client);
      if (stop_now) break;
    }
  }
  if (listener >= 0) ::close(listener);
  if (bound) ::unlink(path.c_str());
  finished_ = true;
}

}  // namespace quillon::host
