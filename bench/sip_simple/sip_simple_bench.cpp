// The messaging commands the UI polls, on a large store: 2,000 contacts
// and 100,000 messages over 500 peers. Each holds db_mutex on the UI
// thread for its whole run, so every one must stay well under 100 ms.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "sip/simple/simple_store.h"
#include "storage/app_database.h"

namespace {

// Runs a batch of one or more statements. sqlite3_exec stops at the first that fails, so an error
// inside a BEGIN…COMMIT batch throws before COMMIT is reached.
void run(sqlite3* db, const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    // The text belongs to SQLite and must go back through sqlite3_free, so it is copied before the
    // throw.
    const std::string text = message != nullptr ? message : "";
    sqlite3_free(message);
    throw std::runtime_error(text);
  }
}

struct Store {
  Store() {
    // The process id keeps two runs at the same time out of each other's folder.
    folder = std::filesystem::temp_directory_path() / ("qv-simple-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    setenv("LOCALAPPDATA", folder.c_str(), 1);
    const std::string path = folder + "/quillon-v2.sqlite3";
    std::string error;
    if (!quillon::storage::open_app_database(path, error)) throw std::runtime_error(error);
    // The messaging columns first, then the rows in one transaction.
    { quillon::sip::SimpleStore schema(path, [](const std::string&) {}); }
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    // Row numbers decide everything, so each run gets the same spread. Contact i has the number
    // 2000+i, and messages go to peers 2000 to 2499 by i%500, so peer 2000 alone matches no
    // contact. Messages from 99000 on are unread: 1,001 rows, of which the 334 with i divisible by
    // 3 are outgoing.
    run(db,
        "BEGIN;"
        "INSERT INTO SIPAccounts(Id,ProfileId,Username,Password,Domain,Transport,SipPort,AccountEnabled,Config,active)"
        " VALUES(1,7,'1001','pw','pbx.example','UDP',5060,1,0,1);"
        "INSERT INTO Config(initialised,imPresenceEnabled,busylampEnabled) VALUES(1,1,1);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<2000) "
        "INSERT INTO PersonModels(Id,FirstName,LastName,ContactIdentifier,Favorite,BusyLamp,PresenceEnabled) "
        "SELECT i,'First'||i,'Last',hex(randomblob(16)),i%10=0,i%10=0,i%50=1 FROM n;"
        "INSERT INTO PersonDetail(PersonModelId,Detail,DetailType,PrimaryDetail) SELECT Id,2000+Id,0,1 FROM "
        "PersonModels;"
        "INSERT INTO PersonDetail(PersonModelId,Detail,DetailType,PrimaryDetail) SELECT Id,'+1555'||Id,0,0 FROM "
        "PersonModels;"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<100000) "
        "INSERT INTO SipMessages(ProfileId,Uri,Body,Outgoing,Status,Read) SELECT 7,CASE i%2 WHEN 0 THEN "
        "'sip:'||(2000+i%500)||'@pbx.example' ELSE 'sip:'||(2000+i%500)||'@PBX.example:5060' END,"
        "'message text number '||i,i%3=0,200,i<99000 FROM n;"
        "COMMIT;");
    sqlite3_close(db);
    store = std::make_unique<quillon::sip::SimpleStore>(path, [](const std::string&) {});
    // The watches of the contacts exist, as they do after the first poll.
    std::string reply;
    store->command(reply, R"({"op":"snapshot"})", {}, true);
  }
  // Members outlive the destructor's body, so the store is dropped by hand before its database is
  // deleted.
  ~Store() {
    store.reset();
    std::filesystem::remove_all(folder);
  }
  std::string folder;
  std::unique_ptr<quillon::sip::SimpleStore> store;
};

// Built on the first call and shared by the benchmarks, so what one command changes in the
// database stays for the next.
Store& shared() {
  static Store store;
  return store;
}

void command(benchmark::State& state, const char* request) {
  // Fetched ahead of the timed loop, which keeps filling the store out of the first benchmark's
  // figures.
  Store& s = shared();
  std::string reply;
  for (auto _ : state) {
    s.store->command(reply, request, {}, true);
    benchmark::DoNotOptimize(reply);
  }
  // Checked once on the last reply, after timing has ended.
  if (reply.find("\"error\"") != std::string::npos) state.SkipWithError(reply.c_str());
  state.counters["reply_bytes"] = static_cast<double>(reply.size());
}

void BM_Snapshot(benchmark::State& state) { command(state, R"({"op":"snapshot"})"); }
void BM_Messages(benchmark::State& state) { command(state, R"({"op":"messages","uri":"2123"})"); }
void BM_Attention(benchmark::State& state) { command(state, R"({"op":"attention"})"); }

BENCHMARK(BM_Snapshot)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Messages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Attention)->Unit(benchmark::kMillisecond);

}  // namespace
