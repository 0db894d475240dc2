#include "storage/secret_column.h"

#include <vector>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "platform/data_protection.h"
#include "storage/sqlite_db.h"
#include "storage/storage_helpers.h"

namespace quillon::storage {
namespace {

constexpr char kMark[] = "qvdp1:";
constexpr size_t kMarkSize = sizeof kMark - 1;
constexpr char kDescription[] = "Quillon stored password";

std::string base64_encode(const std::string& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

bool base64_decode(const std::string& text, std::string& bytes) {
  if (text.empty() || text.size() % 4 != 0) return false;
  std::string out(text.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return false;
  size_t size = static_cast<size_t>(n);
  if (text[text.size() - 1] == '=') --size;
  if (text[text.size() - 2] == '=') --size;
  out.resize(size);
  bytes.swap(out);
  return true;
}

void plain_secret_function(sqlite3_context* context, int, sqlite3_value** values) {
  const unsigned char* raw = sqlite3_value_text(values[0]);
  if (raw == nullptr) {
    sqlite3_result_null(context);
    return;
  }
  std::string plain = unprotect_secret(
      std::string(reinterpret_cast<const char*>(raw), static_cast<size_t>(sqlite3_value_bytes(values[0]))));
  sqlite3_result_text(context, plain.data(), static_cast<int>(plain.size()), SQLITE_TRANSIENT);
  OPENSSL_cleanse(plain.data(), plain.size());
}

// Protects the plain values of one column; false only on SQL failure.
bool protect_column(sqlite3* db, const std::string& table, const std::string& column, std::string& error) {
  if (!table_exists(db, table) || !has_column(db, table, column)) return true;
  std::vector<std::pair<int64_t, std::string>> rows;
  {
    Statement select(db, "SELECT rowid," + column + " FROM " + table + " WHERE length(" + column +
                             ")>0 AND substr(" + column + ",1,6)<>'qvdp1:'");
    if (!select.ok()) {
      error = db_error(db);
      return false;
    }
    int rc;
    while ((rc = select.step()) == SQLITE_ROW) rows.emplace_back(select.int64(0), select.text(1));
    if (rc != SQLITE_DONE) {
      error = db_error(db);
      return false;
    }
  }
  for (auto& [rowid, plain] : rows) {
    std::string stored;
    const bool protected_ok = protect_secret(plain, stored);
    OPENSSL_cleanse(plain.data(), plain.size());
    if (!protected_ok) return true;  // no key here: try again at the next open
    Statement update(db, "UPDATE " + table + " SET " + column + "=?1 WHERE rowid=?2");
    update.bind(1, stored).bind(2, rowid);
    if (update.step() != SQLITE_DONE) {
      error = db_error(db);
      return false;
    }
  }
  return true;
}

}  // namespace

bool is_protected_secret(const std::string& stored) { return stored.compare(0, kMarkSize, kMark) == 0; }

bool protect_secret(const std::string& plain, std::string& stored) {
  if (plain.empty()) {
    stored.clear();
    return true;
  }
  std::string blob;
  if (!platform::protect_data(plain, kDescription, "", blob)) return false;
  stored = kMark + base64_encode(blob);
  return true;
}

std::string unprotect_secret(const std::string& stored) {
  if (!is_protected_secret(stored)) return stored;
  std::string blob, plain;
  if (!base64_decode(stored.substr(kMarkSize), blob)) return "";
  if (!platform::unprotect_data(blob, kDescription, "", plain)) return "";
  return plain;
}

bool register_secret_functions(sqlite3* db) {
  // Direct-only: a view or trigger stored in the file cannot call it, so
  // only our own statements ever see a plain secret.
  return sqlite3_create_function(db, "quillon_plain_secret", 1, SQLITE_UTF8 | SQLITE_DIRECTONLY, nullptr,
                                 plain_secret_function, nullptr, nullptr) == SQLITE_OK;
}

bool protect_plain_password_columns(sqlite3* db, std::string& error) {
  if (!run_statement(db, "SAVEPOINT protect_passwords", error)) return false;
  if (protect_column(db, "SIPAccounts", "Password", error) &&
      protect_column(db, "Config", "provisioningpassword", error) &&
      protect_column(db, "XmppProfiles", "Password", error)) {
    return run_statement(db, "RELEASE protect_passwords", error);
  }
  sqlite3_exec(db, "ROLLBACK TO protect_passwords; RELEASE protect_passwords", nullptr, nullptr, nullptr);
  return false;
}

}  // namespace quillon::storage
