/*
 * Collects media log lines for a test by registering a callback on construction and clearing it on
 * destruction, with one mutex between the logging threads and the test's queries.
 */
#pragma once

// Test helper: the media log's lines kept in memory while it lives.

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "engines/media/transport/owned_media_log.h"

namespace quillon::media::testing {

class LogLines {
 public:
  LogLines() { set_owned_media_log_callback(&LogLines::take, this); }
  ~LogLines() { set_owned_media_log_callback(nullptr, nullptr); }
  // Counts lines, not occurrences: a line that holds the part twice adds one.
  size_t count(const std::string& part) {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<size_t>(std::count_if(lines_.begin(), lines_.end(),
                                             [&](const std::string& l) { return l.find(part) != std::string::npos; }));
  }
  std::string text() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string all;
    for (const auto& l : lines_) all += l + "\n";
    return all;
  }

 private:
  // Static because the callback carries no object; user is the this pointer handed over by the
  // constructor.
  static void take(int, const char* text, void* user) {
    auto* self = static_cast<LogLines*>(user);
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->lines_.emplace_back(text);
  }
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace quillon::media::testing
