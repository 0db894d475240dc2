#pragma once

// Helpers for the storage tests: build fixture databases with plain SQL and
// read results back as text.

#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace quillon::storage::testing {

// Runs SQL on the file (created when missing); fails the test on error.
inline void run_sql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  sqlite3_busy_timeout(db, 30000);  // wait out another connection's short write
  char* message = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
  const std::string text = message != nullptr ? message : "";
  sqlite3_free(message);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << text << "\n" << sql;
}

// Rows joined by "\n", columns by "|", NULL as "NULL"; "ERROR: ..." on failure.
inline std::string query(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return "ERROR: open";
  }
  sqlite3_busy_timeout(db, 30000);
  sqlite3_stmt* stmt = nullptr;
  std::string out;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    out = std::string("ERROR: ") + sqlite3_errmsg(db);
  } else {
    bool first_row = true;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      if (!first_row) out += "\n";
      first_row = false;
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        if (i > 0) out += "|";
        const unsigned char* v = sqlite3_column_text(stmt, i);
        out += v == nullptr ? "NULL" : reinterpret_cast<const char*>(v);
      }
    }
    if (rc != SQLITE_DONE) out = std::string("ERROR: ") + sqlite3_errmsg(db);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return out;
}

// The whole database as the sqlite3 tool dumps it.
inline std::string dump(const std::string& path) {
  const std::string command = "sqlite3 '" + path + "' .dump";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "ERROR: popen";
  std::string out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// A private folder that also serves as LOCALAPPDATA/APPDATA, so the
// data-protection key and token files stay inside the test.
class StorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qv-storage-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    std::filesystem::create_directories(root_ + "/local");
    std::filesystem::create_directories(root_ + "/roaming");
    setenv("LOCALAPPDATA", (root_ + "/local").c_str(), 1);
    setenv("APPDATA", (root_ + "/roaming").c_str(), 1);
    db_ = root_ + "/local/quillon/quillon-v2.sqlite3";
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  std::string q(const std::string& sql) const { return query(db_, sql); }
  void exec(const std::string& sql) const { run_sql(db_, sql); }

  std::string root_;
  std::string db_;
};

}  // namespace quillon::storage::testing
