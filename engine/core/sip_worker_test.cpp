// The SIP worker body with scripted sessions: back-off, push wake, network
// change, account loading, the run state, and the concurrency of start,
// stop, destroy and the event callback; and the back-off against a real
// registrar that goes away.

#include <nlohmann/json.hpp>

#include <sstream>

#include "engine/core/calls.h"
#include "engine/core/engine_test_util.h"
#include "sip/transport/sip_flow.h"
#include "tests/peers/kamailio.h"

namespace quillon::engine::testing {
namespace {

using namespace std::chrono_literals;

// The registration texts the workers reported, in order, from the log.
std::vector<std::string> reports(const EngineFolder& folder) {
  // Reads the whole log again on each call, so a test can poll it with eventually() while workers
  // still write. Lines that are not registration reports are skipped.
  std::vector<std::string> out;
  std::istringstream in(folder.log_text());
  std::string line;
  while (std::getline(in, line)) {
    const size_t at = line.find(" registration=");
    // The marker " registration=" is 14 characters long, so at + 14 is the first character after
    // the equals sign: "... registration=4 Registered" gives "4 Registered".
    if (line.starts_with("Account ") && at != std::string::npos) out.push_back(line.substr(at + 14));
  }
  return out;
}

// Counts lines, not hits: a line that contains the part twice still adds 1. The part may stand
// anywhere in the line, so "Retrying in 1s" does not match a report of "Retrying in 16s".
size_t count_containing(const std::vector<std::string>& lines, const std::string& part) {
  size_t n = 0;
  for (const auto& l : lines) n += l.find(part) != std::string::npos ? 1 : 0;
  return n;
}

// Waits in the session until it is told to stop or to pause for a reload.
bool idle_until_told(sip::RegistrationSessionInputs& in) {
  // Pause works as a handshake: the engine sets 1 to ask for a pause, and the session answers by
  // swapping it to 2. Returning on a pause without that swap counts as ending without an
  // acknowledgement, which WorkerReload relies on.
  while (!in.stop.load()) {
    // Set afresh in every round, because a failed compare_exchange_strong overwrites it with the
    // value it found.
    int expected = 1;
    if (in.pause != nullptr && in.pause->compare_exchange_strong(expected, 2)) return true;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Each test puts its own function in session_entry before it starts the engine, so the real worker
// loop runs around a scripted session. The session reports through the callbacks in its inputs;
// returning false with in.error set makes the worker treat it as failed.
class ScriptedWorker : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.prepare(true);
    account_ = folder_.add_account("alice", "alicepw", 5060, "UDP");
    engine_ = folder_.create();
    ASSERT_TRUE(engine_);
    // The back-off counts in units, so a wait that is reported as "4s" lasts 4 ms here. The
    // reported text does not change with the unit.
    engine_->timings.backoff_unit = 1ms;
    engine_->timings.cleanup_wait = 5ms;
    engine_->timings.network_wait = 5ms;
    ASSERT_EQ(qv_engine_use_stored_accounts(engine_.get()), 0);
  }

  // Declared before engine_, so it is destroyed after it: the engine and its workers are gone
  // before the folder is.
  EngineFolder folder_;
  int64_t account_ = 0;
  EnginePtr engine_;
  std::atomic<int> sessions_{0};
};

// Checks the whole back-off series through the log, since the waits themselves are only
// milliseconds long.
TEST_F(ScriptedWorker, BackOffDoublesToThirty) {
  engine_->session_entry = [this](sip::RegistrationSessionInputs& in) {
    // Seven sessions fail and the eighth stays up, so exactly seven retry reports can exist by the
    // time the count passes 7.
    if (++sessions_ > 7) return idle_until_told(in);
    in.on_registration_state(2, 0, "Connecting");
    in.error = "SIP transport connection failed.";
    return false;
  };
  ASSERT_EQ(qv_engine_start(engine_.get()), 0);
  ASSERT_TRUE(eventually([&] { return sessions_.load() > 7; }, 30s));
  // Stopped before the log is read, so that no worker adds a report while the retries are
  // collected.
  qv_engine_stop(engine_.get());
  std::vector<std::string> retries;
  for (const auto& r : reports(folder_)) {
    if (r.find("Retrying in") != std::string::npos) retries.push_back(r);
  }
  ASSERT_EQ(retries.size(), 7u);
  // Each wait doubles the one before until the cap: 1, 2, 4, 8, 16, then 30 in place of 32, and 30
  // again. With the 1 ms unit that is 91 ms of waiting in all.
  const char* expected[] = {"1s", "2s", "4s", "8s", "16s", "30s", "30s"};
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(retries[i], std::string("5 SIP transport connection failed. Retrying in ") + expected[i]);
  }
  // The last error keeps the bare session error; the "Retrying in" part belongs to the
  // registration report alone.
  EXPECT_EQ(engine_last_error(*engine_), "SIP transport connection failed.");
}

TEST_F(ScriptedWorker, PushWakeEndsTheBackOffWait) {
  // One unit is a minute, so a second session that shows up within the test can only come from the
  // wake, not from the wait running out.
  engine_->timings.backoff_unit = 60s;
  engine_->session_entry = [this](sip::RegistrationSessionInputs& in) {
    const int n = ++sessions_;
    in.served_wake_sequence.store(in.wake_sequence.load());  // acts on any wake
    // A third session would idle, but it must not come: the second failure starts another
    // one-minute wait, which only the stop ends.
    if (n > 2) return idle_until_told(in);
    in.error = "Registrar unreachable.";
    return false;
  };
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(qv_engine_start(engine_.get()), 0);
  ASSERT_TRUE(eventually([&] { return count_containing(reports(folder_), "Retrying in 1s") == 1; }));
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(sessions_.load(), 1);  // still waiting out a minute
  // The request is counted before the notify, so a worker that wakes up finds it. A notify on its
  // own would carry no wake request.
  engine_->first_worker.push_wake_requests.fetch_add(1);
  engine_->first_worker.notify();
  ASSERT_TRUE(eventually([&] { return count_containing(reports(folder_), "Retrying in 1s") == 2; }));
  qv_engine_stop(engine_.get());
  // Stop cut the second wait short without starting a third session.
  EXPECT_EQ(sessions_.load(), 2);
  // Fetched after the stop, when the worker no longer writes to standard error. The capture began
  // before the start, so it covers the worker's whole life.
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("QV_PUSH_WAKE interrupted_reconnect_backoff\n"), std::string::npos);
  // The retry after the wake is again "1s", not "2s".
  EXPECT_EQ(count_containing(reports(folder_), "Retrying in 1s"), 2u);
  EXPECT_EQ(count_containing(reports(folder_), "Retrying in 2s"), 0u);
}

