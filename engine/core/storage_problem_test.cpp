// A data folder that cannot be written: said once with its path and the
// reason, every write fails with its error and loses nothing stored, and
// once space is back the engine goes on without a restart.

#include <signal.h>
#include <sys/resource.h>

#include "engine/core/calls.h"
#include "engine/core/engine_test_util.h"

namespace quillon::engine::testing {
namespace {

std::string problem(qv_engine* engine) {
  char buffer[1024] = {};
  return qv_engine_copy_storage_problem(engine, buffer, sizeof buffer) > 1 ? buffer : "";
}

// Files of this process cannot grow past `bytes` (a full disk as far as
// SQLite can tell: its writes fail with SQLITE_FULL).
void limit_file_size(rlim_t bytes) {
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = bytes;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
}

TEST(StorageProblem, AFullDiskIsSaidOnceWritesFailWholeAndTheEngineGoesOnWhenSpaceReturns) {
  ::signal(SIGXFSZ, SIG_IGN);
  EngineFolder folder;
  folder.prepare(true);
  EnginePtr engine = folder.create();
  ASSERT_TRUE(engine);
  EXPECT_EQ(problem(engine.get()), "");
  ASSERT_GT(qv_engine_save_contact(engine.get(), 0, "Ann", "", "100"), 0);
  SessionCallContext line;
  line.account_id = 1;
  sip::Address ben;
  ben.display_name = "Ben";
  ben.uri.user = "ben";
  ben.uri.host = "127.0.0.1";
  // The call is under way before the disk fills.
  report_incoming_call(*engine, engine->first_worker, line, ben, "b", false, false, false);

  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  limit_file_size(4096);
  probe_storage(*engine, std::chrono::milliseconds(0));
  const std::string said = problem(engine.get());
  EXPECT_EQ(said, folder.db().substr(0, folder.db().rfind('/')) + ": File too large");
  EXPECT_LT(qv_engine_save_contact(engine.get(), 0, "Cat", "", "200"), 0);
  report_call_state(*engine, engine->first_worker, line, 6, 487, "b", "Call ended");
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);

  EXPECT_EQ(query(folder.db(), "PRAGMA integrity_check"), "ok;");
  EXPECT_EQ(query(folder.db(), "SELECT FirstName FROM PersonModels"), "Ann;");
  EXPECT_EQ(query(folder.db(), "SELECT count(*) FROM CallSummaries"), "0;");
  // Space is back: the next probe says so, the contact saves, and the next
  // call's row brings the one that failed.
  probe_storage(*engine, std::chrono::milliseconds(0));
  EXPECT_EQ(problem(engine.get()), "");
  EXPECT_GT(qv_engine_save_contact(engine.get(), 0, "Cat", "", "200"), 0);
  report_incoming_call(*engine, engine->first_worker, line, ben, "c", false, false, false);
  report_call_state(*engine, engine->first_worker, line, 6, 487, "c", "Call ended");
  EXPECT_EQ(query(folder.db(), "SELECT Name,Type FROM CallSummaries"), "Ben|2;Ben|2;");
  // The log's own file may be past the limit: only the return is sure to
  // be there (the failure also goes to standard error).
  EXPECT_NE(folder.log_text().find("Storage can be written again: " + folder.db()), std::string::npos);
}

}  // namespace
}  // namespace quillon::engine::testing
