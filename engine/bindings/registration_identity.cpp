#include "engine/bindings/registration_identity.h"

#include <sqlite3.h>

#include "engine/bindings/binding_store.h"
#include "storage/sqlite_db.h"
#include "storage/storage_helpers.h"

namespace quillon::storage {

bool RegistrationIdentity::reserve(std::string& error) {
  error.clear();
  std::string ignored;
  // Opened here rather than through open_db: the failed handle carries the
  // codes the error text reports.
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(database_path_.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
  Db db(raw);
  if (rc != SQLITE_OK || !db) {
    error = sqlite_error_text(raw, "Unable to open registration state");
    return false;
  }
  sqlite3_busy_timeout(db.get(), 3000);
  std::string phase;
  auto failed = [&](const char* name) {
    phase = name;
    return false;
  };
  std::string call_id;
  std::string from_tag;
  int64_t cseq = 0;
  auto body = [&]() {
    if (!run_statement(db.get(), "BEGIN IMMEDIATE", ignored)) return failed("begin");
    Statement read(db.get(),
                   "SELECT CASE WHEN coalesce(RegCallId,'')='' THEN lower(hex(randomblob(16))) ELSE RegCallId END,"
                   "CASE WHEN coalesce(RegFromTag,'')='' THEN lower(hex(randomblob(8))) ELSE RegFromTag END,"
                   "coalesce(registerCseq,1) FROM SIPAccounts WHERE ProfileId=? AND Config=0");
    if (!read.ok()) return failed("prepare-read");
    read.bind(1, int64_t{profile_id_});
    if (read.step() != SQLITE_ROW) return failed("read");
    call_id = read.text(0);
    from_tag = read.text(1);
    cseq = std::max<int64_t>(read.int64(2), 1);
    read.reset();
    if (cseq > 2147482622 || call_id.empty() || call_id.find_first_of(" \r\n\t") != std::string::npos ||
        from_tag.empty() ||
        from_tag.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._") !=
            std::string::npos) {
      return failed("validate");
    }
    if (!call_id_.empty() && (call_id != call_id_ || from_tag != from_tag_)) return failed("identity-changed");
    Statement write(db.get(), "UPDATE SIPAccounts SET RegCallId=?,RegFromTag=?,registerCseq=? WHERE ProfileId=? AND Config=0");
    if (!write.ok()) return failed("prepare-write");
    write.bind(1, call_id).bind(2, from_tag).bind(3, cseq + 1024).bind(4, int64_t{profile_id_});
    if (write.step() != SQLITE_DONE || sqlite3_changes(db.get()) != 1) return failed("write");
    if (!run_statement(db.get(), "COMMIT", ignored)) return failed("commit");
    return true;
  };
  if (!body()) {
    error = sqlite_error_text(db.get(), "Unable to reserve a safe REGISTER sequence; phase=" + phase);
    run_statement(db.get(), "ROLLBACK", ignored);
    return false;
  }
  call_id_ = call_id;
  from_tag_ = from_tag;
  next_cseq_ = static_cast<uint32_t>(cseq);
  cseq_limit_ = static_cast<uint32_t>(cseq + 1024);
  return true;
}

bool RegistrationIdentity::next(uint32_t& cseq, std::string& error) {
  if (next_cseq_ == cseq_limit_ && !reserve(error)) return false;
  cseq = next_cseq_++;
  return true;
}

}  // namespace quillon::storage

namespace quillon::engine {

int32_t local_sip_port(const storage::SipAccount& account) {
  if (account.local_sip_port > 0) return account.local_sip_port;
  const std::string& text = account.sip_instance.empty() ? account.reg_call_id : account.sip_instance;
  if (text.empty()) return 0;
  uint32_t hash = 2166136261u;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 16777619u;
  }
  return static_cast<int32_t>(30000 + hash % 20000);
}

bool prepare_binding_account(const std::string& database_path, storage::SipAccount& account, std::string& error) {
  if (account.next_register_cseq) return true;
  auto identity = std::make_shared<storage::RegistrationIdentity>(database_path, account.profile_id);
  if (!identity->reserve(error)) return false;
  account.reg_call_id = identity->call_id();
  account.reg_from_tag = identity->from_tag();
  account.next_register_cseq = [identity](uint32_t& cseq, std::string& e) { return identity->next(cseq, e); };
  account.local_sip_port = local_sip_port(account);
  return true;
}

bool load_account_binding(const std::string& database_path, const storage::SipAccount& account,
                          sip::RegistrationBinding& binding, std::string& error) {
  sip::RegistrationBinding loaded;
  if (!load_registration_binding(database_path, account, loaded, error)) return false;
  const int32_t profile = account.profile_id;
  loaded.persist_callback = [database_path, profile](const sip::RegistrationBinding& b, std::string& e) {
    return write_registration_binding(database_path, profile, b, e);
  };
  binding = std::move(loaded);
  return true;
}

}  // namespace quillon::engine