TEST_F(ScriptedWorker, NetworkChangeRestartsWithoutRetryingReport) {
  // Set by the second session once it runs with the generation it was started with. The test waits
  // for it before the second network change.
  std::atomic<bool> second_running{false};
  engine_->session_entry = [&](sip::RegistrationSessionInputs& in) {
    const int n = ++sessions_;
    // in.network_generation is the generation the session was started with. It registers, waits
    // until the shared counter has moved on, and then fails as a session does that has to leave
    // the old path.
    if (n == 1) {
      in.on_registration_state(4, 200, "Registered");
      while (!in.stop.load() && in.network->generation.load() == in.network_generation) std::this_thread::sleep_for(1ms);
      in.error = "Network changed; removing old PBX binding on the new path";
      return false;
    }
    second_running = true;
    // Registered on a path that changed again meanwhile.
    while (!in.stop.load() && in.network->generation.load() == in.network_generation) std::this_thread::sleep_for(1ms);
    // This success belongs to a generation that is already outdated, so the worker must not report
    // state 4 for it. The test expects state 5 with "Network changed; registration pending"
    // instead.
    in.on_registration_state(4, 200, "Registered");
    return idle_until_told(in);
  };
  ASSERT_EQ(qv_engine_start(engine_.get()), 0);
  ASSERT_TRUE(eventually([&] { return qv_engine_registration_state(engine_.get()) == 4; }));
  ASSERT_EQ(qv_engine_network_changed(engine_.get(), 1), 0);
  // Without this wait the second change could come before the second session starts. That session
  // would then begin with the newest generation and its loop would see no change to end on.
  ASSERT_TRUE(eventually([&] { return second_running.load(); }));
  ASSERT_EQ(qv_engine_network_changed(engine_.get(), 1), 0);
  ASSERT_TRUE(eventually([&] {
    return count_containing(reports(folder_), "5 Network changed; registration pending") == 1;
  }));
  // Neither the failed first session nor the outdated registration may go through the back-off,
  // which would have logged a "Retrying in" report.
  EXPECT_EQ(count_containing(reports(folder_), "Retrying"), 0u);
  EXPECT_EQ(qv_engine_registration_state(engine_.get()), 5);
  EXPECT_EQ(detail(engine_.get()), "Network changed; registration pending");
  qv_engine_stop(engine_.get());
}

