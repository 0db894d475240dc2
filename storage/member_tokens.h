#pragma once

#include <functional>
#include <string>

namespace quillon::storage {

// "hosted-member-token_" + the profile key with every byte other than an
// ASCII letter, digit, "-" or "_" replaced by "_".
std::string member_token_key(const std::string& profile_key);

// <local data>/quillon/tokens/<stem>.dpapi; empty without a key or folder.
std::string member_token_path(const std::string& profile_key);

// True when the protected file now holds `token` (replaced atomically).
bool save_member_token(const std::string& profile_key, const std::string& token);

// The saved token, or empty. A plain token file of the earlier edition
// (<roaming data>/quillon/tokens/<stem>.tok) is read when no protected file
// exists, moved into a protected file, and removed.
std::string load_member_token(const std::string& profile_key);

// The app reset: `reset_app` clears the engine's data (0 on success), then
// every protected token file under `storage_root`/tokens goes, and the
// earlier edition's plain token files with it.
bool wipe_account_storage(const std::function<int()>& reset_app, const std::string& storage_root,
                          std::string& error);

}  // namespace quillon::storage
