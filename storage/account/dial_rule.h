#pragma once

#include <string>

namespace quillon::storage {

// One dial-plan rule of an account, in the order of its table.
struct DialRule {
  std::string match_pattern;
  std::string prefix_remove;
  std::string prefix_add;
};

}  // namespace quillon::storage
