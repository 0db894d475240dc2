#include "engine/bindings/binding_store.h"

#include <chrono>

#include "sip/calls/register_request.h"
#include "sip/transport/digest_auth.h"
#include "storage/storage_helpers.h"

namespace quillon::engine {
namespace {

constexpr const char* kCreate =
    "CREATE TABLE IF NOT EXISTS SipRegistrationBindings (ProfileId INTEGER PRIMARY KEY,Contact TEXT NOT NULL,"
    "Username TEXT NOT NULL,AuthUser TEXT NOT NULL,Domain TEXT NOT NULL,Subdomain TEXT NOT NULL,Proxy TEXT NOT "
    "NULL,Transport TEXT NOT NULL,SipPort INTEGER NOT NULL,CallId TEXT NOT NULL,FromTag TEXT NOT NULL,ExpiresAtMs "
    "INTEGER NOT NULL,BootId TEXT NOT NULL,SteadyExpiresNs INTEGER NOT NULL,RemainingMs INTEGER NOT "
    "NULL,CredentialProof TEXT NOT NULL DEFAULT '',PushMode TEXT NOT NULL DEFAULT 'PushSynchronous',ReceivedContact "
    "TEXT NOT NULL DEFAULT '')";

// The fixed local challenge of the credential proof.
constexpr const char* kProofRealm = "quillon-binding-proof";
constexpr const char* kProofNonce = "5b1f0c8e4a9d4e2f8c3b7a6d1e0f9a8b";
constexpr const char* kProofUri = "sip:binding-proof.invalid";
constexpr const char* kProofCnonce = "0000000000000000";
constexpr int64_t kMaxLifetimeMs = 172800000;

int64_t now_ns() { return sip::steady_ns(std::chrono::steady_clock::now()); }

int64_t system_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// DELETE of a row read earlier, guarded by its identifying values.
bool guarded_delete(sqlite3* db, int32_t profile, const std::string& contact, const std::string& boot,
                    int64_t steady, const char* prepare_error, const char* changed_error, std::string& error) {
  storage::Statement s(db,
                       "DELETE FROM SipRegistrationBindings WHERE ProfileId=?1 AND Contact=?2 AND BootId=?3 AND "
                       "SteadyExpiresNs=?4");
  if (!s.ok()) {
    error = prepare_error;
    return false;
  }
  s.bind(1, int64_t{profile}).bind(2, contact).bind(3, boot).bind(4, steady);
  if (s.step() != SQLITE_DONE || sqlite3_changes(db) != 1) {
    error = changed_error;
    return false;
  }
  return true;
}

}  // namespace

const std::string& current_boot_id() {
  static const std::string id = [] {
    auto ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count() /
                 100;
    return "process:" + std::to_string(ticks) + ":" + std::to_string(now_ns());
  }();
  return id;
}

bool open_registration_binding_store(const std::string& path, storage::Db& db, std::string& error) {
  std::string ignored;
  db = storage::open_db(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, 3000, "", ignored);
  if (!db) {
    error = "Unable to open registration binding storage.";
    return false;
  }
  if (!storage::run_statement(db.get(), kCreate, ignored)) {
    error = "Unable to initialize registration binding storage.";
    return false;
  }
  bool proof = false;
  bool push = false;
  bool received = false;
  {
    storage::Statement info(db.get(), "PRAGMA table_info(SipRegistrationBindings)");
    if (!info.ok()) {
      error = "Unable to inspect registration binding storage.";
      return false;
    }
    while (info.step() == SQLITE_ROW) {
      const std::string name = info.text(1);
      proof = proof || name == "CredentialProof";
      push = push || name == "PushMode";
      received = received || name == "ReceivedContact";
    }
  }
  struct Upgrade {
    bool present;
    const char* sql;
    const char* error;
  } upgrades[] = {
      {proof, "ALTER TABLE SipRegistrationBindings ADD COLUMN CredentialProof TEXT NOT NULL DEFAULT ''",
       "Unable to upgrade registration binding storage."},
      {push, "ALTER TABLE SipRegistrationBindings ADD COLUMN PushMode TEXT NOT NULL DEFAULT 'PushSynchronous'",
       "Unable to upgrade registration binding mode storage."},
      {received, "ALTER TABLE SipRegistrationBindings ADD COLUMN ReceivedContact TEXT NOT NULL DEFAULT ''",
       "Unable to upgrade registration binding address storage."},
  };
  for (const Upgrade& u : upgrades) {
    if (!u.present && !storage::run_statement(db.get(), u.sql, ignored)) {
      error = u.error;
      return false;
    }
  }
  return true;
}

bool delete_registration_binding_row(sqlite3* db, int32_t profile_id, std::string& error) {
  storage::Statement s(db, "DELETE FROM SipRegistrationBindings WHERE ProfileId=?1");
  if (!s.ok()) {
    error = storage::db_error(db);
    return false;
  }
  s.bind(1, int64_t{profile_id});
  if (s.step() != SQLITE_DONE) {
    error = storage::db_error(db);
    return false;
  }
  return true;
}

bool binding_credential_proof(const storage::SipAccount& account, std::string& proof, std::string& error) {
  sip::DigestChallenge challenge;
  challenge.realm = kProofRealm;
  challenge.nonce = kProofNonce;
  challenge.algorithm = 2;  // SHA-256
  challenge.qop_auth = false;
  return sip::DigestSession::make_authorization(challenge, account.auth_user, account.password, "REGISTER", kProofUri,
                                                1, kProofCnonce, proof, error);
}

bool write_registration_binding(const std::string& path, int32_t profile_id, const sip::RegistrationBinding& binding,
                                std::string& error) {
  storage::Db db;
  if (!open_registration_binding_store(path, db, error)) return false;
  auto remove = [&]() {
    std::string ignored;
    if (!delete_registration_binding_row(db.get(), profile_id, ignored)) {
      error = "Unable to clear registration binding storage.";
      return false;
    }
    return true;
  };
  if (binding.contact.empty()) return remove();
  if (!binding.account || binding.account->profile_id != profile_id || binding.expires_at == 0) {
    error = "Incomplete registration binding cannot be persisted.";
    return false;
  }
  const int64_t now = now_ns();
  if (binding.expires_at <= now) return remove();
  const int64_t remaining = binding.expires_at - now;
  const int64_t remaining_ms = remaining / 1000000 + (remaining % 1000000 != 0 ? 1 : 0);
  const int64_t expires_at_ms = remaining_ms + system_ms();
  storage::Statement s(db.get(),
                       "INSERT OR REPLACE INTO SipRegistrationBindings (ProfileId,Contact,Username,AuthUser,Domain,"
                       "Subdomain,Proxy,Transport,SipPort,CallId,FromTag,ExpiresAtMs,BootId,SteadyExpiresNs,"
                       "RemainingMs,CredentialProof,PushMode,ReceivedContact) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,"
                       "?11,?12,?13,?14,?15,?16,?17,?18)");
  if (!s.ok()) {
    error = "Unable to prepare registration binding write.";
    return false;
  }
  const storage::SipAccount& a = *binding.account;
  std::string proof;
  if (!binding_credential_proof(a, proof, error)) return false;
  s.bind(1, int64_t{profile_id})
      .bind(2, binding.contact)
      .bind(3, a.username)
      .bind(4, a.auth_user)
      .bind(5, a.domain)
      .bind(6, a.subdomain)
      .bind(7, a.proxy)
      .bind(8, a.transport)
      .bind(9, int64_t{a.sip_port})
      .bind(10, a.reg_call_id)
      .bind(11, a.reg_from_tag)
      .bind(12, expires_at_ms)
      .bind(13, current_boot_id())
      .bind(14, binding.expires_at)
      .bind(15, remaining_ms)
      .bind(16, proof)
      .bind(17, a.push_registration_mode)
      .bind(18, binding.received_contact);
  if (s.step() != SQLITE_DONE) {
    error = storage::sqlite_error_text(db.get(), "Unable to persist registration binding before SIP exchange.");
    return false;
  }
  return true;
}

bool load_registration_binding(const std::string& path, const storage::SipAccount& account,
                               sip::RegistrationBinding& binding, std::string& error) {
  storage::Db db;
  if (!open_registration_binding_store(path, db, error)) return false;
  storage::Statement s(db.get(),
                       "SELECT Contact,Username,AuthUser,Domain,Subdomain,Proxy,Transport,SipPort,CallId,FromTag,"
                       "ExpiresAtMs,BootId,SteadyExpiresNs,RemainingMs,CredentialProof,PushMode,ReceivedContact FROM "
                       "SipRegistrationBindings WHERE ProfileId=?1");
  if (!s.ok()) {
    error = "Unable to read registration binding storage.";
    return false;
  }
  s.bind(1, int64_t{account.profile_id});
  int rc = s.step();
  if (rc == SQLITE_DONE) {
    binding.clear();
    return true;
  }
  if (rc != SQLITE_ROW) {
    error = "Unable to load previous registration binding.";
    return false;
  }
  const std::string contact = s.text(0);
  const std::string username = s.text(1);
  const std::string auth_user = s.text(2);
  const std::string boot = s.text(11);
  int64_t steady = s.int64(12);
  const int64_t remaining_ms = s.int64(13);
  const std::string stored_proof = s.text(14);
  storage::SipAccount stored = account;
  stored.domain = s.text(3);
  stored.subdomain = s.text(4);
  stored.proxy = s.text(5);
  stored.transport = s.text(6);
  stored.sip_port = static_cast<int32_t>(s.int64(7));
  const std::string call_id = s.text(8);
  const std::string from_tag = s.text(9);
  const std::string push_mode = s.text(15);
  const std::string received = s.text(16);
  s.reset();

  if (!account.hosted_profile && account.push_token.empty() && !sip::same_registration_target(stored, account)) {
    if (!guarded_delete(db.get(), account.profile_id, contact, boot, steady,
                        "Unable to prepare obsolete endpoint binding removal.",
                        "Previous PBX binding changed while replacing its endpoint.", error)) {
      return false;
    }
    binding.clear();
    return true;
  }
  const bool same_process = boot == current_boot_id();
  const int64_t now = now_ns();
  if (same_process && steady != 0 && steady <= now) {
    if (!guarded_delete(db.get(), account.profile_id, contact, boot, steady, "Unable to prepare expired binding removal.",
                        "Previous PBX binding changed while checking expiry.", error)) {
      return false;
    }
    binding.clear();
    return true;
  }
  if (remaining_ms < 1 || remaining_ms > kMaxLifetimeMs) {
    error = "Invalid previous PBX binding lifetime.";
    return false;
  }
  std::string current_boot = boot;
  if (!same_process) {
    const int64_t rebased = now + remaining_ms * 1000000;
    storage::Statement u(db.get(),
                         "UPDATE SipRegistrationBindings SET BootId=?1,SteadyExpiresNs=?2 WHERE ProfileId=?3 AND "
                         "BootId=?4 AND SteadyExpiresNs=?5");
    if (!u.ok()) {
      error = "Unable to restore previous PBX binding lifetime.";
      return false;
    }
    u.bind(1, current_boot_id()).bind(2, rebased).bind(3, int64_t{account.profile_id}).bind(4, boot).bind(5, steady);
    if (u.step() != SQLITE_DONE || sqlite3_changes(db.get()) != 1) {
      error = "Previous PBX binding changed while restoring its lifetime.";
      return false;
    }
    steady = rebased;
    current_boot = current_boot_id();
  } else if (steady == 0) {
    error = "Invalid previous PBX binding lifetime.";
    return false;
  }
  std::string proof;
  if (!binding_credential_proof(account, proof, error)) return false;
  const bool unchanged =
      !contact.empty() && username == account.username && auth_user == account.auth_user &&
      (stored_proof.empty() ? (stored.domain == account.domain && stored.subdomain == account.subdomain &&
                               stored.proxy == account.proxy && stored.transport == account.transport &&
                               stored.sip_port == account.sip_port)
                            : stored_proof == proof);
  if (!unchanged) {
    error = "Saved account changed while its previous PBX binding is unresolved.";
    return false;
  }
  binding.contact = contact;
  binding.received_contact = received;
  stored.push_registration_mode = push_mode;
  stored.reg_call_id = call_id;
  stored.reg_from_tag = from_tag;
  binding.account = stored;
  binding.expires_at = steady;
  if (stored_proof.empty()) {
    storage::Statement u(db.get(),
                         "UPDATE SipRegistrationBindings SET CredentialProof=?1 WHERE ProfileId=?2 AND "
                         "CredentialProof='' AND Contact=?3 AND BootId=?4 AND SteadyExpiresNs=?5");
    if (!u.ok()) {
      error = "Unable to prepare previous binding credential protection.";
      return false;
    }
    u.bind(1, proof).bind(2, int64_t{account.profile_id}).bind(3, contact).bind(4, current_boot).bind(5, steady);
    if (u.step() != SQLITE_DONE || sqlite3_changes(db.get()) != 1) {
      error = "Previous binding changed while protecting its credentials.";
      return false;
    }
  }
  return true;
}

}  // namespace quillon::engine
