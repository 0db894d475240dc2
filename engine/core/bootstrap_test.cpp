// The host's bootstrap through a fake channel record: a fresh install, an
// earlier edition imported now and then earlier, a corrupt one, the
// wallboard instance and a start that fails.

#include "engine/core/bootstrap.h"

#include <fstream>

#include "engine/core/engine_test_util.h"

namespace quillon::engine::testing {
namespace {

// Three history rows give the source_migrations=3 expected below. The one account is disabled, so
// an engine started on the imported data has a recognisable state and does not register.
constexpr char kEarlierEdition[] = R"sql(
  CREATE TABLE __EFMigrationsHistory (MigrationId TEXT NOT NULL PRIMARY KEY,ProductVersion TEXT NOT NULL);
  INSERT INTO __EFMigrationsHistory VALUES ('1','6.0'),('2','6.0'),('3','6.0');
  CREATE TABLE SIPAccounts (Id INTEGER PRIMARY KEY AUTOINCREMENT,ProfileId INTEGER NOT NULL DEFAULT 0,
    Username TEXT NOT NULL DEFAULT '',Password TEXT NOT NULL DEFAULT '',Authuser TEXT NOT NULL DEFAULT '',
    Domain TEXT NOT NULL DEFAULT '',Subdomain TEXT NOT NULL DEFAULT '',Proxy TEXT NOT NULL DEFAULT '',
    Transport TEXT NOT NULL DEFAULT 'TLS',SipInstance TEXT,RegCallId TEXT NOT NULL DEFAULT '',
    RegFromTag TEXT NOT NULL DEFAULT '',SipPort INTEGER NOT NULL DEFAULT 5061,LocalSipPort INTEGER NOT NULL DEFAULT 0,
    RegExpiry INTEGER NOT NULL DEFAULT 600,registerCseq INTEGER NOT NULL DEFAULT 1,
    AccountName TEXT NOT NULL DEFAULT '',AccountEnabled INTEGER NOT NULL DEFAULT 1,
    Config INTEGER NOT NULL DEFAULT 0,active INTEGER NOT NULL DEFAULT 0);
  INSERT INTO SIPAccounts(Username,Password,Domain,AccountEnabled) VALUES ('1001','legacy-secret','127.0.0.1',0);
  CREATE TABLE Config (Id INTEGER PRIMARY KEY AUTOINCREMENT,operatorcode TEXT NOT NULL DEFAULT '');
  CREATE TABLE Preferences (Id INTEGER PRIMARY KEY AUTOINCREMENT,siplog INTEGER NOT NULL DEFAULT 0,
    playRingtone INTEGER NOT NULL DEFAULT 1);
  PRAGMA user_version=7;
)sql";

// What one bootstrap left behind. The wake counter is shared because the wake callback stays with
// the host, and so with the engine, after run() has returned.
struct BootRun {
  std::vector<std::string> lines;
  qv_engine* engine = nullptr;
  int device_steps = 0;
  // -1 means that the device step never ran; 0 is a real engine state.
  int state_at_device_step = -1;
  std::shared_ptr<std::atomic<int>> wakes = std::make_shared<std::atomic<int>>(0);
};

class Bootstrap : public ::testing::Test {
 protected:
  // The engines go here, before the fixture's members are destroyed, because each holds the
  // address of its host for events and has its database inside folder_.
  void TearDown() override {
    for (auto& host : hosts_) {
      std::lock_guard lock(host->engine_mutex);
      qv_engine_destroy(host->engine);
      host->engine = nullptr;
    }
  }

  // Bootstraps with the resolved paths, not the overrides, so the path lookup is tested too. It
  // then waits for the first worker and stops the engine, so that the tests look at one that has
  // come to rest; the host is kept for TearDown.
  BootRun run(bool wallboard) {
    auto host = std::make_unique<BootstrapHost>();
    BootRun out;
    host->wallboard = wallboard;
    host->print = [&out](const std::string& line) { out.lines.push_back(line); };
    host->apply_saved_device_settings = [&out](qv_engine* e) {
      ++out.device_steps;
      out.state_at_device_step = qv_engine_state(e);
    };
    // The comma expression counts the wake and returns 0 to the engine.
    host->wake = [wakes = out.wakes] { return ++*wakes, 0; };
    run_engine_bootstrap(*host);
    {
      std::lock_guard lock(host->engine_mutex);
      out.engine = host->engine;
    }
    if (out.engine != nullptr) {
      eventually([&] { return out.engine->first_worker.finished.load(); });
      qv_engine_stop(out.engine);
    }
    // Both callbacks refer to the local `out`, while the host lives on in hosts_, so they are
    // removed before the function returns.
    host->print = nullptr;
    host->apply_saved_device_settings = nullptr;
    hosts_.push_back(std::move(host));
    return out;
  }

