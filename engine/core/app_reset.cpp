// Back to a fresh install without destroying the engine: SIP stopped, every
// data table emptied in one transaction, defaults re-created, the messaging
// runtime renewed, and the log, recordings and ZRTP folders deleted.

#include "engine/core/app_reset.h"

#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include <sqlite3.h>

#include "engine/core/engine.h"
#include "storage/app_database.h"

namespace quillon::engine {
namespace {

// The mutex and the hook are function-local statics, built on first use, so code that installs a
// hook during its own static initialisation finds them ready whatever the link order.
std::mutex& hook_mutex() {
  static std::mutex m;
  return m;
}

std::function<void(qv_engine&)>& hook() {
  static std::function<void(qv_engine&)> h;
  return h;
}

// Table names cannot be bound as statement parameters, so they are quoted into the SQL. An
// embedded quote is doubled: a"b becomes "a""b".
std::string quote_identifier(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  return out + "\"";
}

// rfind(prefix, 0) == 0 matches at the start of the name only. The migration tables stay so that
// the emptied database still counts as migrated. Because sqlite_sequence stays too, AUTOINCREMENT
// ids go on from their old values after a reset.
bool kept_table(const std::string& name) {
  return name.rfind("sqlite_", 0) == 0 || name.rfind("__EF", 0) == 0 || name == "__QuillonMigration" ||
         name == "NativeIOSMigration" || name == "PortalUsageOutbox";
}

// Empties every data table in one immediate transaction; false with the
// failing step's text and nothing changed.
bool empty_tables(sqlite3* db, std::string& error) {
  char* message = nullptr;
  const auto run = [&](const std::string& sql) {
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return true;
    error = message != nullptr ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    message = nullptr;
    return false;
  };
  if (!run("PRAGMA foreign_keys=OFF; BEGIN IMMEDIATE")) return false;
  // The names are collected and the statement finalized before the first DELETE, so no read cursor
  // is open on sqlite_master while the tables change.
  std::vector<std::string> tables;
  sqlite3_stmt* stmt = nullptr;
  bool ok = sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type='table'", -1, &stmt, nullptr) ==
            SQLITE_OK;
  int rc = SQLITE_DONE;
  while (ok && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    const unsigned char* name = sqlite3_column_text(stmt, 0);
    if (name == nullptr) continue;
    const std::string table(reinterpret_cast<const char*>(name));
    if (!kept_table(table)) tables.push_back(table);
  }
  if (!ok || rc != SQLITE_DONE) {
    error = sqlite3_errmsg(db);
    ok = false;
  }
  sqlite3_finalize(stmt);
  for (size_t i = 0; ok && i < tables.size(); ++i) ok = run("DELETE FROM " + quote_identifier(tables[i]));
  // Inside the same transaction, so no other connection ever sees the database without its
  // preferences row.
  if (ok) ok = storage::ensure_preferences_row(db, error);
  if (ok) ok = run("COMMIT");
  // Its own result is ignored: `error` already holds the text of the step that failed.
  if (!ok) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  return ok;
}

// Tries three times without a pause, then gives up silently, so a folder that stays behind does
// not fail the reset. A missing folder is no error for remove_all and ends the loop at once.
void remove_folder(const std::filesystem::path& folder) {
  // A file held open elsewhere can make the first attempt fail.
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    if (!ec) return;
  }
}

}  // namespace

void set_reset_call_handling_memory(std::function<void(qv_engine&)> clear) {
  std::lock_guard lock(hook_mutex());
  hook() = std::move(clear);
}

}  // namespace quillon::engine

// Returns -1 when refused with nothing touched, and -2 when a later step failed, with the reason
// left as the engine's last error. After -2 the engine has already been told to stop and the
// tables may already be empty, since they are committed before the runtime is renewed.
extern "C" int qv_engine_reset_app(qv_engine* engine) {
  using namespace quillon::engine;
  // The stop below cannot join the calling worker, and wiping the accounts
  // under running sessions must not happen.
  if (engine == nullptr || engine->database_path.empty() || on_engine_worker_thread()) return -1;
  try {
    qv_engine_stop(engine);
    {
      // The hook is copied out and run without the hook mutex, so a hook that installs another one
      // does not deadlock.
      std::function<void(qv_engine&)> clear;
      {
        std::lock_guard lock(hook_mutex());
        clear = hook();
      }
      std::lock_guard lock(engine->call_handling_mutex);
      if (clear) clear(*engine);
      engine->call_handling_database.close();
    }
    {
      std::lock_guard lock(engine->poll_database_mutex);
      engine->poll_database.close();
    }
    // Held to the end of the try block, across the wipe and the renewal, so whoever takes this
    // mutex meets neither the old runtime on emptied tables nor the gap between the two.
    std::lock_guard messaging(engine->messaging_mutex);
    engine->simple_runtime.reset();

    std::string error;
    sqlite3* db = nullptr;
    // Without SQLITE_OPEN_CREATE a missing database is an error here, not a new empty file.
    if (sqlite3_open_v2(engine->database_path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
      sqlite3_close(db);
      set_engine_last_error(*engine, "Unable to open account storage for reset.");
      return -2;
    }
    sqlite3_busy_timeout(db, 3000);
    const bool emptied = empty_tables(db, error);
    sqlite3_close(db);
    if (!emptied || !quillon::storage::open_app_database(engine->database_path, error)) {
      set_engine_last_error(*engine, error.empty() ? "Unable to reset account storage." : error);
      return -2;
    }
    try {
      // Without a factory the engine is left with no runtime. The log callback keeps the raw
      // engine pointer, so the runtime must not outlive the engine.
      if (auto factory = simple_runtime_factory()) {
        RuntimeLog log = [engine](const std::string& line) { engine->app_log.write("APP", line); };
        engine->simple_runtime = factory(engine->database_path, log);
      }
    } catch (const std::exception& e) {
      set_engine_last_error(*engine, e.what());
      return -2;
    }

    // The first worker is part of the engine and survives the reset, so its account state is
    // cleared by hand. A binding_loaded left set would make load_worker_binding skip the store,
    // and an unregistration left at 2 would make confirm_stopped_binding report success for a new
    // account.
    SipWorker& first = engine->first_worker;
    first.account_copy.reset();
    first.binding.clear();
    first.binding_loaded = false;
    first.keeps_bindings = false;
    first.needs_own_registration = false;
    first.unregistration = 0;

    engine->app_log.enabled.store(false);
    engine->app_log.remove_folder();
    const std::filesystem::path folder = std::filesystem::path(engine->database_path).parent_path();
    remove_folder(folder / "recordings");
    // The retained ZRTP secrets and trust marks belong to the deleted accounts.
    remove_folder(folder / "zrtp");

    invalidate_ui_snapshot(*engine);
    record_engine_registration(*engine, 0, 0, "Not configured", 0);
  } catch (const std::exception& e) {
    set_engine_last_error(*engine, e.what());
    return -2;
  } catch (...) {
    set_engine_last_error(*engine, "Unable to reset account storage.");
    return -2;
  }
  // Reached on success only, and after the messaging lock is released, so a host callback can use
  // messaging again.
  notify_engine_event(*engine);
  return 0;
}
