/*
 * Brings the engine up for the host in one pass: resolve the paths, import the earlier database,
 * create the engine, configure it and start it. A failure before creation prints a line and
 * returns with host.engine still unset. Once created, the engine is published in the host and
 * stays there even when the start fails, so its last error can be read.
 */
#include "engine/core/bootstrap.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/known_folders.h"
#include "storage/app_database.h"
#include "storage/legacy_import.h"

namespace quillon::engine {
namespace {

// The host travels through the C callback as an integer, so it must stay at its address for as
// long as the engine can raise events.
int wake_host(uintptr_t user) {
  auto* host = reinterpret_cast<BootstrapHost*>(user);
  return host->wake ? host->wake() : 0;
}

// Does not follow links, so a dangling link counts as present. An error, such as a folder that
// cannot be read, counts as absent.
bool exists_at(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found && !ec;
}

}  // namespace

std::string resolve_earlier_edition_database() {
  const std::string roaming = platform::roaming_app_data_folder();
  if (roaming.empty()) return {};
  // The second candidate belongs to a packaged install, which Linux lacks.
  const std::filesystem::path first = std::filesystem::path(roaming) / "Brevant" / "sqlite.db";
  return exists_at(first) ? first.string() : std::string();
}

void run_engine_bootstrap(BootstrapHost& host, const std::string* earlier_override,
                          const std::string* target_override) {
  auto print = [&host](const std::string& line) {
    if (host.print) {
      host.print(line);
    } else {
      std::fprintf(stderr, "%s\n", line.c_str());
    }
  };
  const std::string earlier = earlier_override ? *earlier_override : resolve_earlier_edition_database();
  const std::string target = target_override ? *target_override : storage::app_database_path();
  if (target.empty()) {
    print("[Quillon] could not resolve target DB path");
    return;
  }
  if (!earlier.empty()) {
    // The status starts at 4, which ends the bootstrap below, so an import that leaves the report
    // untouched counts as failed.
    qv_migration_report report{};
    report.size = sizeof report;
    report.version = 20;
    report.status = 4;
    storage::import_legacy_database(earlier.c_str(), target.c_str(), &report);
    // Ends the text whatever the import wrote, since %s below reads up to the zero.
    report.message[sizeof report.message - 1] = '\0';
    char line[512];
    std::snprintf(line, sizeof line, "[Quillon] migration status=%d sqlite=%d source_migrations=%d %s",
                  report.status, report.sqlite_code, report.source_migration_count, report.message);
    print(line);
    // 2 is a fresh import and 3 one done earlier. Otherwise no engine is created, so no empty
    // database takes the place of the data that failed to import.
    if (report.status != 2 && report.status != 3) return;
  } else {
    print("[Quillon] no Ostrel source DB; starting empty");
  }
  qv_engine_config config{16, QV_ENGINE_CONFIG_VERSION, target.c_str()};
  qv_engine* engine = qv_engine_create(&config);
  if (engine == nullptr) {
    print("[Quillon] qv_engine_create failed");
    return;
  }
  // Held until the function returns, start included. The device settings callback therefore runs
  // under this mutex and must not lock it again.
  std::lock_guard lock(host.engine_mutex);
  host.engine = engine;
  if (host.wallboard) {
    print("[Quillon] wallboard storage bridge started without a second SIP registration");
    return;
  }
  qv_engine_make_report_url_optional(engine);
  qv_engine_use_stored_accounts(engine);
  if (host.apply_saved_device_settings) host.apply_saved_device_settings(engine);
  qv_engine_set_event_callback(engine, wake_host, reinterpret_cast<uintptr_t>(&host));
  const int result = qv_engine_start(engine);
  if (result == 0) {
    print("[Quillon] Windows SIP and owned media started");
  } else {
    print("[Quillon] SIP start failed result=" + std::to_string(result));
  }
}

}  // namespace quillon::engine