TEST_F(ScriptedWorker, NetworkLossMarksTheMirrorAndFailsAQueuedDialAtOnce) {
  std::atomic<bool> take{false};
  engine_->session_entry = [&](sip::RegistrationSessionInputs& in) {
    // The session registers and then idles without ever calling poll_command, so a dial passes the
    // registration check but stays in the queue.
    in.on_registration_state(4, 200, "Registered");
    return idle_until_told(in);
  };
  ASSERT_EQ(qv_engine_start(engine_.get()), 0);
  ASSERT_TRUE(eventually([&] { return qv_engine_registration_state(engine_.get()) == 4; }));
  // The poll is a stand-in that never takes the dial; a lost network must
  // end its wait at once instead of after the second.
  std::atomic<int> result{1};
  // A plain variable is enough: the dialler writes it before it ends, and the test reads it only
  // after join().
  std::chrono::steady_clock::time_point returned;
  // Dialling blocks until the command is taken or given up, so it needs a thread of its own while
  // this one takes the network away.
  std::thread dialler([&] {
    result = qv_engine_dial(engine_.get(), "1002");
    returned = std::chrono::steady_clock::now();
  });
  // The loss must hit a dial that is already queued. Coming earlier, it would have the dial
  // refused with -3 before it is queued, which is the case checked at the end. The queue is only
  // looked at under its mutex.
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(engine_->command_mutex);
    return !engine_->command_queue.empty();
  }));
  const auto lost = std::chrono::steady_clock::now();
  ASSERT_EQ(qv_engine_network_changed(engine_.get(), 0), 0);
  dialler.join();
  EXPECT_EQ(result.load(), -4);
  // Half a second lies well below the full wait of a second, so a dial that merely timed out fails
  // here.
  EXPECT_LT(returned - lost, 500ms);
  EXPECT_EQ(qv_engine_registration_state(engine_.get()), 5);
  EXPECT_EQ(detail(engine_.get()), "Network unavailable");
  EXPECT_EQ(engine_last_error(*engine_), "Call could not start promptly. Please try again.");
  // Not registered any more: refused before queueing.
  EXPECT_EQ(qv_engine_dial(engine_.get(), "1002"), -3);
  EXPECT_EQ(engine_last_error(*engine_), "Not registered. Wait for registration, then try the call again.");
  qv_engine_stop(engine_.get());
  (void)take;
}

