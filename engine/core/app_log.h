#pragma once

// The engine's application and SIP log ("logs/sip.log" beside the
// database), shown to the user as the SIP log. Records are appended with the
// file opened and closed each time, so the host can read, clear or export
// it whenever it likes; past 1 MiB - 1 the file moves to "sip.log.previous".

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "engine/core/lock_rank.h"
#include "sip/core/message.h"

namespace quillon::engine {

class AppLog {
 public:
  static constexpr uint64_t kRotateAbove = 1048575;

  // Sets the path and reads the siplog preference; nothing for an empty
  // database path. Run once, before any other thread uses the log.
  void open(const std::string& database_path);
  void load_enabled_setting(const std::string& database_path);
  void write(const std::string& tag, const std::string& text);
  // The SIP trace: credentials, push tokens and message texts blanked.
  void log_sip_message(bool outgoing, const sip::Message& message);
  // The current file's size (false when it does not exist) and its last
  // `maximum` bytes starting on a line or character.
  bool tail(size_t maximum, uint64_t& size, std::string& text);
  bool clear(std::string& error);
  bool export_to(const std::string& target, std::string& error);
  void remove_folder();

  const std::string& path() const { return path_; }
  std::string previous_path() const { return path_ + ".previous"; }

  std::atomic<bool> enabled{false};

 private:
  std::string read_tail_locked(size_t maximum, uint64_t size);

  RankedMutex mutex_{LockRank::app_log, "app_log"};
  std::string path_;
};

// The copy that the SIP trace writes: credential and push-token headers
// blanked, MESSAGE texts replaced, SDP secrets redacted.
sip::Message redact_for_log(const sip::Message& message);

}  // namespace quillon::engine
