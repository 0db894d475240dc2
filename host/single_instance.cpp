/*
 * Lets one running instance own a file lock and receive links from later starts over a Unix
 * socket. instance_paths gives both sides the same lock and socket names, InstanceLock decides who
 * is first, LinkServer listens in the first instance and forward_links sends from the others. A
 * record is an 8-byte header, tag then payload size, followed by the payload, and its answer is
 * one byte. LinkServer does its socket work and calls its handlers on a thread of its own, which
 * stop wakes through a pipe and joins.
 */
#include "host/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>

namespace quillon::host {

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kNormalStem[] = "QuillonLtd.BrevantPellidor.Veltro";
constexpr char kWallboardStem[] = "QuillonLtd.BrevantPellidor.Veltro.Wallboard";

// Lowest byte first whatever the machine's order, so 6 is stored as 6, 0, 0, 0. get_u32 has to
// mirror this.
void put_u32(uint8_t* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t get_u32(const uint8_t* in) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(in[i]) << (8 * i);
  return v;
}

bool fill_address(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  // The path must leave room for the final zero that memset has put there, so one that exactly
  // fills sun_path is refused.
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.data(), path.size());
  return true;
}

// Sends everything or fails. The time left is worked out again on every round, so many small sends
// cannot stretch the deadline.
bool write_all(int fd, const uint8_t* data, size_t size, Clock::time_point deadline) {
  while (size > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLOUT, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would end
    // the process; MSG_DONTWAIT keeps the wait in poll, where the deadline applies.
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// One byte of reply, or -1.
int read_reply(int fd, Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return -1;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return -1;
    uint8_t byte = 0;
    const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // A peer that closed without answering gives 0 bytes, hence -1, which stays distinct from a
    // reply of 0.
    return n == 1 ? byte : -1;
  }
}

int connect_to(const std::string& path) {
  sockaddr_un address;
  if (!fill_address(path, address)) return -1;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

bool private_runtime_folder(const std::string& base, std::string& folder, std::string& error) {
  const uid_t uid = ::geteuid();
  const std::string stem = base + "/quillon-runtime-" + std::to_string(uid);
  // For user 1000 under /tmp the names are quillon-runtime-1000, then quillon-runtime-1000.1 and
  // so on.
  const auto name = [&stem](int i) { return i == 0 ? stem : stem + "." + std::to_string(i); };
  const auto ours = [uid](const std::string& path) {
    struct stat st {};
    // lstat does not follow a symbolic link, so a link to a proper folder does not pass. The mode
    // must be exactly 0700, with no further bits.
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid && (st.st_mode & 07777) == 0700;
  };
  // One of ours first, wherever it is in the order: a name passed over when
  // the first instance began may be free now, and a second start must still
  // find the first instance's socket.
  for (int i = 0; i < kRuntimeFolderNames; ++i) {
    if (ours(name(i))) {
      folder = name(i);
      return true;
    }
  }
  for (int i = 0; i < kRuntimeFolderNames; ++i) {
    const std::string path = name(i);
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) continue;
    // Made now, or by a start racing this one; anything else is passed over.
    if (ours(path)) {
      folder = path;
      return true;
    }
  }
  error = "No private runtime folder of this user can be made in " + base + ".";
  return false;
}

bool runtime_folder(std::string& folder, std::string& error) {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  // An empty variable counts as unset; any other value is taken as it is, without the checks made
  // on the folder under /tmp.
  if (xdg && *xdg) {
    folder = xdg;
    return true;
  }
  return private_runtime_folder("/tmp", folder, error);
}

bool instance_paths(bool wallboard, InstancePaths& paths, std::string& error) {
  std::string folder;
  if (!runtime_folder(folder, error)) return false;
  // The wallboard has its own lock and socket, so it does not compete with a normal instance.
  const std::string stem = folder + "/" + (wallboard ? kWallboardStem : kNormalStem);
  paths.lock = stem + ".lock";
  paths.socket = stem + ".sock";
  return true;
}

InstanceLock::~InstanceLock() { release(); }

// Never waits: a lock held by someone else is an ordinary result with no error text. Any lock this
// object already holds is given up first, even if the new attempt then fails.
InstanceLock::Result InstanceLock::acquire(const std::string& path, std::string& error) {
  release();
  // O_CLOEXEC matters for the lock too, since a program started from here would otherwise inherit
  // the descriptor and keep the lock after this process ends.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    error = "The instance lock " + path + " cannot be opened: " + std::strerror(errno) + ".";
    return Result::kFailed;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved at once, as close may change errno.
    const int e = errno;
    ::close(fd);
    if (e == EWOULDBLOCK) return Result::kHeldElsewhere;
    error = "The instance lock " + path + " cannot be taken: " + std::strerror(e) + ".";
    return Result::kFailed;
  }
  fd_ = fd;
  return Result::kAcquired;
}

