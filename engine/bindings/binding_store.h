#pragma once

// The registrar binding of each account profile in SipRegistrationBindings,
// written ahead of every REGISTER that can create it and read back at the
// next start. Passwords never reach the table: an HMAC-SHA-256 proof under
// the install's own key, kept protected for the user, tells whether the
// credentials changed.

#include <sqlite3.h>

#include <cstdint>
#include <string>

#include "sip/calls/registration_binding.h"
#include "storage/account/sip_account.h"
#include "storage/sqlite_db.h"

namespace quillon::engine {

bool open_registration_binding_store(const std::string& path, storage::Db& db, std::string& error);
bool write_registration_binding(const std::string& path, int32_t profile_id, const sip::RegistrationBinding& binding,
                                std::string& error);
// Fails with kBindingAccountChanged when the row was made with other
// credentials; the row stays for the caller to resolve.
bool load_registration_binding(const std::string& path, const storage::SipAccount& account,
                               sip::RegistrationBinding& binding, std::string& error);
inline constexpr char kBindingAccountChanged[] = "Saved account changed while its previous PBX binding is unresolved.";
bool delete_registration_binding_row(sqlite3* db, int32_t profile_id, std::string& error);
// "hmac1:" and the hex HMAC of the authorization user and the password,
// under the install's key in `db` (made on first use).
bool binding_credential_proof(sqlite3* db, const storage::SipAccount& account, std::string& proof,
                              std::string& error);
// Fixed for the life of the process.
const std::string& current_boot_id();

}  // namespace quillon::engine
