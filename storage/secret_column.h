#pragma once

#include <sqlite3.h>

#include <string>

namespace quillon::storage {

// Password columns hold their secret protected for the current user, as
// "qvdp1:" followed by the base64 of the protected blob. Values without
// that mark were written by an earlier edition and are plain.

// The stored form of `plain`; an empty secret stays empty. False when the
// data protection is unavailable.
bool protect_secret(const std::string& plain, std::string& stored);

// The plain secret of a stored value. A plain value comes back unchanged;
// a protected value that cannot be opened (damaged, another user's) gives
// an empty text, never the protected text.
std::string unprotect_secret(const std::string& stored);

bool is_protected_secret(const std::string& stored);

// Adds the SQL function quillon_plain_secret(value) to a connection, so
// JSON views can hand the plain secret on without a second pass. Only
// statements run on the connection may call it, never the schema.
bool register_secret_functions(sqlite3* db);

// Rewrites every plain non-empty value of the password columns in
// protected form (SIPAccounts.Password, Config.provisioningpassword,
// XmppProfiles.Password),
// inside one savepoint. A missing data-protection key leaves them as they
// are and still succeeds; an SQL failure rolls back and fails.
bool protect_plain_password_columns(sqlite3* db, std::string& error);

}  // namespace quillon::storage
