#pragma once

#include <cstdint>
#include <string>

#include "storage/account/sip_account.h"

struct sqlite3;

namespace quillon::storage {

// Builds the account to register from the database: the active account
// first, then the lowest Id, among rows with Config=0 that are enabled (or
// any, with `include_disabled`). A profile id or account id of 0 places no
// condition. On success `account` is replaced whole; on failure it is left
// as it was and `error` says why (never with the password in it).
bool load_primary_sip_account(const std::string& path, SipAccount& account, std::string& error,
                              int32_t profile_id = 0, bool include_disabled = false, int64_t account_id = 0);
// The same on a connection the caller holds open to the database at `path`.
bool load_primary_sip_account(sqlite3* db, const std::string& path, SipAccount& account, std::string& error,
                              int32_t profile_id = 0, bool include_disabled = false, int64_t account_id = 0);

}  // namespace quillon::storage