// Mute, DTMF and a transfer target that call control reports as failed
// (error state, code 0) while the call goes on: the call stays live in the
// table and the snapshot, the failure reaches the snapshot and the last
// error, and no history row is written. An error outside a command still
// ends the call.
TEST_F(ScriptedWorker, AFailedCommandLeavesTheCallLive) {
  // Stands in for call control: every command is answered with state 7 and code 0 on its own call.
  // Type 9 gets a fixed text; the other types report whatever the session put in command.text.
  engine_->make_call_hooks = [] {
    sip::CallControlHooks hooks;
    hooks.run_multi_call_command = [](sip::SipFlow&, sip::CallCommand& command, const storage::SipAccount&,
                                      sip::CallRuntimes&, const sip::CallStateCallback& on_call_state, std::string&) {
      on_call_state(7, 0, command.call_id, command.type == 9 ? "Invalid transfer target." : command.text);
      return true;
    };
    return hooks;
  };
  std::atomic<bool> media_lost{false};
  engine_->session_entry = [&](sip::RegistrationSessionInputs& in) {
    in.on_registration_state(4, 200, "Registered");
    sip::Address bob;
    bob.uri.user = "bob";
    bob.uri.host = "127.0.0.1";
    // The call has to exist before commands can name it: it is announced as incoming, then moved
    // to state 3, the live state the checks below expect.
    in.on_incoming_call(bob, "c1", false, false, false);
    in.on_call_state(3, 200, "c1", "Call active");
    sip::SipFlow flow;
    sip::CallRuntimes calls;
    // Leaves on a stop or on a pause request, and does not acknowledge the pause.
    while (!in.stop.load() && in.pause->load() != 1) {
      sip::CallCommand command;
      // Takes all waiting commands in one round. For a mute the path is: type 4, text replaced by
      // "Unable to mute the microphone.", hook, state 7 with code 0, and then the engine's call
      // table.
      while (in.poll_command(command)) {
        if (command.type == 4) command.text = "Unable to mute the microphone.";
        if (command.type == 8) command.text = "Unable to send the tone.";
        in.hooks.run_multi_call_command(flow, command, in.account, calls, in.on_call_state, in.error);
      }
      // exchange clears the flag, so the loss is reported once. It arrives with code 408 and
      // outside a command, which is what sets it apart from the failures above and ends the call.
      if (media_lost.exchange(false)) in.on_call_state(7, 408, "c1", "Media stopped");
      std::this_thread::sleep_for(1ms);
    }
    return true;
  };
  ASSERT_EQ(qv_engine_start(engine_.get()), 0);
  // The one live call as the snapshot shows it, or a null value when there is not exactly one
  // call, so that is_null() also tells that the call is gone.
  auto live = [&]() -> nlohmann::json {
    // With no buffer the call returns the size it needs, terminator included. That is why the text
    // is cut to size - 1 before it is parsed.
    const size_t size = qv_engine_copy_calls_json(engine_.get(), nullptr, 0);
    std::string text(size, '\0');
    qv_engine_copy_calls_json(engine_.get(), text.data(), text.size());
    text.resize(size - 1);
    const auto calls = nlohmann::json::parse(text)["calls"];
    return calls.size() == 1 ? calls[0] : nlohmann::json();
  };
  ASSERT_TRUE(eventually([&] { return !live().is_null(); }));
  struct Case {
    const char* name;
    std::function<int()> command;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"mute", [&] { return qv_engine_mute_call(engine_.get(), "c1", 1); }, "Unable to mute the microphone."},
      {"DTMF", [&] { return qv_engine_send_dtmf(engine_.get(), "c1", 5); }, "Unable to send the tone."},
      {"transfer", [&] { return qv_engine_transfer_call(engine_.get(), "c1", "carol"); }, "Invalid transfer target."},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    ASSERT_EQ(cases[i].command(), 0);
    ASSERT_TRUE(eventually([&] {
      const auto call = live();
      // The sequence goes up by one with each failure: 1 after the mute, 2 after the tone, 3 after
      // the transfer. Waiting for the number keeps an earlier failure from being taken for this
      // one.
      return !call.is_null() && call["commandFailureSequence"] == i + 1;
    })) << live();
    const auto call = live();
    EXPECT_EQ(call["state"], 3);
    EXPECT_EQ(call["commandFailure"], cases[i].text);
    EXPECT_EQ(engine_last_error(*engine_), cases[i].text);
    {
      // The table is shared with the worker, so it is read under its mutex. The inner scope
      // releases the lock before the next command is sent.
      std::lock_guard lock(engine_->calls_mutex);
      EXPECT_EQ(engine_->calls.at("c1").state, 3);
    }
  }
  // Three failures have passed and no history row exists yet, since a row belongs to a call that
  // has ended.
  EXPECT_EQ(query(folder_.db(), "SELECT count(*) FROM CallSummaries"), "0;");
  // Still live for call activation: a hold of another call may take it up.
  EXPECT_NE(answer_call_activation(*engine_, "c1", false), sip::kCallActivationRefuse);
  media_lost = true;
  ASSERT_TRUE(eventually([&] { return live().is_null(); }));
  // The row follows the table's change.
  EXPECT_TRUE(eventually([&] { return query(folder_.db(), "SELECT count(*) FROM CallSummaries") == "1;"; }));
  qv_engine_stop(engine_.get());
}

