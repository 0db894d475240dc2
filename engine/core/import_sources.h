#pragma once

// The sources whose contacts are imported under an identifier of their own,
// so that a second import finds them: the address book and Outlook readers.

#include <string_view>

namespace quillon::engine {

inline constexpr std::string_view kImportPrefixes[] = {"mac-contacts:", "outlook-contacts:"};

// The prefix `identifier` starts with, or empty.
inline std::string_view import_prefix_of(std::string_view identifier) {
  for (std::string_view prefix : kImportPrefixes) {
    if (identifier.substr(0, prefix.size()) == prefix) return prefix;
  }
  return {};
}

}  // namespace quillon::engine
