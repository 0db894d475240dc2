#pragma once

// The Do Not Disturb decision's helpers and the engine's record of a call
// turned away on arrival.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/call_handling/settings_store.h"

namespace quillon::call_handling {

struct RejectedCall {
  std::string call_id;
  int64_t profile_id = 0;
};

// The normalised caller equals the normalised form of a listed number.
bool numbers_contain(const std::vector<std::string>& numbers, const std::string& caller);
// The caller's normalised number is a saved contact's phone number.
bool caller_is_contact(const Store& store, const std::string& caller);

}  // namespace quillon::call_handling
