#pragma once

// Shared by the engine's tests: a database folder of the test's own with
// LOCALAPPDATA and APPDATA pointing into it, stored accounts, and an engine
// created on it.

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "engine/core/engine.h"
#include "storage/account_store.h"
#include "storage/app_database.h"
#include "tests/peers/peer_process.h"

namespace quillon::engine::testing {

inline void sql(const std::string& path, const std::string& text) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* message = nullptr;
  const int rc = sqlite3_exec(db, text.c_str(), nullptr, nullptr, &message);
  const std::string error = message != nullptr ? message : "";
  sqlite3_free(message);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << error << "\n" << text;
}

// The rows of `text`, columns joined by "|", each row ended by ";" (NULL
// as "NULL"); read with the usual 3000 ms busy timeout.
inline std::string query(const std::string& path, const std::string& text) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_busy_timeout(db, 3000);
  sqlite3_stmt* stmt = nullptr;
  std::string out;
  if (sqlite3_prepare_v2(db, text.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        const unsigned char* t = sqlite3_column_text(stmt, i);
        out += (i != 0 ? "|" : "") + std::string(t != nullptr ? reinterpret_cast<const char*>(t) : "NULL");
      }
      out += ";";
    }
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return out;
}

struct EngineDeleter {
  void operator()(qv_engine* e) const { qv_engine_destroy(e); }
};
using EnginePtr = std::unique_ptr<qv_engine, EngineDeleter>;

class EngineFolder {
 public:
  EngineFolder() {
    ::setenv("LOCALAPPDATA", (dir_.path() / "local").c_str(), 1);
    ::setenv("APPDATA", (dir_.path() / "roaming").c_str(), 1);
    std::filesystem::create_directories(dir_.path() / "local" / "quillon");
    std::filesystem::create_directories(dir_.path() / "roaming");
    db_ = (dir_.path() / "local" / "quillon" / "quillon-v2.sqlite3").string();
  }

  const std::string& db() const { return db_; }
  const std::filesystem::path& root() const { return dir_.path(); }
  std::string log_path() const { return (std::filesystem::path(db_).parent_path() / "logs" / "sip.log").string(); }

  // Creates and upgrades the database, with the SIP log switched on or off.
  void prepare(bool siplog) {
    std::string error;
    ASSERT_TRUE(storage::open_app_database(db_, error)) << error;
    sql(db_, std::string("UPDATE Preferences SET siplog=") + (siplog ? "1" : "0"));
  }

  int64_t add_account(const std::string& user, const std::string& password, int port, const std::string& transport,
                      bool enabled = true) {
    storage::SipAccountUpdate u;
    u.account_name = user;
    u.username = user;
    u.password = password;
    u.domain = "127.0.0.1";
    u.transport = transport;
    u.port = port;
    u.enabled = enabled;
    u.enabled_given = true;
    std::string error;
    const int64_t id = storage::save_sip_account(db_, u, error);
    EXPECT_GT(id, 0) << error;
    return id;
  }

  EnginePtr create() const {
    qv_engine_config config{16, QV_ENGINE_CONFIG_VERSION, db_.c_str()};
    return EnginePtr(qv_engine_create(&config));
  }

  std::string log_text() const { return quillon::testing::read_text(log_path()); }

 private:
  quillon::testing::TempDir dir_{"quillon-engine"};
  std::string db_;
};

// Polls `done` every 5 ms until it holds or `limit` passes.
inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A reply the engine allocated, freed; "<null>" stands for no reply.
inline std::string take(char* reply) {
  std::string out = reply != nullptr ? reply : "<null>";
  std::free(reply);
  return out;
}

inline std::string detail(qv_engine* engine) {
  char buffer[512];
  qv_engine_copy_registration_detail(engine, buffer, sizeof buffer);
  return buffer;
}

inline std::string snapshot(qv_engine* engine) {
  char* text = qv_engine_account_registration_status(engine);
  std::string out = text != nullptr ? text : "";
  std::free(text);
  return out;
}

}  // namespace quillon::engine::testing
