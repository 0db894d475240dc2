// One rules decision for a caller that is no contact, against a rule for
// unknown callers and 5,000 contact numbers: the cost, per ringing call, of
// each 250 ms call-handling poll (and of each new incoming INVITE).

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "engine/call_handling/settings_store.h"

namespace {

void BM_RejectsUnknownCaller(benchmark::State& state) {
  char pattern[] = "/tmp/qv-bench-rules-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    state.SkipWithError("no folder");
    return;
  }
  const std::string root = pattern;
  const std::string path = root + "/app.sqlite3";
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  std::string sql =
      "CREATE TABLE SIPAccounts (Id INTEGER PRIMARY KEY,ProfileId INTEGER NOT NULL DEFAULT 0,Config INTEGER NOT NULL "
      "DEFAULT 0);INSERT INTO SIPAccounts VALUES(1,5,0);"
      "CREATE TABLE CallHandlingSettings(AccountId INTEGER PRIMARY KEY,Settings TEXT NOT NULL);"
      "INSERT INTO CallHandlingSettings VALUES(1,'{\"rules\":[{\"days\":127,\"start\":0,\"end\":0,\"callers\":"
      "\"unknown\"}],\"overrides\":[\"dnd\"]}');"
      "CREATE TABLE PersonDetail(Id INTEGER PRIMARY KEY,Detail TEXT NOT NULL,DetailType INTEGER NOT NULL);"
      "BEGIN;";
  for (int i = 0; i < 5000; ++i) {
    sql += "INSERT INTO PersonDetail(Detail,DetailType) VALUES('+49 (30) 1234-" + std::to_string(10000 + i) + "',0);";
  }
  sql += "COMMIT;";
  sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  sqlite3_close(db);
  for (auto _ : state) {
    // As the hook and the poll do: a store of its own for each decision.
    const quillon::call_handling::Store store(path);
    benchmark::DoNotOptimize(store.rejects(1, "sip:+49 30 9999 0000@pbx.example.com"));
  }
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_RejectsUnknownCaller)->Unit(benchmark::kMicrosecond);

}  // namespace
