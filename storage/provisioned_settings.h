#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <string>

namespace quillon::storage {

// Stores one profile's provisioned settings document and copies its values
// into SIPAccounts (that profile's rows), Config and Preferences, in one
// immediate transaction: a failure leaves the database unchanged.
bool apply_provisioned_settings(const std::string& path, int64_t profile_id, const std::string& document,
                                std::string& error);

// The work of apply_provisioned_settings inside the caller's transaction.
bool store_provisioned_account_settings(sqlite3* db, int64_t profile_id, const std::string& document,
                                        std::string& error);

// Keeps one provisioned SIPAccounts column of standalone accounts equal to
// their stored document; `expression` is SQL over p.SettingsJson.
bool sync_provisioned_account_column(sqlite3* db, std::string& error, const std::string& column,
                                     const std::string& key, const std::string& declaration,
                                     const std::string& expression);

// Carries an SMS switch stored under the older key "sms" over to "messaging".
bool repair_sms_flags(sqlite3* db, std::string& error);

// Reads a document's managed call-handling policy and throws with the
// reason when it would be refused. Storage sits below call handling, so the
// engine installs call handling's reader here at start-up.
using ManagedPolicyCheck = std::function<void(sqlite3* db, const std::string& document)>;
void set_managed_policy_check(ManagedPolicyCheck check);

// True when the document's call-handling policy would be accepted. Without an
// installed check every policy is accepted.
bool validate_call_handling_policy(sqlite3* db, const std::string& document, std::string& error);

// SQL expression builders over the document bound as ?1. `path` is a member
// path below the root written with dots, e.g. "provisioning.stun".
std::string json_text_or_default(const std::string& path, const std::string& default_literal);
std::string json_flag_or_default(const std::string& path, bool default_on);
std::string json_flag_enabled(const std::string& expression);
std::string json_flag_not_disabled(const std::string& expression);

}  // namespace quillon::storage
