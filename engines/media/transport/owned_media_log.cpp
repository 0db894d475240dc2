/*
 * Formats a log line on the caller's stack, then hands it to one process-wide sink under a mutex:
 * the installed callback, or standard error when there is none.
 */
#include "engines/media/transport/owned_media_log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace quillon::media {
namespace {

struct LogState {
  std::mutex mutex;
  OwnedMediaLogCallback callback = nullptr;
  void* user = nullptr;
};

LogState& log_state() {
  static LogState state;
  return state;
}

}  // namespace

void owned_media_log(int level, const char* format, ...) {
  if (format == nullptr) return;
  char text[1024];
  va_list args;
  va_start(args, format);
  int written = std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  // A formatting error still produces a line, with empty text.
  if (written < 0) text[0] = '\0';
  LogState& state = log_state();
  // Held through the callback as well, so a clear waits for a call in progress before it returns.
  std::lock_guard<std::mutex> lock(state.mutex);
  if (state.callback != nullptr) {
    state.callback(level, text, state.user);
  } else {
    std::fprintf(stderr, "owned_media[%d]: %s\n", level, text);
  }
}

void set_owned_media_log_callback(OwnedMediaLogCallback callback, void* user) {
  LogState& state = log_state();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.callback = callback;
  state.user = callback != nullptr ? user : nullptr;
}

void clear_owned_media_log_callback(void* user) {
  LogState& state = log_state();
  std::lock_guard<std::mutex> lock(state.mutex);
  // A late clear from a previous owner leaves the newer callback in place.
  if (state.callback == nullptr || state.user != user) return;
  state.callback = nullptr;
  state.user = nullptr;
}

}  // namespace quillon::media
