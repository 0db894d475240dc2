#include "engine/bindings/binding_store.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <chrono>

#include "platform/data_protection.h"
#include "platform/secure_random.h"
#include "sip/calls/register_request.h"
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

// The install's key of the credential proofs, protected for the user: a
// copy of the database alone gives nothing to guess passwords against.
constexpr const char* kCreateKey =
    "CREATE TABLE IF NOT EXISTS SipRegistrationProofKey (Id INTEGER PRIMARY KEY CHECK (Id=1),ProtectedKey TEXT NOT "
    "NULL)";
constexpr const char* kKeyDescription = "Quillon registration binding proof key";
constexpr size_t kKeySize = 32;
// Proofs without this mark are of an earlier form that cannot be checked
// and count as no proof.
constexpr const char* kProofMark = "hmac1:";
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

std::string to_hex(const unsigned char* data, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

bool from_hex(const std::string& hex, std::string& out) {
  if (hex.size() % 2 != 0) return false;
  out.clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    const auto value = [](char c) {
      return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    const int high = value(hex[i]);
    const int low = value(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    out += static_cast<char>(high * 16 + low);
  }
  return true;
}

// Reads the install's proof key, making it on first use. A stored key that
// no longer opens (the user's protection key was lost or replaced) is
// replaced, and the proofs made under it are dropped: they cannot be
// checked, so the server settings decide as for rows without a proof.
bool proof_key(sqlite3* db, std::string& key, std::string& error) {
  std::string ignored;
  if (!storage::run_statement(db, kCreateKey, ignored)) {
    error = "Unable to initialize registration binding storage.";
    return false;
  }
  for (int attempt = 0; attempt < 3; ++attempt) {
    bool found = false;
    std::string stored;
    {
      storage::Statement s(db, "SELECT ProtectedKey FROM SipRegistrationProofKey WHERE Id=1");
      if (!s.ok()) {
        error = "Unable to read registration binding storage.";
        return false;
      }
      const int rc = s.step();
      if (rc == SQLITE_ROW) {
        found = true;
        stored = s.text(0);
      } else if (rc != SQLITE_DONE) {
        error = "Unable to read registration binding storage.";
        return false;
      }
    }
    std::string blob;
    if (found && from_hex(stored, blob) && platform::unprotect_data(blob, kKeyDescription, "", key) &&
        key.size() == kKeySize) {
      return true;
    }
    OPENSSL_cleanse(key.data(), key.size());
    key.assign(kKeySize, '\0');
    std::string fresh;
    if (!platform::secure_random_bytes(reinterpret_cast<uint8_t*>(key.data()), key.size()) ||
        !platform::protect_data(key, kKeyDescription, "", fresh)) {
      OPENSSL_cleanse(key.data(), key.size());
      key.clear();
      error = "Unable to protect the registration binding key.";
      return false;
    }
    fresh = to_hex(reinterpret_cast<const unsigned char*>(fresh.data()), fresh.size());
    if (!found) {
      storage::Statement s(db, "INSERT OR IGNORE INTO SipRegistrationProofKey (Id,ProtectedKey) VALUES (1,?1)");
      if (!s.ok() || (s.bind(1, fresh), s.step()) != SQLITE_DONE) {
        error = "Unable to store the registration binding key.";
        return false;
      }
      if (sqlite3_changes(db) == 1) return true;
      continue;  // another thread stored one first
    }
    if (!storage::run_statement(db, "SAVEPOINT proof_key", ignored)) {
      error = "Unable to store the registration binding key.";
      return false;
    }
    bool replaced = false;
    {
      storage::Statement s(db, "UPDATE SipRegistrationProofKey SET ProtectedKey=?1 WHERE Id=1 AND ProtectedKey=?2");
      replaced = s.ok() && (s.bind(1, fresh).bind(2, stored), s.step()) == SQLITE_DONE && sqlite3_changes(db) == 1;
    }
    if (replaced && storage::run_statement(db, "UPDATE SipRegistrationBindings SET CredentialProof=''", ignored) &&
        storage::run_statement(db, "RELEASE proof_key", ignored)) {
      return true;
    }
    storage::run_statement(db, "ROLLBACK TO proof_key", ignored);
    storage::run_statement(db, "RELEASE proof_key", ignored);
    if (replaced) {
      error = "Unable to store the registration binding key.";
      return false;
    }
  }
  OPENSSL_cleanse(key.data(), key.size());
  key.clear();
  error = "Unable to store the registration binding key.";
  return false;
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

bool binding_credential_proof(sqlite3* db, const storage::SipAccount& account, std::string& proof,
                              std::string& error) {
  std::string key;
  if (!proof_key(db, key, error)) return false;
  // The authorization user's length keeps the two texts apart.
  std::string data = std::to_string(account.auth_user.size()) + ":" + account.auth_user + account.password;
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  const bool ok = HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
                       reinterpret_cast<const unsigned char*>(data.data()), data.size(), mac, &size) != nullptr;
  OPENSSL_cleanse(key.data(), key.size());
  OPENSSL_cleanse(data.data(), data.size());
  if (!ok) {
    error = "Unable to compute the registration binding credential proof.";
    return false;
  }
  proof = kProofMark + to_hex(mac, size);
  return true;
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
  if (!binding_credential_proof(db.get(), a, proof, error)) return false;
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
  // Made first: a key replaced on the way drops the stored proofs before
  // the row is read.
  std::string proof;
  if (!binding_credential_proof(db.get(), account, proof, error)) return false;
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
  const bool proven = stored_proof.compare(0, std::string(kProofMark).size(), kProofMark) == 0;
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
  const bool unchanged =
      !contact.empty() && username == account.username && auth_user == account.auth_user &&
      (!proven ? (stored.domain == account.domain && stored.subdomain == account.subdomain &&
                               stored.proxy == account.proxy && stored.transport == account.transport &&
                               stored.sip_port == account.sip_port)
               : stored_proof == proof);
  if (!unchanged) {
    error = kBindingAccountChanged;
    return false;
  }
  binding.contact = contact;
  binding.received_contact = received;
  stored.push_registration_mode = push_mode;
  stored.reg_call_id = call_id;
  stored.reg_from_tag = from_tag;
  binding.account = stored;
  binding.expires_at = steady;
  if (!proven) {
    storage::Statement u(db.get(),
                         "UPDATE SipRegistrationBindings SET CredentialProof=?1 WHERE ProfileId=?2 AND "
                         "CredentialProof=?6 AND Contact=?3 AND BootId=?4 AND SteadyExpiresNs=?5");
    if (!u.ok()) {
      error = "Unable to prepare previous binding credential protection.";
      return false;
    }
    u.bind(1, proof).bind(2, int64_t{account.profile_id}).bind(3, contact).bind(4, current_boot).bind(5, steady);
    u.bind(6, stored_proof);
    if (u.step() != SQLITE_DONE || sqlite3_changes(db.get()) != 1) {
      error = "Previous binding changed while protecting its credentials.";
      return false;
    }
  }
  return true;
}

}  // namespace quillon::engine
