// Calls the program did not live to end: each call that was set up gets
// its one history row, at the next start if not at its end.

#include <fstream>
#include <map>
#include <random>
#include <set>

#include "engine/core/calls.h"
#include "engine/core/engine_test_util.h"
#include "engine/core/killed_child_test_util.h"

namespace quillon::engine::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kChildVariable = "QV_CALL_JOURNAL_CHILD";

// The display name and the user part are what report_incoming_call turns into the row's Name and
// Number, so caller("Ann", "ann") shows up in a row as "Ann|ann".
sip::Address caller(const std::string& name, const std::string& user) {
  sip::Address a;
  a.display_name = name;
  a.uri.user = user;
  a.uri.host = "127.0.0.1";
  return a;
}

// These values come back in the expected rows as "|11|3|Work|", so a change here has to be made in
// those strings too.
SessionCallContext work_line() {
  SessionCallContext session;
  session.account_id = 11;
  session.profile_id = 3;
  session.line_label = "Work";
  return session;
}

// Plays an outgoing call. The target has to be queued before the state report, because
// report_call_state takes the front of pending_dial_targets when it first sees a call with no
// remote. The lock ends with the inner block, since the report takes calls_mutex itself.
void dial(qv_engine& engine, const std::string& target, const std::string& call_id) {
  {
    std::lock_guard lock(engine.calls_mutex);
    engine.first_worker.pending_dial_targets.push_back(target);
  }
  report_call_state(engine, engine.first_worker, work_line(), 2, 180, call_id, "Ringing");
}

void state(qv_engine& engine, int s, int code, const std::string& call_id, const std::string& text) {
  report_call_state(engine, engine.first_worker, work_line(), s, code, call_id, text);
}

const char* const kRows = "SELECT Name,Number,Type,SipAccountId,SipProfileId,LineLabel,DurationSeconds,EndReason "
                          "FROM CallSummaries ORDER BY Name";

TEST(CallJournal, CallsLeftUpAreWrittenAtTheNextStartOnce) {
  EngineFolder folder;
  folder.prepare(false);
  {
    qv_engine engine;
    engine.database_path = folder.db();
    report_incoming_call(engine, engine.first_worker, work_line(), caller("Ann", "ann"), "a", false, false, false);
    state(engine, 3, 200, "a", "Call active");
    // The call is already active here, so this second state 3 only adds the recording path
    // "/r/a.wav" and leaves the time of answer alone.
    state(engine, 3, 0, "a", "Recording started: /r/a.wav");
    report_incoming_call(engine, engine.first_worker, work_line(), caller("Ben", "ben"), "b", false, false, false);
    dial(engine, "sip:cat@127.0.0.1", "c");
    dial(engine, "sip:dan@127.0.0.1", "d");
    state(engine, 3, 200, "d", "Call active");
    // Only this call ends in the normal way, so only its row is written during the run.
    state(engine, 6, 200, "d", "Call ended");
    // The program goes without ending a, b or c; a was last seen 25 s in.
    sql(folder.db(), "UPDATE LiveCalls SET ConnectedAt=LastSeen-25 WHERE CallId='a'");
  }
  // A dialed call has its target as both Name and Number. The duration is 0 because the call ended
  // within its first second.
  EXPECT_EQ(query(folder.db(), kRows), "sip:dan@127.0.0.1|sip:dan@127.0.0.1|0|11|3|Work|0|;");
  EXPECT_EQ(query(folder.db(), "SELECT CallId FROM LiveCalls ORDER BY CallId"), "a;b;c;");

  // The second start runs on an already emptied journal and must not add any rows.
  for (int start = 0; start < 2; ++start) {
    qv_engine engine;
    engine.database_path = folder.db();
    close_journaled_calls(engine);
  }
  // Type is 0 for an outgoing call, 1 for an answered incoming one and 2 for an unanswered one.
  // Ann's 25 is LastSeen minus ConnectedAt as set above; Ben and cat were never active, so their
  // duration is NULL and not 0.
  EXPECT_EQ(query(folder.db(), kRows),
            "Ann|ann|1|11|3|Work|25|;"
            "Ben|ben|2|11|3|Work|NULL|;"
            "sip:cat@127.0.0.1|sip:cat@127.0.0.1|0|11|3|Work|NULL|;"
            "sip:dan@127.0.0.1|sip:dan@127.0.0.1|0|11|3|Work|0|;");
  EXPECT_EQ(query(folder.db(), "SELECT count(*) FROM LiveCalls"), "0;");
  // The recording was stored before Ann had a history row, so this checks that the row written at
  // the next start is joined to it.
  EXPECT_EQ(query(folder.db(), "SELECT s.Name FROM CallRecordings r JOIN CallSummaries s ON s.Id=r.CallSummaryId"),
            "Ann;");
}

TEST(CallJournal, ARowThatCannotBeWrittenIsWrittenWithTheNextThatCan) {
  EngineFolder folder;
  folder.prepare(false);
  qv_engine engine;
  engine.database_path = folder.db();
  report_incoming_call(engine, engine.first_worker, work_line(), caller("Ann", "ann"), "a", false, false, false);
  // The row fails inside its transaction: the journal keeps the call.
  sql(folder.db(), "CREATE TRIGGER refuse BEFORE INSERT ON CallSummaries BEGIN SELECT RAISE(ABORT,'full'); END");
  state(engine, 6, 487, "a", "Call ended");
  EXPECT_EQ(query(folder.db(), "SELECT count(*) FROM CallSummaries"), "0;");
  EXPECT_EQ(query(folder.db(), "SELECT CallId FROM LiveCalls"), "a;");
  sql(folder.db(), "DROP TRIGGER refuse");
  // Storage is back: the next call's row takes the earlier one along, with
  // no restart; a later start finds nothing left.
  report_incoming_call(engine, engine.first_worker, work_line(), caller("Ben", "ben"), "b", false, false, false);
  state(engine, 6, 487, "b", "Call ended");
  EXPECT_EQ(query(folder.db(), "SELECT Name,Type FROM CallSummaries ORDER BY Name"), "Ann|2;Ben|2;");
  EXPECT_EQ(query(folder.db(), "SELECT count(*) FROM LiveCalls"), "0;");
  close_journaled_calls(engine);
  EXPECT_EQ(query(folder.db(), "SELECT count(*) FROM CallSummaries"), "2;");
}

