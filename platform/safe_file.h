#pragma once

#include <sys/types.h>

#include <string>

namespace quillon::platform {

// Replaces the file at `path` with `bytes`: writes a temporary file named
// `temp_prefix` + random suffix in the same folder, flushes it to disk and
// renames it over `path`, so a reader sees the old or the new file whole.
// The folder must exist. On failure the old file stays and no temporary
// file is left behind.
bool replace_file(const std::string& path, const std::string& bytes, mode_t mode, const std::string& temp_prefix,
                  std::string& error);

// Reads a whole file. False when it cannot be opened or read.
bool read_file(const std::string& path, std::string& bytes);

// Creates `path` and its missing parents with `mode`. True when it exists
// as a folder afterwards.
bool make_folders(const std::string& path, mode_t mode, std::string& error);

}  // namespace quillon::platform
