#pragma once

#include <string>

namespace quillon::platform {

// Per-user data protection: AES-256-GCM under a random key that only the
// current user can read (a 0600 file in the local application data folder,
// made on first use). The description and the entropy are bound to the blob
// as associated data, so a blob only opens with the same pair.
bool protect_data(const std::string& plain, const std::string& description, const std::string& entropy,
                  std::string& blob);

// False for a blob that is damaged, made under another key, or made with
// another description or entropy.
bool unprotect_data(const std::string& blob, const std::string& description, const std::string& entropy,
                    std::string& plain);

// Where the key lives (empty when the data folder is unknown).
std::string data_protection_key_path();

}  // namespace quillon::platform
