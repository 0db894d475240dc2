#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace headsets {

// One call of the UI as the vendor adapters see it. Phases: 1 incoming and
// ringing, 2 connected, 3 held, 0 any other.
struct HeadsetCall {
  std::string id;
  int32_t phase = 0;
  bool incoming = false;
  bool muted = false;
};

// The call state that the UI reports, as every adapter gets it.
struct HeadsetCallState {
  bool ringing = false;
  bool off_hook = false;
  bool held = false;
  bool muted = false;
  std::string focus_call;
  std::string ringing_call;
  bool has_calls = false;  // the UI sent a calls list, even an empty one
  std::vector<HeadsetCall> calls;
};

// The caller's form of a call (texts may be null).
struct HeadsetCallRecord {
  const char* id = nullptr;
  int32_t phase = 0;
  int32_t incoming = 0;
  int32_t muted = 0;
};

}  // namespace headsets
