#pragma once

// Calls under way, kept in the database until their history row is
// written: a call the program did not live to end still gets its row at
// the next start, with the time it was last known to be up.

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace quillon::engine {

struct JournalCall {
  std::string call_id;
  std::string name;
  std::string number;
  bool incoming = false;
  int64_t account_id = 0;
  int32_t profile_id = 0;
  std::string line_label;
};

class CallJournal {
 public:
  using Log = std::function<void(const std::string&)>;
  CallJournal() = default;
  CallJournal(const CallJournal&) = delete;
  CallJournal& operator=(const CallJournal&) = delete;
  ~CallJournal();

  // How often the live calls' last-seen time is written; tests shorten it.
  std::chrono::milliseconds heartbeat{2000};

  void open(const std::string& path, const JournalCall& call, const Log& log);
  // The call became active at `connected_at` (seconds since 1970).
  void answered(const std::string& path, const std::string& call_id, int64_t connected_at, const Log& log);
  // Its history row took its place (or it is left for the next start).
  void ended(const std::string& call_id);
  void forget_live();
  std::set<std::string> live_ids();
  // A history row that could not be written stays in the journal; the next
  // row that can be written takes it along.
  void history_failed() { history_failed_.store(true); }
  bool take_history_failed() { return history_failed_.exchange(false); }

 private:
  void beat(std::string path);

  std::mutex start_mutex_;  // starting and joining the beat
  std::mutex mutex_;
  std::condition_variable wake_;
  std::set<std::string> live_;
  std::atomic<bool> history_failed_{false};
  bool running_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

// Inside the history row's transaction.
bool delete_journal_row(sqlite3* db, const std::string& call_id);

// A journaled call as its history row will read it.
struct JournaledCall {
  JournalCall call;
  std::optional<int64_t> connected_at;
  int64_t last_seen = 0;
};
// Every row left in the journal; false when it cannot be read (a missing
// journal is empty).
bool read_journal(sqlite3* db, std::vector<JournaledCall>& out);

}  // namespace quillon::engine
