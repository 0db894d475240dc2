#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>

namespace quillon::storage {

// Input of save_sip_account.
struct SipAccountUpdate {
  int64_t id = 0;  // 0 or less: find a matching row or create one
  std::string account_name;
  std::string username;
  std::string password;   // empty keeps the stored one
  std::string domain;
  std::string transport;  // "TLS", "TCP" or "UDP"; empty means "TLS"
  int32_t port = -1;      // negative: the transport's default port
  std::string auth_user;  // empty means the user name
  std::string proxy;
  bool match_existing = false;
  bool enabled = true;
  bool enabled_given = false;
};

// The account's Id (> 0), or -1 invalid input, -2 cannot open, -3 cannot
// begin, -4 lookup or new row failed, -5 update failed, -6 identity failed,
// -7 activation or commit failed. One immediate transaction.
int64_t save_sip_account(const std::string& path, const SipAccountUpdate& update, std::string& error);

// Adds one SIPAccounts row inside the caller's transaction.
bool insert_sip_account_row(sqlite3* db, int64_t& new_id, std::string& error);

bool delete_sip_account(const std::string& path, int64_t account_id, std::string& error);
bool set_active_sip_account(const std::string& path, int64_t account_id, std::string& error);
bool set_sip_account_enabled(const std::string& path, int64_t account_id, bool enabled, std::string& error);
// ProfileId (> 0), or -1 no id, -2 cannot open, -3 none or query error.
int64_t sip_account_profile_id(const std::string& path, int64_t account_id, std::string& error);
// 1 allowed, 0 not, -1 error.
int32_t sip_account_video_allowed(const std::string& path, int64_t account_id, std::string& error);
// 1 on, 0 off, -1 error.
int32_t sip_account_video_enabled(const std::string& path, int64_t account_id, std::string& error);
// The same on a connection the caller holds open.
int32_t sip_account_video_enabled(sqlite3* db, int64_t account_id, std::string& error);
bool set_sip_account_local_video(const std::string& path, int64_t account_id, bool enabled, std::string& error);

}  // namespace quillon::storage