// Outside stored-accounts mode the single worker's reload counts only an
// acknowledgement; a session that ends on its own meanwhile refuses it,
// and SIP goes on until the next reload finds the worker finished.
TEST(WorkerReload, SingleWorkerCountsOnlyAnAcknowledgement) {
  // Both runs do the same on the engine side; only the session's answer to the pause differs.
  for (const bool acknowledges : {true, false}) {
    SCOPED_TRACE(acknowledges ? "acknowledged" : "ended without acknowledging");
    EngineFolder folder;
    folder.prepare(true);
    folder.add_account("alice", "alicepw", 5060, "UDP");
    EnginePtr engine = folder.create();
    std::atomic<bool> running{false};
    engine->session_entry = [&](sip::RegistrationSessionInputs& in) {
      running = true;
      // Here pause goes from 1 to 2. The other variant sees the 1 and returns without touching it,
      // so the reload finds no acknowledgement.
      if (acknowledges) return idle_until_told(in);
      while (!in.stop.load() && in.pause->load() != 1) std::this_thread::sleep_for(1ms);
      return true;
    };
    ASSERT_EQ(qv_engine_start(engine.get()), 0);  // single-worker mode
    ASSERT_TRUE(eventually([&] { return running.load(); }));
    // An acknowledged reload returns 0 and leaves the engine in state 0. Without the
    // acknowledgement it returns -1 and the state stays 2.
    EXPECT_EQ(qv_engine_reload_accounts(engine.get()), acknowledges ? 0 : -1);
    EXPECT_EQ(qv_engine_state(engine.get()), acknowledges ? 0 : 2);
    // The second reload must find the worker finished; only then does it succeed without an
    // acknowledgement.
    ASSERT_TRUE(eventually([&] { return engine->first_worker.finished.load(); }));
    EXPECT_EQ(qv_engine_reload_accounts(engine.get()), 0);
    EXPECT_EQ(qv_engine_state(engine.get()), 0);
  }
}

TEST(WorkerAccounts, NoAccountDisabledAccountAndNoDatabase) {
  {
    EngineFolder folder;
    folder.prepare(true);
    EnginePtr engine = folder.create();
    qv_engine_use_stored_accounts(engine.get());
    ASSERT_EQ(qv_engine_start(engine.get()), 0);
    ASSERT_TRUE(eventually([&] { return engine->first_worker.finished.load(); }));
    // A missing account does not fail the start: the run state is still 2, and the trouble shows
    // only in registration state 5 and its text.
    EXPECT_EQ(qv_engine_state(engine.get()), 2);
    EXPECT_EQ(qv_engine_registration_state(engine.get()), 5);
    EXPECT_EQ(detail(engine.get()), "No enabled SIP account is configured.");
    qv_engine_stop(engine.get());
  }
  {
    EngineFolder folder;
    folder.prepare(true);
    folder.add_account("carol", "carolpw", 5060, "UDP", false);
    EnginePtr engine = folder.create();
    ASSERT_EQ(qv_engine_start(engine.get()), 0);  // single-worker mode
    ASSERT_TRUE(eventually([&] { return engine->first_worker.finished.load(); }));
    // A disabled account is reported as state 0, unlike the missing one above, which gives 5.
    EXPECT_EQ(qv_engine_registration_state(engine.get()), 0);
    EXPECT_EQ(detail(engine.get()), "SIP account disabled");
    EXPECT_EQ(engine->first_worker.unregistration.load(), 2);
    qv_engine_stop(engine.get());
  }
  {
    // Without a folder there is no database to load accounts from. The worker still runs its
    // parser check, prints the ready line and finishes.
    EnginePtr engine(qv_engine_create(nullptr));
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(qv_engine_start(engine.get()), 0);
    ASSERT_TRUE(eventually([&] { return engine->first_worker.finished.load(); }));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("QV_ENGINE ready parser_serializer_ms="), std::string::npos);
    EXPECT_NE(err.find(" abi=20\n"), std::string::npos);
    EXPECT_EQ(qv_engine_state(engine.get()), 2);
    qv_engine_stop(engine.get());
    EXPECT_EQ(qv_engine_state(engine.get()), 0);
  }
}

