#pragma once

// The sources whose contacts are imported under an identifier of their own,
// so that a second import finds them: the address book and Outlook readers,
// and a contact file import while it runs (its contacts lose the identifier
// when it ends, and are removed at the next start when it never did).

#include <string>
#include <string_view>

namespace quillon::engine {

inline constexpr std::string_view kImportPrefixes[] = {"mac-contacts:", "outlook-contacts:", "csv-import:"};
inline constexpr std::string_view kFileImportPrefix = "csv-import:";

// The prefix `identifier` starts with, or empty.
inline std::string_view import_prefix_of(std::string_view identifier) {
  for (std::string_view prefix : kImportPrefixes) {
    if (identifier.substr(0, prefix.size()) == prefix) return prefix;
  }
  return {};
}

// At the start: removes the contacts of file imports that never ended.
bool discard_unfinished_file_imports(const std::string& database_path, std::string& error);

}  // namespace quillon::engine
