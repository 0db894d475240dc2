#pragma once

// The SIP timing log: "windows-sip-timing.log" in the "quillon" folder of the
// local application data folder, rotated to "windows-sip-timing.previous.log"
// above 2 MiB. Any thread may write; lines never interleave.

#include <cstdint>
#include <filesystem>

namespace quillon::sip {

// Appends one line "<UTC time> tick_ms=.. pid=.. tid=.. <text>". Failures
// drop the line silently.
void sip_timing_log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The log's folder: $LOCALAPPDATA/quillon, else the XDG data folder's
// quillon folder; empty when none is known.
std::filesystem::path sip_timing_log_folder();

// Milliseconds of the monotonic clock since system start.
uint64_t tick_ms();

// A scoped phase: "phase-begin" at construction (unless only_if_slow) and
// "phase-end" at destruction (always, or when it took 500 ms or more).
class SipPhaseTimer {
 public:
  SipPhaseTimer(const char* name, int32_t media, bool only_if_slow);
  ~SipPhaseTimer();
  SipPhaseTimer(const SipPhaseTimer&) = delete;
  SipPhaseTimer& operator=(const SipPhaseTimer&) = delete;

  const char* name;
  int32_t media;
  bool only_if_slow;
  uint64_t start_ms;
};

}  // namespace quillon::sip
