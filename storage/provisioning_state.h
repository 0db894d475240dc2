#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>

namespace quillon::storage {

// The hosted PBX profile that save_hosted_profiles stores.
struct HostedProfile {
  std::string ApiUrl;
  std::string RealtimeUrl;
  std::string ExtensionId;
  std::string Extension;
  std::string DisplayName;
  bool TeamChat = true;
  bool CxInbox = false;
  int64_t SipProfileId = 0;  // ProfileId of the account carrying its calls; <= 0 for none
};

// JSON view of the operator and its provisioned standalone accounts, or {}.
std::string read_provisioning_identity(const std::string& path, std::string& error);
std::string provisioning_snapshot(sqlite3* db, std::string& error);

// Applies a newer portal configuration to every provisioned account at
// once, only when `expected_snapshot` is still the current snapshot. One
// immediate transaction: a failure leaves the database unchanged.
bool apply_portal_accounts_policy(const std::string& path, const std::string& expected_snapshot,
                                  const std::string& portal_accounts, std::string& error);

// JSON view for the remote phonebook (holds plain secrets for the UI; never
// log it), or {}.
std::string remote_phonebook_settings(const std::string& path, std::string& error);

bool save_remote_phonebook_identity(const std::string& path, const std::string& operator_code,
                                    const std::string& username, const std::string& password, std::string& error);
bool save_operator_config(const std::string& path, const std::string& operator_code, std::string& error);
bool save_hosted_profiles(const std::string& path, const HostedProfile& profile, std::string& error);

}  // namespace quillon::storage
