#pragma once

// The companion's socket: serves the latest presence snapshot, one message
// per connection (length, 32-bit little-endian, then the UTF-8 text), to
// processes of this user only, and reads one acknowledgement byte back.
// Old data is never served: a snapshot older than the staleness limit goes
// out as "{}".

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace quillon::host {

inline constexpr size_t kMaxOfficeSnapshot = 1048576;

// "<runtime folder>/<prefix>.Office.<uid>.<XDG_SESSION_ID or 0>"; empty
// when no private runtime folder can be had.
std::string office_pipe_name(const std::string& prefix);

class OfficePipeServer {
 public:
  struct Options {
    std::function<std::string()> socket_path;  // office_pipe_name("Brevant") when empty
    std::function<uint64_t()> now_ms;           // the monotonic clock when empty
    uint64_t staleness_ms = 8000;
    // A client has this long for each stall of the write, and for its
    // acknowledgement.
    uint64_t io_limit_ms = 1000;
  };

  OfficePipeServer();
  explicit OfficePipeServer(Options options);
  ~OfficePipeServer();
  OfficePipeServer(const OfficePipeServer&) = delete;
  OfficePipeServer& operator=(const OfficePipeServer&) = delete;

  // Stores the snapshot and makes sure a server thread runs. False (and
  // stopped) for a text above the limit; false when no thread can start.
  bool publish(const std::string& text);
  // Ends the thread, removes the socket and forgets the snapshot.
  void stop();
  // A server thread exists and has not ended on its own.
  bool serving() const { return thread_.joinable() && !finished_.load(); }

 private:
  void run();
  uint64_t now() const;

  Options options_;
  std::mutex mutex_;
  std::string snapshot_ = "{}";
  uint64_t publish_time_ = 0;
  int stop_fd_ = -1;
  std::thread thread_;
  std::atomic<bool> finished_{false};
};

}  // namespace quillon::host
