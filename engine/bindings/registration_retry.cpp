#include "engine/bindings/registration_retry.h"

#include <algorithm>
#include <thread>

namespace quillon::engine {

void run_registration_retry(const RegistrationRetry& retry) {
  int backoff = 1;
  while (retry.stop == nullptr || !retry.stop->load()) {
    std::string error;
    if (retry.run_session(error)) return;
    if (retry.stop != nullptr && retry.stop->load()) return;
    if (retry.report) retry.report(5, 0, error + " Retrying in " + std::to_string(backoff) + "s");
    const auto until = std::chrono::steady_clock::now() + retry.unit * backoff;
    while (std::chrono::steady_clock::now() < until && (retry.stop == nullptr || !retry.stop->load())) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    backoff = std::min(backoff * 2, 30);
  }
}

}  // namespace quillon::engine
