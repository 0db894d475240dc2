#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "storage/account/dial_rule.h"

namespace quillon::storage {

// Longer texts are never rewritten.
constexpr size_t kMaxDialRuleInput = 256;

// The number after the first matching rule, or unchanged when none matches.
// In a pattern "+" and "*" are literal, "x" is one dial character and "?"
// repeats what stands before it and leaves the rest of the number open.
std::string apply_dial_rules(const std::vector<DialRule>& rules, const std::string& number);

// Drops the separators people type in phone numbers; any text that is not a
// plain number comes back unchanged.
std::string normalize_dialed_number(const std::string& number);

}  // namespace quillon::storage
