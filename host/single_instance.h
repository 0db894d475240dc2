#pragma once

// One running instance per mode. The first start holds a lock file and
// serves a Unix socket; a later start of the same mode hands its launch
// links over that socket, one record each, and asks the window to come to
// the front.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace quillon::host {

// Record of one link: tag, size (link bytes + NUL), the bytes, a NUL; all
// numbers little-endian 32-bit. The reply is one byte, 1 taken, 0 refused.
inline constexpr uint32_t kLaunchLinkTag = 0x4256504C;
// A request to bring the window to the front: tag and size 0; reply 1.
inline constexpr uint32_t kRaiseTag = 0x42565052;
inline constexpr uint32_t kMinRecordSize = 2;
inline constexpr uint32_t kMaxRecordSize = 32769;

struct InstancePaths {
  std::string lock;
  std::string socket;
};

// $XDG_RUNTIME_DIR, or (when unset) private_runtime_folder in /tmp.
bool runtime_folder(std::string& folder, std::string& error);

// Names tried in `base`: quillon-runtime-<uid>, then quillon-runtime-<uid>.1
// and on.
inline constexpr int kRuntimeFolderNames = 16;
// The first of those names that is ours (a folder, not a link, this user's,
// mode 0700); when none is, the first that can be made. Another user who
// took a name first, or a folder others may enter, is passed over, never
// used; every start walks the same names, so it finds the first's socket.
bool private_runtime_folder(const std::string& base, std::string& folder, std::string& error);
bool instance_paths(bool wallboard, InstancePaths& paths, std::string& error);

// The lock of a mode, held for the life of the first instance.
class InstanceLock {
 public:
  enum class Result { kAcquired, kHeldElsewhere, kFailed };
  InstanceLock() = default;
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  Result acquire(const std::string& path, std::string& error);
  void release();

 private:
  int fd_ = -1;
};

// True while some process holds the lock of that path.
bool lock_is_held(const std::string& path);

// The first instance's end: a thread serving the socket. Clients of
// another user are closed at once; each client has 10 s for each record;
// anything but a record is closed unanswered.
class LinkServer {
 public:
  using LinkHandler = std::function<bool(const std::string& link)>;
  using RaiseHandler = std::function<void()>;
  static constexpr int kMaxClients = 256;
  LinkServer(LinkHandler on_link, RaiseHandler on_raise, int record_timeout_ms = 10000);
  ~LinkServer();
  LinkServer(const LinkServer&) = delete;
  LinkServer& operator=(const LinkServer&) = delete;
  // Replaces a socket file left behind at the path; the caller holds the
  // mode's lock, so no live server owns it.
  bool start(const std::string& socket_path, std::string& error);
  void stop();

 private:
  void run();

  LinkHandler on_link_;
  RaiseHandler on_raise_;
  int record_timeout_ms_;
  std::string path_;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  std::thread thread_;
};

// What a later start does: up to `tries` connects `interval_ms` apart; each
// link gets `link_timeout_ms`; then the raise request. 0 when the server
// was reached and every link was taken, else 1.
struct ForwardOptions {
  int tries = 200;
  int interval_ms = 50;
  int link_timeout_ms = 10000;
};
int forward_links(const std::string& socket_path, const std::vector<std::string>& links,
                  const ForwardOptions& options = {});

}  // namespace quillon::host