// The child: calls one after another until it is killed. "S name" once a
// call is set up, "E name" once it has ended, "A name" once it is active.
TEST(CallJournalChild, RunsUntilKilled) {
  qv_engine engine;
  int fd = -1;
  // In an ordinary test run the setting is absent and the endless loop below must not be entered.
  if (!killed_child_setting(kChildVariable, engine.database_path, fd)) GTEST_SKIP() << "only run by CallJournal";
  const auto note = [fd](const std::string& line) { note_line(fd, line); };
  engine.call_journal.heartbeat = 20ms;
  // Seeding with the process id gives the children different pauses.
  std::mt19937 random(static_cast<unsigned>(::getpid()));
  const auto pause = [&] { std::this_thread::sleep_for(std::chrono::milliseconds(random() % 120)); };
  for (int i = 0;; ++i) {
    // With process id 812 the first ids are "812-0" and "812-1". The process id keeps calls of
    // different children apart in the database they share, and the parent reads the number after
    // the dash.
    const std::string id = std::to_string(::getpid()) + "-" + std::to_string(i);
    const std::string name = "n" + id;
    if (i % 2 == 0) {
      report_incoming_call(engine, engine.first_worker, work_line(), caller(name, "u" + id), id, false, false, false);
    } else {
      dial(engine, name, id);
    }
    // The mark comes after the report has returned. A child killed between the two leaves a row
    // without a mark, never a mark for a call that was not yet reported.
    note("S " + name);
    pause();
    // Together with the even and odd split above this covers each case in six calls: 0 is incoming
    // and unanswered, 2 and 4 incoming and answered, 3 outgoing and unanswered, 1 and 5 outgoing
    // and answered.
    if (i % 3 != 0) {
      state(engine, 3, 200, id, "Call active");
      note("A " + name);
      pause();
    }
    state(engine, 6, 200, id, "Call ended");
    note("E " + name);
  }
}

TEST(CallJournal, KilledAtRandomMomentsOfACallKeepsEveryCallOnce) {
  EngineFolder folder;
  folder.prepare(false);
  const std::string journal_path = (folder.root() / "journal").string();
  std::ofstream(journal_path).close();
  std::mt19937 random(std::random_device{}());
  // The database is kept over the rounds, so later rounds also check that a new start leaves
  // earlier rows single.
  for (int r = 0; r < 12; ++r) {
    SCOPED_TRACE("round " + std::to_string(r));
    run_and_kill_child(kChildVariable, folder.db(), journal_path, "CallJournalChild.RunsUntilKilled", random, 200, 1500);
    // A fatal assertion inside the helper only returns from the helper, so the test has to stop
    // itself.
    if (HasFatalFailure()) return;

    {
      qv_engine engine;  // the next start
      engine.database_path = folder.db();
      close_journaled_calls(engine);
    }
    EXPECT_EQ(query(folder.db(), "PRAGMA integrity_check"), "ok;");
    EXPECT_EQ(query(folder.db(), "SELECT count(*) FROM LiveCalls"), "0;");
    EXPECT_EQ(query(folder.db(), "SELECT Name FROM CallSummaries GROUP BY Name HAVING count(*)>1"), "");
    std::ifstream in(journal_path);
    std::string line;
    std::map<std::string, std::set<char>> seen;
    while (std::getline(in, line)) seen[line.substr(2)].insert(line[0]);
    for (const auto& [name, marks] : seen) {
      // Without an "S" the kill may have come before the call was set up, so nothing is promised
      // about a row.
      if (!marks.count('S')) continue;
      // For "n812-4" the text after the dash is 4, which is even, so the child made it an incoming
      // call.
      const bool incoming = name.find('-') != std::string::npos && std::stoi(name.substr(name.find('-') + 1)) % 2 == 0;
      // The comparison turns a duration of 0 or more into 1, and coalesce turns NULL into "none".
      // An answered incoming call therefore reads "1|1;" whatever its length.
      const std::string rows =
          query(folder.db(), "SELECT Type,coalesce(DurationSeconds>=0,'none') FROM CallSummaries WHERE Name='" +
                                 name + "'");
      SCOPED_TRACE(name);
      ASSERT_FALSE(rows.empty()) << "a call that was set up has no row";
      // Answered or not, as far as the child got; the duration only once
      // the call was active.
      const std::string type = rows.substr(0, rows.find('|'));
      if (!incoming) {
        EXPECT_EQ(type, "0");
      } else if (marks.count('A')) {
        EXPECT_EQ(type, "1");
      } else if (marks.count('E')) {
        EXPECT_EQ(type, "2");
      }
      if (marks.count('A')) EXPECT_EQ(rows, type + "|1;");
      // "A" is noted before "E", so an "E" alone proves that the call was never active.
      if (marks.count('E') && !marks.count('A')) EXPECT_EQ(rows, type + "|none;");
    }
  }
}

}  // namespace
}  // namespace quillon::engine::testing
