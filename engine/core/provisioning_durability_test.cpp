// A provisioning apply killed at random moments: each account is stored
// with its settings or not at all, and every apply that was confirmed is
// there afterwards.

#include <fstream>
#include <random>

#include "engine/core/engine_test_util.h"
#include "engine/core/killed_child_test_util.h"

namespace quillon::engine::testing {
namespace {

// Runs a child process that applies accounts without end, kills it, and checks the database it
// left, for twelve rounds on the same files. This environment variable links the two tests: the
// child takes its settings from it and skips when run by itself. The child notes a name in the
// journal only after its batch has committed, and the parent requires each noted name to be
// stored.
constexpr const char* kChildVariable = "QV_PROVISIONING_DURABILITY_CHILD";

// The steps of the host's apply, in its order.
bool apply(qv_engine* engine, const std::string& user) {
  if (qv_engine_begin_storage_batch(engine) != 0) return false;
  const int64_t profile = qv_engine_save_provisioned_account(engine, user.c_str(), user.c_str(), "secret",
                                                             "pbx.example", "", "", "UDP", 5060);
  const bool ok = profile > 0 && qv_engine_apply_portal_settings(engine, profile, R"({"srtp":"Enabled"})") == 0 &&
                  qv_engine_save_provisioning_policy(engine, ("OP" + user).c_str()) == 0;
  // A begun batch is ended on every path, with commit 0 after a failed step. The trailing ok keeps
  // a clean rollback from counting as success.
  return qv_engine_end_storage_batch(engine, ok ? 1 : 0) == 0 && ok;
}

TEST(ProvisioningDurabilityChild, RunsUntilKilled) {
  qv_engine engine;
  int fd = -1;
  if (!killed_child_setting(kChildVariable, engine.database_path, fd)) GTEST_SKIP() << "only run by ProvisioningDurability";
  // There is no exit condition; the loop ends by the kill or by a failed assertion.
  for (int i = 0;; ++i) {
    // Process id plus counter, such as u41x7, keeps names from different rounds apart, so the
    // parent can expect exactly one row for each.
    const std::string user = "u" + std::to_string(::getpid()) + "x" + std::to_string(i);
    ASSERT_TRUE(apply(&engine, user)) << engine.last_error;
    // A kill between the commit and this note leaves a stored but unnoted account, which the
    // parent's checks allow.
    note_line(fd, user);
  }
}

TEST(ProvisioningDurability, KilledAtRandomMomentsLeavesNoAccountWithoutItsSettings) {
  EngineFolder folder;
  folder.prepare(false);
  const std::string journal_path = (folder.root() / "journal").string();
  std::ofstream(journal_path).close();
  std::mt19937 random(std::random_device{}());
  for (int r = 0; r < 12; ++r) {
    SCOPED_TRACE("round " + std::to_string(r));
    run_and_kill_child(kChildVariable, folder.db(), journal_path, "ProvisioningDurabilityChild.RunsUntilKilled", random,
                       200, 1200);
    // A fatal assertion inside the helper returns only from the helper, so the test has to stop
    // itself.
    if (HasFatalFailure()) return;

    std::string error;
    ASSERT_TRUE(storage::open_app_database(folder.db(), error)) << error;  // as the next start opens it
    EXPECT_EQ(query(folder.db(), "PRAGMA integrity_check"), "ok;");
    EXPECT_EQ(query(folder.db(), "SELECT Username FROM SIPAccounts a WHERE NOT EXISTS(SELECT 1 FROM "
                                 "ProvisionedAccountSettings p WHERE p.ProfileId=a.ProfileId)"),
              "");
    // The operator code is the last account's, whole.
    const std::string last = query(folder.db(), "SELECT Username FROM SIPAccounts ORDER BY Id DESC LIMIT 1");
    if (!last.empty()) {
      // Query results end each row with ";", so last already carries it: "u41x7;" is compared with
      // "OPu41x7;".
      EXPECT_EQ(query(folder.db(), "SELECT operatorcode FROM Config"), "OP" + last);
    }
    std::ifstream in(journal_path);
    std::string user;
    while (std::getline(in, user)) {
      EXPECT_EQ(query(folder.db(), "SELECT count(*) FROM SIPAccounts WHERE Username='" + user + "'"), "1;") << user;
    }
  }
}

}  // namespace
}  // namespace quillon::engine::testing
