#include "storage/legacy_import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <random>
#include <thread>

#include "platform/safe_file.h"
#include "storage/sqlite_db.h"

namespace quillon::storage {
namespace {

namespace fs = std::filesystem;

constexpr int kSerialized = SQLITE_OPEN_FULLMUTEX;

std::string parent_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

uint64_t file_size_or_zero(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

void report_failure(qv_migration_report* report, int32_t code, const std::string& message) {
  if (report == nullptr) return;
  report->status = 4;
  report->sqlite_code = code;
  const size_t n = message.size() < sizeof report->message - 1 ? message.size() : sizeof report->message - 1;
  std::memcpy(report->message, message.data(), n);
  report->message[n] = '\0';
}

void set_message(qv_migration_report* report, const std::string& message) {
  if (report == nullptr) return;
  const int32_t status = report->status;
  const int32_t code = report->sqlite_code;
  report_failure(report, code, message);
  report->status = status;
}

bool exec_statement(sqlite3* db, const std::string& sql, std::string& error) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return true;
  error = message != nullptr ? std::string(message) : db_error(db);
  sqlite3_free(message);
  return false;
}

bool query_single_int(sqlite3* db, const std::string& sql, int32_t& value, std::string& error) {
  Statement statement(db, sql);
  if (!statement.ok() || statement.step() != SQLITE_ROW) {
    error = db_error(db);
    return false;
  }
  value = static_cast<int32_t>(statement.int64(0));
  return true;
}

bool copy_new_file(const std::string& from, const std::string& to) {
  std::error_code ec;
  if (!fs::copy_file(from, to, fs::copy_options::none, ec) || ec) return false;
  return chmod(to.c_str(), 0600) == 0;
}

void remove_recovery_folder(const std::string& folder) {
  if (folder.empty()) return;
  std::error_code ec;
  for (int attempt = 0; attempt < 10; ++attempt) {
    fs::remove_all(folder, ec);
    if (!fs::exists(folder, ec)) return;
  }
}

void unlock_database_file(sqlite3_file* file) {
  if (file != nullptr && file->pMethods != nullptr) file->pMethods->xUnlock(file, SQLITE_LOCK_NONE);
}

}  // namespace

bool quick_check(sqlite3* db, std::string& error) {
  Statement check(db, "PRAGMA quick_check");
  if (!check.ok()) {
    error = db_error(db);
    return false;
  }
  const int rc = check.step();
  if (rc != SQLITE_ROW) {
    error = db_error(db);
    return false;
  }
  const std::string first = check.text(0);
  if (first != "ok" || check.step() != SQLITE_DONE) {
    error = first.empty() ? db_error(db) : first;
    return false;
  }
  return true;
}

bool legacy_import_done(const std::string& path) {
  std::string error;
  Db db = open_db(path, SQLITE_OPEN_READONLY | kSerialized, 3000, "", error);
  if (!db) return false;
  int32_t count = 0;
  return query_single_int(db.get(),
                          "SELECT COUNT(*) FROM __QuillonMigration WHERE Id=1 AND TargetSchemaVersion=1 AND "
                          "Status='complete'",
                          count, error) &&
         count == 1 && quick_check(db.get(), error);
}

bool copy_legacy_database(sqlite3* source, const std::string& source_path, const std::string& target_path,
                          std::string& recovery_folder, std::string& error) {
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(source, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || file == nullptr ||
      file->pMethods == nullptr || file->pMethods->xLock(file, SQLITE_LOCK_SHARED) != SQLITE_OK) {
    error = "Unable to lock the Ostrel database for recovery.";
    return false;
  }
  struct Unlock {
    sqlite3_file* file;
    ~Unlock() { unlock_database_file(file); }
  } unlock{file};
  int reserved = 0;
  if (file->pMethods->xCheckReservedLock(file, &reserved) != SQLITE_OK || reserved != 0) {
    error = "The Ostrel database is still being written; retry after it closes.";
    return false;
  }
  const std::string parent = parent_of(target_path);
  if (!platform::make_folders(parent, 0700, error)) return false;
  std::random_device random;
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  const std::string folder = parent + "/ostrel-recovery-" +
                             std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()) + "-" +
                             std::to_string(random());
  // A new private folder: nobody else may read the copy or swap its files.
  if (mkdir(folder.c_str(), 0700) != 0) {
    error = "Unable to create the private Ostrel recovery directory.";
    return false;
  }
  recovery_folder = folder;
  if (!copy_new_file(source_path, folder + "/sqlite.db") ||
      !copy_new_file(source_path + "-journal", folder + "/sqlite.db-journal")) {
    error = "Unable to copy the Ostrel database and recovery journal.";
    return false;
  }
  return true;
}

