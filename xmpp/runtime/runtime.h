#pragma once

// The XMPP engine as the rest of the program sees it: one worker thread
// that owns the protocol client, the XMPP tables and the JSON commands.
// Other threads only post jobs to it.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace quillon::xmpp {

class Runtime {
 public:
  using Log = std::function<void(const std::string& line)>;

  // Opens the application database (which must exist) and starts the
  // worker. Throws std::runtime_error when the database cannot be opened,
  // std::system_error when the thread cannot start. Connects nothing.
  Runtime(const std::string& database_path, Log log);
  // Runs every queued job, closes every session and joins the worker.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Runs one JSON command on the worker and waits for its JSON reply.
  // Never call it from the worker.
  std::string command(const std::string& request);
  // Posts the online or offline job and returns at once.
  void set_online(bool online);
  // Replaces the monotonic clock of the worker's time limits (posted, so
  // it takes effect in order with the commands); for tests.
  void set_clock(std::function<std::chrono::steady_clock::time_point()> clock);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace quillon::xmpp