// Calls the worker body directly on the test's thread, with no start, so each run state can be set
// by hand and checked as soon as the body returns.
TEST(WorkerRunState, FirstWorkerNeverOverwritesAStopUnderWay) {
  EnginePtr engine(qv_engine_create(nullptr));
  // States 4 and 0 belong to a stop. The worker's stop flag is cleared, so it is the run state
  // alone that must keep the body and the failure report from changing it.
  for (int32_t from : {4, 0}) {
    engine->run_state = from;
    engine->first_worker.stop = false;
    run_sip_worker_body(*engine, engine->first_worker);
    EXPECT_EQ(engine->run_state.load(), from);
    report_sip_worker_failure(*engine, engine->first_worker, "boom");
    EXPECT_EQ(engine->run_state.load(), from);
  }
  // From state 1 the outcome depends on the stop flag: set, the body ends in 0; clear, it moves on
  // to 2. Only from there does a failure report lead to 3.
  engine->run_state = 1;
  engine->first_worker.stop = true;  // stopped before the parser check ended
  run_sip_worker_body(*engine, engine->first_worker);
  EXPECT_EQ(engine->run_state.load(), 0);
  engine->run_state = 1;
  engine->first_worker.stop = false;
  run_sip_worker_body(*engine, engine->first_worker);
  EXPECT_EQ(engine->run_state.load(), 2);
  report_sip_worker_failure(*engine, engine->first_worker, "SIP worker stopped after an internal error: x");
  EXPECT_EQ(engine->run_state.load(), 3);
  EXPECT_EQ(qv_engine_start(engine.get()), -2);  // a failed start must be stopped first
  qv_engine_stop(engine.get());
  EXPECT_EQ(qv_engine_start(engine.get()), 0);
  qv_engine_stop(engine.get());
}

TEST(WorkerParser, SelfTestPasses) {
  std::string error;
  EXPECT_TRUE(run_sip_parser_self_test(error)) << error;
}

// Two accounts in stored-accounts mode, with lock order checking switched on, so that a lock taken
// in the wrong order shows up in these tests and not only as a rare deadlock.
class WorkerConcurrency : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.prepare(false);
    folder_.add_account("alice", "alicepw", 5060, "UDP");
    folder_.add_account("bob", "bobpw", 5060, "UDP");
    set_lock_rank_check(true);
  }
  // The check is a global switch; it is turned off so that tests after this one run as before.
  void TearDown() override { set_lock_rank_check(false); }

  EnginePtr scripted() {
    EnginePtr engine = folder_.create();
    engine->timings.backoff_unit = 1ms;
    qv_engine_use_stored_accounts(engine.get());
    // Captures nothing, so it stays valid after scripted() has returned and the engine keeps
    // running it.
    engine->session_entry = [](sip::RegistrationSessionInputs& in) {
      in.on_registration_state(2, 0, "Connecting");
      in.on_registration_state(4, 200, "Registered");
      return idle_until_told(in);
    };
    return engine;
  }

  EngineFolder folder_;
};

TEST_F(WorkerConcurrency, StartThenStopOrDestroyAtOnce) {
  for (int i = 0; i < 50; ++i) {
    EnginePtr engine = scripted();
    ASSERT_EQ(qv_engine_start(engine.get()), 0);
    // Even rounds stop, start again and then destroy the running engine; odd rounds destroy it
    // straight after the start. That makes 25 of each.
    if (i % 2 == 0) {
      qv_engine_stop(engine.get());
      EXPECT_EQ(qv_engine_state(engine.get()), 0);
      EXPECT_EQ(qv_engine_start(engine.get()), 0);
    }
    engine.reset();  // destroy joins whatever runs
  }
}

TEST_F(WorkerConcurrency, CallbackSwappedWhileWorkersNotify) {
  EnginePtr engine = scripted();
  // Static because the callback is a plain function pointer: lambdas without captures convert to
  // one and can still reach static variables.
  static std::atomic<int> first_calls{0};
  static std::atomic<int> second_calls{0};
  auto first = [](uintptr_t) { return ++first_calls, 0; };
  auto second = [](uintptr_t) { return ++second_calls, 0; };
  std::atomic<bool> quit{false};
  engine->session_entry = [&](sip::RegistrationSessionInputs& in) {
    in.on_registration_state(4, 200, "Registered");
    while (!in.stop.load() && !quit.load()) notify_engine_event(*engine);
    return true;
  };
  ASSERT_EQ(qv_engine_start(engine.get()), 0);
  for (int i = 0; i < 2000; ++i) qv_engine_set_event_callback(engine.get(), i % 2 ? first : second, 0);
  // Once this returns, no callback may still be running or start later. The counts are read right
  // after it and must not move, although the sessions go on notifying.
  qv_engine_set_event_callback(engine.get(), nullptr, 0);
  const int a = first_calls.load();
  const int b = second_calls.load();
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(first_calls.load(), a);  // null switched them off
  EXPECT_EQ(second_calls.load(), b);
  quit = true;
  qv_engine_stop(engine.get());
}

