#pragma once

// Runs an account's registration session again after each failure with a
// growing back-off (1, 2, 4, 8, 16, then 30 units), until an ordered stop.

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

namespace quillon::engine {

struct RegistrationRetry {
  // One session; true after an ordered stop, false with `error`.
  std::function<bool(std::string& error)> run_session;
  // (state, code, text) as the session reports registration states.
  std::function<void(int, int, const std::string&)> report;
  const std::atomic<bool>* stop = nullptr;
  // One back-off step; one second in the engine, shorter in tests.
  std::chrono::milliseconds unit{1000};
};

// Returns once a session ended in order or the stop flag was seen.
void run_registration_retry(const RegistrationRetry& retry);

}  // namespace quillon::engine
