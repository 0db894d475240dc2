#pragma once

#include <functional>

struct qv_engine;

namespace quillon::engine {

// Empties the call-handling memory of the reset (auto-answer tracker and
// rejected calls), run under the call-handling mutex. The call-handling
// code installs it; empty does nothing.
void set_reset_call_handling_memory(std::function<void(qv_engine&)> clear);

}  // namespace quillon::engine