TEST_F(WorkerConcurrency, JoiningCallsRefuseOnAWorkerThread) {
  EnginePtr engine = scripted();
  // The four results start at 1, a value none of the calls is expected to return, so an unwritten
  // result cannot pass a check.
  std::atomic<int> reload{1};
  std::atomic<int> stop_registrations{1};
  std::atomic<int> start{1};
  std::atomic<int> reset{1};
  std::atomic<bool> done{false};
  engine->session_entry = [&](sip::RegistrationSessionInputs& in) {
    in.on_registration_state(4, 200, "Registered");
    // Two workers may enter this session; exchange lets one of them through, once.
    if (!done.exchange(true)) {
      reload = qv_engine_reload_accounts(engine.get());
      stop_registrations = qv_engine_stop_registrations(engine.get());
      start = qv_engine_start(engine.get());
      reset = qv_engine_reset_app(engine.get());
      qv_engine_stop(engine.get());     // returns at once
      qv_engine_destroy(engine.get());  // likewise
    }
    return idle_until_told(in);
  };
  ASSERT_EQ(qv_engine_start(engine.get()), 0);
  // done is set before the calls are made, so it is not enough by itself. reset is the last result
  // written, so once it has changed the other three are there too.
  ASSERT_TRUE(eventually([&] { return done.load() && reset.load() != 1; }));
  EXPECT_EQ(reload.load(), -1);
  EXPECT_EQ(stop_registrations.load(), -1);
  EXPECT_EQ(start.load(), 0);  // already running: nothing to join
  EXPECT_EQ(reset.load(), -1);
  EXPECT_EQ(query(folder_.db(), "SELECT count(*) FROM SIPAccounts"), "2;") << "the accounts stay under SIP";
  EXPECT_EQ(qv_engine_state(engine.get()), 2);
  qv_engine_stop(engine.get());
}

// The real registrar goes away and comes back on the same port: the worker
// reports the failures with its back-off and registers again.
TEST(WorkerAgainstKamailio, RegistrarGoingAwayIsReportedAndRegistrationComesBack) {
  quillon::testing::KamailioConfig config;
  config.tls = false;
  // One fixed port for both transports, kept in the config, so the second registrar comes up where
  // the first one was.
  config.udp_port = config.tcp_port = quillon::testing::free_ports(1)[0];
  auto kamailio = std::make_unique<quillon::testing::Kamailio>(config);
  std::string error;
  ASSERT_TRUE(kamailio->start(error)) << error;
  EngineFolder folder;
  folder.prepare(true);
  folder.add_account("alice", "alicepw", kamailio->tcp_port(), "TCP");
  EnginePtr engine = folder.create();
  ASSERT_TRUE(engine);
  engine->timings.backoff_unit = 100ms;
  ASSERT_EQ(qv_engine_use_stored_accounts(engine.get()), 0);
  ASSERT_EQ(qv_engine_start(engine.get()), 0);
  // Counts reports over the whole log, old ones included. A new registration therefore shows as a
  // rise above an earlier count, not as a count above zero.
  const auto registered = [&] { return count_containing(reports(folder), "4 Registered"); };
  ASSERT_TRUE(eventually([&] { return registered() >= 1; }, 60s)) << folder.log_text();

  kamailio->stop();
  // Two retries are awaited because the checks at the end need both the first and the second wait.
  ASSERT_TRUE(eventually([&] { return count_containing(reports(folder), "Retrying in ") >= 2; }, 60s))
      << folder.log_text();
  const size_t before = registered();
  kamailio = std::make_unique<quillon::testing::Kamailio>(config);
  ASSERT_TRUE(kamailio->start(error)) << error;
  ASSERT_TRUE(eventually([&] { return registered() > before; }, 60s)) << folder.log_text();
  qv_engine_stop(engine.get());

  std::vector<std::string> retries;
  for (const auto& r : reports(folder)) {
    if (r.find("Retrying in ") != std::string::npos) retries.push_back(r);
  }
  ASSERT_GE(retries.size(), 2u);
  // The error text in the middle depends on how the connection broke, so only the state in front
  // and the wait at the end are compared. The waits start at 1s after the successful registration.
  EXPECT_TRUE(retries[0].starts_with("5 ") && retries[0].ends_with(" Retrying in 1s")) << retries[0];
  EXPECT_TRUE(retries[1].ends_with(" Retrying in 2s")) << retries[1];
}

}  // namespace
}  // namespace quillon::engine::testing