// Closing the descriptor drops the lock. The file itself stays, because with the name removed a
// later start could lock a new file while another still holds the old one.
void InstanceLock::release() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

// Tests by trying for a shared lock, which conflicts with the exclusive one of acquire but not
// with another probe. A file that cannot be opened counts as not held.
bool lock_is_held(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

LinkServer::LinkServer(LinkHandler on_link, RaiseHandler on_raise, int record_timeout_ms)
    : on_link_(std::move(on_link)), on_raise_(std::move(on_raise)), record_timeout_ms_(record_timeout_ms) {}

LinkServer::~LinkServer() { stop(); }

// Call it only while holding the instance lock: the unlink below removes the socket name even if
// another server is still listening on it. The members are set after every system call has
// succeeded, and the thread starts last because run reads them.
bool LinkServer::start(const std::string& socket_path, std::string& error) {
  sockaddr_un address;
  if (!fill_address(socket_path, address)) {
    error = "The link socket path is too long.";
    return false;
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    error = std::string("The link socket cannot be made: ") + std::strerror(errno) + ".";
    return false;
  }
  ::unlink(socket_path.c_str());
  // bind fails on a name that already exists, hence the unlink before it. The mode is set before
  // listen, and until listen no client can connect.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::chmod(socket_path.c_str(), 0600) != 0 || ::listen(fd, 64) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0) {
    error = std::string("The link socket cannot be served: ") + std::strerror(errno) + ".";
    ::close(fd);
    ::unlink(socket_path.c_str());
    return false;
  }
  path_ = socket_path;
  listen_fd_ = fd;
  thread_ = std::thread([this] { run(); });
  return true;
}

// May be called again, as every descriptor is reset after closing. The thread is joined before
// anything is closed, since run still polls those descriptors. Not to be called from a link or
// raise handler: they run on that very thread, which cannot join itself.
void LinkServer::stop() {
  if (thread_.joinable()) {
    const char byte = 0;
    [[maybe_unused]] ssize_t n = ::write(wake_[1], &byte, 1);
    thread_.join();
  }
  for (int& fd : wake_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    listen_fd_ = -1;
    ::unlink(path_.c_str());
  }
}

void LinkServer::run() {
  struct Client {
    std::vector<uint8_t> buffer;  // header, then payload
    Clock::time_point deadline;
  };
  std::map<int, Client> clients;
  // The clients still connected when the server stops are closed too.
  struct CloseAll {
    std::map<int, Client>& clients;
    ~CloseAll() {
      for (const auto& entry : clients) ::close(entry.first);
    }
  } close_all{clients};
  const auto timeout = std::chrono::milliseconds(record_timeout_ms_);
  // Destroys the Client as well, so a reference to it is dead afterwards and each caller goes
  // straight to the next descriptor.
  auto drop = [&clients](int fd) {
    ::close(fd);
    clients.erase(fd);
  };
  for (;;) {
    // Rebuilt every round: entry 0 is the wake pipe, entry 1 the listening socket, and clients
    // follow from 2.
    std::vector<pollfd> fds;
    fds.push_back({wake_[0], POLLIN, 0});
    fds.push_back({listen_fd_, POLLIN, 0});
    int wait_ms = -1;
    const auto now = Clock::now();
    for (auto& [fd, client] : clients) {
      fds.push_back({fd, POLLIN, 0});
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(client.deadline - now).count();
      // The cast cuts off fractions, so 2.6 ms left becomes 2 and then 3. Without the extra one,
      // poll would return just before the deadline and the loop would spin. With no clients the
      // wait stays -1, which means no limit.
      const int ms = left < 0 ? 0 : static_cast<int>(left) + 1;
      if (wait_ms < 0 || ms < wait_ms) wait_ms = ms;
    }
    const int ready = ::poll(fds.data(), fds.size(), wait_ms);
    // After an interrupted poll all revents are still 0, so the round falls through to the
    // deadline check and starts again.
    if (ready < 0 && errno != EINTR) return;
    if (fds[0].revents) return;
    if (fds[1].revents & POLLIN) {
      // Takes every waiting connection until the non-blocking accept finds none. They are not in
      // fds yet, so their first read comes in the next round.
      for (;;) {
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) break;
        ucred cred{};
        socklen_t len = sizeof cred;
        // Turned away without a reply when the table is full or when the peer runs as another
        // user.
        if (static_cast<int>(clients.size()) >= kMaxClients ||
            ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::geteuid()) {
          ::close(fd);
          continue;
        }
        clients[fd] = Client{{}, Clock::now() + timeout};
      }
    }
    for (size_t i = 2; i < fds.size(); ++i) {
      const int fd = fds[i].fd;
      auto it = clients.find(fd);
      if (it == clients.end()) continue;
      Client& client = it->second;
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      // Reads what this record still lacks, never beyond it.
      size_t want = 8;
      // A size is used here only after it has passed the checks below, because the first reads
      // stop at exactly 8 bytes and the header is judged then. With 3 header bytes held, want is 8
      // and room 5.
      if (client.buffer.size() >= 8) want = 8 + get_u32(client.buffer.data() + 4);
      uint8_t chunk[4096];
      const size_t room = std::min(sizeof chunk, want - client.buffer.size());
      const ssize_t n = ::recv(fd, chunk, room, MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) {
        drop(fd);
        continue;
      }
      client.buffer.insert(client.buffer.end(), chunk, chunk + n);
      if (client.buffer.size() < 8) continue;
      const uint32_t tag = get_u32(client.buffer.data());
      const uint32_t size = get_u32(client.buffer.data() + 4);
      if (tag == kRaiseTag) {
        if (size != 0) {
          drop(fd);
          continue;
        }
        if (on_raise_) on_raise_();
        const uint8_t one = 1;
        // The short limit keeps a client that does not read its reply from holding up the others,
        // which share this thread.
        if (!write_all(fd, &one, 1, Clock::now() + std::chrono::milliseconds(100))) {
          drop(fd);
          continue;
        }
        client.buffer.clear();
        // The deadline covers a whole record, including the idle time before it. Bytes arriving in
        // between do not extend it; only a completed record does.
        client.deadline = Clock::now() + timeout;
        continue;
      }
      if (tag != kLaunchLinkTag) {
        drop(fd);
        continue;
      }
      if (size < kMinRecordSize || size > kMaxRecordSize) {
        // Refused, and the connection goes: what follows cannot be framed.
        const uint8_t zero = 0;
        write_all(fd, &zero, 1, Clock::now() + std::chrono::milliseconds(100));
        drop(fd);
        continue;
      }
      if (client.buffer.size() < 8 + size) continue;
      bool taken = false;
      // The payload must end in a zero byte, which is not passed on: "abc" travels as 4 bytes and
      // the handler gets 3. Without it the reply is 0, but the connection stays, since the
      // record's length was sound.
      if (client.buffer.back() == 0) {
        const std::string link(reinterpret_cast<const char*>(client.buffer.data() + 8), size - 1);
        taken = on_link_ && on_link_(link);
      }
      const uint8_t reply = taken ? 1 : 0;
      if (!write_all(fd, &reply, 1, Clock::now() + std::chrono::milliseconds(100))) {
        drop(fd);
        continue;
      }
      client.buffer.clear();
      client.deadline = Clock::now() + timeout;
    }
    const auto after = Clock::now();
    for (auto it = clients.begin(); it != clients.end();) {
      if (it->second.deadline <= after) {
        ::close(it->first);
        it = clients.erase(it);
      } else {
        ++it;
      }
    }
  }
}

