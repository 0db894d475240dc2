#pragma once

#include <string>

namespace quillon::storage {

// Whether the database's folder and file can be written now: a small file
// is created, filled and removed beside the database, and the database file
// (when present) must be writable. When not, `error` names the path and the
// system's reason, e.g. "/home/u/.local/share/quillon: No space left on
// device".
bool storage_writable(const std::string& database_path, std::string& error);

}  // namespace quillon::storage