int32_t import_legacy_database(const char* source_path, const char* target_path, qv_migration_report* report) {
  if (report != nullptr) {
    std::memset(report, 0, sizeof *report);
    report->size = sizeof *report;
    report->version = 20;
    report->status = 4;
  }
  if (source_path == nullptr || target_path == nullptr || *source_path == '\0' || *target_path == '\0') {
    report_failure(report, 0, "Source and target database paths are required.");
    return -2;
  }
  const std::string source = source_path;
  const std::string target = target_path;
  struct stat source_stat {};
  if (stat(source.c_str(), &source_stat) != 0) {
    if (report != nullptr) report->status = 1;
    set_message(report, "No Ostrel database was found; this is a fresh install.");
    return 1;
  }
  struct stat target_stat {};
  const bool target_exists = stat(target.c_str(), &target_stat) == 0;
  if (target_exists && target_stat.st_dev == source_stat.st_dev && target_stat.st_ino == source_stat.st_ino) {
    report_failure(report, 0, "Source and target database paths must differ.");
    return -2;
  }
  if (report != nullptr) report->source_bytes = static_cast<uint64_t>(source_stat.st_size);
  if (target_exists) {
    if (report != nullptr) {
      report->status = 3;
      report->target_bytes = file_size_or_zero(target);
    }
    if (legacy_import_done(target)) {
      set_message(report, "Ostrel database was already imported.");
    } else {
      // The application database came first; it is kept as it is and the
      // program starts with it rather than refusing every start.
      set_message(report, "A target database exists but is not a completed migration; it was preserved.");
    }
    return 3;
  }

  std::string error;
  std::string recovery_folder;
  struct Cleanup {
    std::string* folder;
    ~Cleanup() { remove_recovery_folder(*folder); }
  } cleanup{&recovery_folder};

  Db src = open_db(source, SQLITE_OPEN_READONLY | kSerialized, 0, "Unable to open source database.", error);
  if (!src) {
    report_failure(report, SQLITE_CANTOPEN, error);
    return -1;
  }
  if (!quick_check(src.get(), error)) {
    const int code = sqlite3_extended_errcode(src.get());
    if (code != SQLITE_READONLY_ROLLBACK) {
      report_failure(report, code, error);
      return -1;
    }
    // A crashed earlier edition left a hot journal: roll it back in a
    // private copy, never in the earlier edition's own files.
    if (!copy_legacy_database(src.get(), source, target, recovery_folder, error)) {
      report_failure(report, SQLITE_READONLY_ROLLBACK, error);
      return -1;
    }
    src.reset();
    src = open_db(recovery_folder + "/sqlite.db", SQLITE_OPEN_READWRITE | kSerialized, 0, "", error);
    if (!src) {
      report_failure(report, SQLITE_CANTOPEN, "Unable to open the private Ostrel recovery copy.");
      return -1;
    }
    if (!quick_check(src.get(), error)) {
      report_failure(report, sqlite3_extended_errcode(src.get()), error);
      return -1;
    }
  }
  int32_t tables = 0;
  if (!query_single_int(src.get(),
                        "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name IN "
                        "('__EFMigrationsHistory','SIPAccounts','Config','Preferences')",
                        tables, error)) {
    report_failure(report, sqlite3_errcode(src.get()), error);
    return -1;
  }
  if (tables != 4) {
    report_failure(report, 0, "Source is not a Quillon Ostrel database.");
    return -1;
  }
  int32_t user_version = 0;
  int32_t migrations = 0;
  if (!query_single_int(src.get(), "PRAGMA user_version", user_version, error) ||
      !query_single_int(src.get(), "SELECT COUNT(*) FROM __EFMigrationsHistory", migrations, error)) {
    report_failure(report, sqlite3_errcode(src.get()), error);
    return -1;
  }
  if (report != nullptr) {
    report->source_user_version = user_version;
    report->source_migration_count = migrations;
  }
  if (!platform::make_folders(parent_of(target), 0700, error)) {
    report_failure(report, 0, error);
    return -1;
  }
  const std::string temp = target + ".migrating";
  unlink(temp.c_str());
  Db dst = open_db(temp, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | kSerialized, 0, "Unable to create target database.",
                   error);
  const auto fail_target = [&](const std::string& message) {
    report_failure(report, dst ? sqlite3_errcode(dst.get()) : SQLITE_CANTOPEN, message);
    dst.reset();
    unlink(temp.c_str());
    return -1;
  };
  if (!dst) return fail_target(error);
  {
    sqlite3_backup* backup = sqlite3_backup_init(dst.get(), "main", src.get(), "main");
    if (backup == nullptr) return fail_target(db_error(dst.get()));
    int rc;
    int busy = 0;
    bool timed_out = false;
    while (true) {
      rc = sqlite3_backup_step(backup, 128);
      if (rc == SQLITE_DONE) break;
      if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
        if (++busy > 500) {
          timed_out = true;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      if (rc != SQLITE_OK) break;
      busy = 0;
    }
    const int finished = sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) {
      return fail_target(timed_out ? "Timed out waiting for the Ostrel database snapshot." : db_error(dst.get()));
    }
    if (finished != SQLITE_OK) return fail_target(db_error(dst.get()));
  }
  if (!exec_statement(dst.get(), "PRAGMA journal_mode=DELETE", error) ||
      !exec_statement(dst.get(), "BEGIN IMMEDIATE", error)) {
    return fail_target(error);
  }
  {
    bool ok = exec_statement(dst.get(),
                             "CREATE TABLE IF NOT EXISTS __QuillonMigration (Id INTEGER NOT NULL PRIMARY KEY CHECK "
                             "(Id=1),TargetSchemaVersion INTEGER NOT NULL,SourceUserVersion INTEGER NOT "
                             "NULL,SourceMigrationCount INTEGER NOT NULL,MigratedAtUnix INTEGER NOT NULL,Status TEXT "
                             "NOT NULL)",
                             error);
    if (ok) {
      Statement marker(dst.get(),
                       "INSERT OR REPLACE INTO __QuillonMigration "
                       "(Id,TargetSchemaVersion,SourceUserVersion,SourceMigrationCount,MigratedAtUnix,Status) VALUES "
                       "(1,?,?,?,?, 'complete')");
      marker.bind(1, int64_t{1}).bind(2, int64_t{user_version}).bind(3, int64_t{migrations});
      marker.bind(4, static_cast<int64_t>(std::time(nullptr)));
      ok = marker.step() == SQLITE_DONE;
      if (!ok) error = db_error(dst.get());
    }
    ok = ok && exec_statement(dst.get(), "COMMIT", error);
    if (!ok) {
      const std::string message = error;
      const int code = sqlite3_errcode(dst.get());
      sqlite3_exec(dst.get(), "ROLLBACK", nullptr, nullptr, nullptr);
      report_failure(report, code, message);
      dst.reset();
      unlink(temp.c_str());
      return -1;
    }
  }
  if (!quick_check(dst.get(), error)) return fail_target(error);
  dst.reset();
  src.reset();
  if (rename(temp.c_str(), target.c_str()) != 0) {
    const std::string message = std::strerror(errno);
    unlink(temp.c_str());
    report_failure(report, 0, message);
    return -1;
  }
  struct stat placed {};
  if (stat(target.c_str(), &placed) == 0) chmod(target.c_str(), (placed.st_mode & 07777) | S_IWUSR);
  if (report != nullptr) {
    report->status = 2;
    report->sqlite_code = 0;
    report->target_bytes = file_size_or_zero(target);
  }
  set_message(report, "Ostrel database imported successfully.");
  return 2;
}

}  // namespace quillon::storage