// Returns 0 only if every link was answered with 1; with no links, a connection is enough. The
// first loop retries because the other instance may hold its lock before its socket is listening.
int forward_links(const std::string& socket_path, const std::vector<std::string>& links,
                  const ForwardOptions& options) {
  int fd = -1;
  for (int attempt = 0; attempt < options.tries && fd < 0; ++attempt) {
    fd = connect_to(socket_path);
    if (fd < 0) ::usleep(static_cast<useconds_t>(options.interval_ms) * 1000);
  }
  if (fd < 0) return 1;
  bool all_taken = true;
  for (const std::string& link : links) {
    if (fd < 0) fd = connect_to(socket_path);
    if (fd < 0) {
      all_taken = false;
      continue;
    }
    // The zero fill also supplies the closing zero byte. "abc" makes a record of 12 bytes with 4
    // in its size field.
    std::vector<uint8_t> record(8 + link.size() + 1, 0);
    put_u32(record.data(), kLaunchLinkTag);
    put_u32(record.data() + 4, static_cast<uint32_t>(link.size() + 1));
    std::memcpy(record.data() + 8, link.data(), link.size());
    const auto deadline = Clock::now() + std::chrono::milliseconds(options.link_timeout_ms);
    const int reply = write_all(fd, record.data(), record.size(), deadline) ? read_reply(fd, deadline) : -1;
    if (reply != 1) all_taken = false;
    // With no answer in time the connection is given up, as a late reply would be read as the
    // answer to the next link. The next link then gets a single attempt to reconnect.
    if (reply < 0) {
      ::close(fd);
      fd = -1;
    }
  }
  // The raise request goes out even when links failed or none were given, and its outcome does not
  // change the result.
  if (fd < 0) fd = connect_to(socket_path);
  if (fd >= 0) {
    uint8_t raise[8];
    put_u32(raise, kRaiseTag);
    put_u32(raise + 4, 0);
    const auto deadline = Clock::now() + std::chrono::milliseconds(options.link_timeout_ms);
    if (write_all(fd, raise, sizeof raise, deadline)) read_reply(fd, deadline);
    ::close(fd);
  }
  return all_taken ? 0 : 1;
}

}  // namespace quillon::host