  std::string earlier() const { return (folder_.root() / "roaming" / "Brevant" / "sqlite.db").string(); }

  EngineFolder folder_;
  std::vector<std::unique_ptr<BootstrapHost>> hosts_;
};

TEST_F(Bootstrap, FreshInstallCreatesAndStarts) {
  BootRun r = run(false);
  EXPECT_EQ(r.lines, (std::vector<std::string>{"[Quillon] no Ostrel source DB; starting empty",
                                               "[Quillon] Windows SIP and owned media started"}));
  ASSERT_NE(r.engine, nullptr);
  EXPECT_EQ(r.engine->database_path, folder_.db());
  EXPECT_TRUE(r.engine->stored_accounts_mode);
  EXPECT_FALSE(r.engine->report_url_required);
  EXPECT_EQ(r.device_steps, 1);
  EXPECT_EQ(r.state_at_device_step, 0);  // devices before the start
  // The counter has been running since before the start, so the expected total of 1 covers the
  // whole run and not just this event.
  notify_engine_event(*r.engine);
  EXPECT_EQ(r.wakes->load(), 1);
}

// The first engine is stopped but not yet destroyed when the second bootstrap opens the same
// database. The second status line is matched by its start and end only, leaving the migration
// count open.
TEST_F(Bootstrap, EarlierEditionImportedNowThenEarlier) {
  std::filesystem::create_directories(std::filesystem::path(earlier()).parent_path());
  sql(earlier(), kEarlierEdition);
  BootRun first = run(false);
  EXPECT_EQ(first.lines,
            (std::vector<std::string>{
                "[Quillon] migration status=2 sqlite=0 source_migrations=3 Ostrel database imported successfully.",
                "[Quillon] Windows SIP and owned media started"}));
  ASSERT_NE(first.engine, nullptr);
  // Shows that the engine reads the imported row: the fixture's account has AccountEnabled 0.
  EXPECT_EQ(detail(first.engine), "SIP account disabled");  // the imported account
  BootRun second = run(false);
  ASSERT_EQ(second.lines.size(), 2u);
  EXPECT_TRUE(second.lines[0].starts_with("[Quillon] migration status=3 sqlite=0 source_migrations="))
      << second.lines[0];
  EXPECT_TRUE(second.lines[0].ends_with(" Ostrel database was already imported.")) << second.lines[0];
  EXPECT_NE(second.engine, nullptr);
}

TEST_F(Bootstrap, CorruptEarlierEditionGivesNoEngine) {
  std::filesystem::create_directories(std::filesystem::path(earlier()).parent_path());
  // The padding takes the file well past the 100 bytes of a SQLite header, so it is its content
  // that is refused and not its length.
  std::ofstream(earlier()) << "this is not a database at all, only some text padded out " << std::string(4096, 'x');
  BootRun r = run(false);
  ASSERT_EQ(r.lines.size(), 1u);
  EXPECT_TRUE(r.lines[0].starts_with("[Quillon] migration status=4 sqlite=")) << r.lines[0];
  EXPECT_EQ(r.engine, nullptr);
  EXPECT_EQ(r.device_steps, 0);
  // A failed import must leave no target database, otherwise the next start would find an empty
  // one in place of the user's data.
  EXPECT_FALSE(std::filesystem::exists(folder_.db()));
}

// State 0 and the missing event callback show that the bootstrap returned before configuring
// anything, although the engine exists for storage access.
TEST_F(Bootstrap, WallboardCreatesWithoutStarting) {
  BootRun r = run(true);
  EXPECT_EQ(r.lines, (std::vector<std::string>{
                         "[Quillon] no Ostrel source DB; starting empty",
                         "[Quillon] wallboard storage bridge started without a second SIP registration"}));
  ASSERT_NE(r.engine, nullptr);
  EXPECT_EQ(qv_engine_state(r.engine), 0);
  EXPECT_EQ(r.engine->event_callback, nullptr);
  EXPECT_EQ(r.device_steps, 0);
}

TEST_F(Bootstrap, FailedStartSaysSo) {
  // Opening a directory as a database fails, yet creating the engine still succeeds. The error
  // therefore appears at the start, and the host keeps the engine so that the reason can be read
  // from it.
  std::filesystem::create_directories(folder_.db());  // a folder where the database should be
  BootRun r = run(false);
  EXPECT_EQ(r.lines, (std::vector<std::string>{"[Quillon] no Ostrel source DB; starting empty",
                                               "[Quillon] SIP start failed result=-3"}));
  ASSERT_NE(r.engine, nullptr);
  EXPECT_EQ(engine_last_error(*r.engine), "Unable to load enabled SIP accounts.");
}

}  // namespace
}  // namespace quillon::engine::testing
