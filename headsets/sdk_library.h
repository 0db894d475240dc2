#pragma once

#include <string>

namespace headsets {

// Loads a vendor SDK library from the SDK folder with dlopen(RTLD_NOW |
// RTLD_LOCAL), by its resolved absolute path only. The file and its folder
// must be owned by root or the running user and writable by no one else;
// otherwise nothing is loaded. Null on failure, with the reason in `error`.
void* open_sdk_library(const std::string& sdk_folder, const std::string& file_name, std::string& error);

void close_sdk_library(void* handle);

// One export of a loaded library, or null.
void* sdk_symbol(void* handle, const char* name);

}  // namespace headsets
