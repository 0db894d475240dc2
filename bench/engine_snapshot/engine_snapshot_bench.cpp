// The UI snapshot build on a large database: 2,000 contacts with three
// details each, 5,000 recents and 500 conversations, with and without the
// contact images (a 3 KiB picture on every contact). Invalidations from
// the SIP workers wait for the whole build, so it must stay short.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "engine/core/ui_snapshot.h"
#include "storage/app_database.h"

namespace {

// Runs a string of one or more statements, stopping at the first that fails. SQLite owns the
// message, so it is copied before it is freed and the copy is thrown.
void run(sqlite3* db, const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    const std::string text = message != nullptr ? message : "";
    sqlite3_free(message);
    throw std::runtime_error(text);
  }
}

// A filled database in a temporary folder named after the process id, so that concurrent runs do
// not share a file. The constructor builds it and the destructor removes the folder.
struct Database {
  Database() {
    folder = std::filesystem::temp_directory_path() / ("qv-snapshot-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // The final 1 replaces an inherited value, so code in this process that reads the variable is
    // pointed at the bench folder.
    setenv("LOCALAPPDATA", folder.c_str(), 1);
    path = (folder / "quillon-v2.sqlite3").string();
    std::string error;
    // Has to come before the inserts, which name tables that nothing here creates.
    if (!quillon::storage::open_app_database(path, error)) throw std::runtime_error(error);
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    // One transaction spares a disk sync per statement. The recursive queries count rows up from
    // 1, and the later inserts derive from those rows: contact 40 is a favourite, has the numbers
    // 2040 and +155540, and belongs to group-1. Every fourth call gets a second CallDetail row,
    // 6,250 in all. The pictures are random bytes, 6,144,000 over the 2,000 contacts.
    run(db,
        "BEGIN;"
        "INSERT INTO SIPAccounts(Id,ProfileId,AccountName,Username,Password,Domain,Transport,SipPort,AccountEnabled,"
        "Config,active) VALUES(1,7,'Office','1001','pw','pbx.example','UDP',5060,1,0,1);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<2000) "
        "INSERT INTO PersonModels(Id,FirstName,LastName,ContactIdentifier,Favorite,Image) "
        "SELECT i,'First'||i,'Last'||(i%97),lower(hex(randomblob(16))),i%10=0,randomblob(3072) FROM n;"
        "INSERT INTO PersonDetail(PersonModelId,DetailName,Detail,DetailType,PrimaryDetail) "
        "SELECT Id,2,2000+Id,0,1 FROM PersonModels;"
        "INSERT INTO PersonDetail(PersonModelId,DetailName,Detail,DetailType,PrimaryDetail) "
        "SELECT Id,3,'+1555'||Id,0,0 FROM PersonModels;"
        "INSERT INTO PersonDetail(PersonModelId,DetailName,Detail,DetailType,PrimaryDetail) "
        "SELECT Id,4,'user'||Id||'@example.org',1,0 FROM PersonModels;"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<20) "
        "INSERT INTO Groups(Name,GroupIdentifier) SELECT 'Group '||i,'group-'||i FROM n;"
        "INSERT INTO PersonGroup(GroupIdentifier,GroupPersonModelId) SELECT 'group-'||(Id%20+1),Id FROM PersonModels;"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<5000) "
        "INSERT INTO CallSummaries(Id,Name,Number,Date,Type,DurationSeconds,LineLabel,SipAccountId,SipProfileId) "
        "SELECT i,'First'||(i%2000+1),2000+i%2000,datetime(1700000000+i*60,'unixepoch'),i%3+1,i%300,"
        "'Office · 1001',1,7 FROM n;"
        "INSERT INTO CallDetail(CallSummaryId) SELECT Id FROM CallSummaries;"
        "INSERT INTO CallDetail(CallSummaryId) SELECT Id FROM CallSummaries WHERE Id%4=0;"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<500) "
        "INSERT INTO MessageSummaries(Name,Date,Text,newMsgCnt) "
        "SELECT 'sip:'||(2000+i)||'@pbx.example',datetime(1700000000+i*600,'unixepoch'),"
        "'the last message of conversation '||i,i%5 FROM n;"
        "COMMIT;");
    sqlite3_close(db);
  }
  ~Database() {
    // The error_code overload reports failure without throwing a filesystem error, which would end
    // the program if it left a destructor.
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }

  std::filesystem::path folder;
  std::string path;
};

void BM_UiSnapshotBuild(benchmark::State& state) {
  // Static, so the fill happens once, outside the timed loop, and serves both image settings as
  // well as the repeated calls the library makes to settle its iteration count.
  static Database database;
  const bool images = state.range(0) != 0;
  std::string text;
  std::string error;
  for (auto _ : state) {
    if (!quillon::engine::load_ui_snapshot(database.path, text, error, images)) {
      // Ends the run with the loader's message, so a failed build is not reported as a fast one.
      state.SkipWithError(error.c_str());
      return;
    }
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  // The size of one snapshot, shown beside the time so that the two settings can be compared by
  // weight as well.
  state.counters["bytes"] = static_cast<double>(text.size());
}
// Registers two runs, images:0 without the pictures and images:1 with them.
BENCHMARK(BM_UiSnapshotBuild)->ArgName("images")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
