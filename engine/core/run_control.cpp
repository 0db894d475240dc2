/*
 * Starts, stops and reloads the SIP worker threads and switches the active account. Start moves
 * run_state from 0 to 1, the first worker moves it on to 2 or 3, and stop passes through 4 back to
 * 0, with run_mutex held for start and stop. A reload is a handshake on each worker's reload
 * value, where 1 asks, 2 acknowledges and 3 means that calls hold it up. A successful reload
 * leaves the engine stopped, and the caller starts it again. Stop joins the workers, so these
 * operations are refused on a worker thread, except that start answers there for an engine already
 * up.
 */
#include <system_error>
#include <thread>

#include "engine/core/calls.h"
#include "engine/core/engine.h"
#include "storage/account_store.h"
#include "storage/storage_helpers.h"

namespace quillon::engine {
namespace {

using namespace std::chrono_literals;

// A call in any state but 0, 6 and 7 counts as in progress and makes reload_sip_workers refuse.
bool call_in_progress(qv_engine& engine) {
  std::lock_guard lock(engine.calls_mutex);
  for (const auto& [id, call] : engine.calls) {
    if (call.state != 0 && call.state != 6 && call.state != 7) return true;
  }
  return false;
}

// A request the session left at 1, or saw while holding calls (3), is
// taken back; either way it was not acknowledged.
void withdraw_reload(SipWorker& worker) {
  // 1 is tried before 3 because a session may move from 1 to 3 between the two attempts; the other
  // order could miss it. The compare-exchange leaves a 2 that arrives at the last moment
  // untouched.
  for (int32_t from : {1, 3}) {
    int32_t expected = from;
    if (worker.reload.compare_exchange_strong(expected, 0)) return;
  }
}

// Joins a thread left from an earlier run, then starts the worker afresh.
void restart_worker(qv_engine& engine, SipWorker& worker) {
  // Assigning to a std::thread that is still joinable ends the process, so the old one is joined
  // first. That join sets stop, which is why the flags are cleared after it and before the new
  // thread can read them.
  if (worker.thread.joinable()) stop_and_join_worker(worker);
  worker.stop.store(false);
  worker.reload.store(0);
  worker.finished.store(false);
  start_worker_thread(engine, worker);
}

// Ids 3, 5 and 9 give 3 to first_worker and one extra worker each to 5 and 9. The ids are read
// before anything is cleared, so a failed read leaves the worker list as it was.
bool setup_stored_workers(qv_engine& engine) {
  std::vector<int64_t> ids;
  std::string error;
  if (!storage::read_enabled_account_ids(engine.database_path, ids, error)) return false;
  engine.workers.clear();
  {
    std::lock_guard lock(engine.mirror_mutex);
    engine.account_registrations.clear();
    ++engine.registration_revision;
  }
  SipWorker& first = engine.first_worker;
  // Without enabled accounts the first worker still runs, under id 0.
  first.account_id = ids.empty() ? 0 : ids.front();
  engine.workers.push_back(&first);
  for (size_t i = 1; i < ids.size(); ++i) {
    SipWorker* worker = nullptr;
    // An extra worker from an earlier run is used again for the same account. The unique_ptr keeps
    // its address stable, so the pointers in engine.workers survive growth of extra_workers.
    for (auto& w : engine.extra_workers) {
      if (w->account_id == ids[i]) worker = w.get();
    }
    if (worker == nullptr) {
      engine.extra_workers.push_back(std::make_unique<SipWorker>());
      worker = engine.extra_workers.back().get();
      worker->account_id = ids[i];
    }
    worker->stop.store(false);
    worker->reload.store(0);
    worker->unregistration.store(0);
    worker->account_copy.reset();
    // An extra worker has its own network flag and takes over what the first worker knows at this
    // moment.
    worker->network.available.store(first.network.available.load());
    worker->registered_account_id.store(ids[i]);
    worker->state.store(1);
    worker->finished.store(false);
    engine.workers.push_back(worker);
  }
  first.registered_account_id.store(first.account_id);
  // Each start makes the first worker active, whichever one was active in the run before.
  engine.active_worker.store(&first);
  return true;
}

// Polls the reload states every 10 ms until `deadline`.
void wait_for_acknowledgements(const std::vector<SipWorker*>& workers, std::chrono::steady_clock::time_point deadline) {
  for (SipWorker* worker : workers) {
    // The deadline is shared, so several slow workers do not add up their waits. A worker at 3 is
    // not waited for, and a finished one will not answer any more.
    while (worker->reload.load() == 1 && !worker->finished.load() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
    }
  }
}

// Gives -1 for a null engine or a call from a worker thread, and -2 once the engine has left run
// state 0, so the option cannot change under running workers.
int set_before_start(qv_engine* engine, bool qv_engine::*member, bool value) {
  if (engine == nullptr || on_engine_worker_thread()) return -1;
  std::lock_guard lock(engine->run_mutex);
  if (engine->run_state.load() != 0) return -2;
  engine->*member = value;
  return 0;
}

}  // namespace

// Returns 0 with the engine stopped, or -1 if the reload was refused or not acknowledged in time.
int reload_sip_workers(qv_engine& engine, bool unregister) {
  if (on_engine_worker_thread() || call_in_progress(engine)) return -1;
  bool per_account = false;
  {
    std::unique_lock lock(engine.run_mutex);
    per_account = engine.stored_accounts_mode && !engine.workers.empty() && engine.run_state.load() != 0;
    if (per_account) {
      for (SipWorker* w : engine.workers) {
        if (w->finished.load()) continue;
        // Stored before the request, so a session that sees reload at 1 also sees whether it
        // should unregister.
        w->unregistration.store(unregister ? 1 : 0);
        w->reload.store(1);
        w->notify();
      }
      wait_for_acknowledgements(engine.workers, std::chrono::steady_clock::now() + engine.timings.reload_wait);
      bool all = true;
      for (SipWorker* w : engine.workers) all = all && (w->finished.load() || w->reload.load() == 2);
      if (!all) {
        // If two of three workers acknowledged and the third is held up by a call, the third has
        // its request taken back and carries on. The other two have left their loops and need new
        // threads, or their accounts would stay offline after a refused reload.
        for (SipWorker* w : engine.workers) withdraw_reload(*w);
        for (SipWorker* w : engine.workers) {
          if (w->finished.load() || w->reload.load() == 2) {
            try {
              restart_worker(engine, *w);
            } catch (const std::system_error& e) {
              // A thread that cannot be created is noted as the last error, and the remaining
              // workers still get their restart.
              set_engine_last_error(engine, e.what());
            }
          }
        }
        return -1;
      }
    }
  }
  // qv_engine_stop takes run_mutex itself, so it is called only after the block above has released
  // it.
  if (per_account) {
    qv_engine_stop(&engine);
    return 0;
  }
  SipWorker& first = engine.first_worker;
  // A first worker that ended on its own leaves run_state non-zero. Stopping brings it back to 0,
  // and the next line then reports success.
  if (first.finished.load() && engine.run_state.load() != 0) qv_engine_stop(&engine);
  if (engine.run_state.load() == 0) return 0;
  if (engine.mirrored_state.load() == 4 || first.keeps_bindings.load()) {
    // A worker that does not keep its bindings is told to unregister even on a plain reload.
    first.unregistration.store(unregister || !first.keeps_bindings.load() ? 1 : 0);
    first.reload.store(1);
    first.notify();
    wait_for_acknowledgements({&first}, std::chrono::steady_clock::now() + engine.timings.reload_wait);
    withdraw_reload(first);
    // Only an acknowledgement counts: a worker that ended on its own did
    // not leave its binding as asked.
    if (first.reload.load() == 2) {
      qv_engine_stop(&engine);
      return 0;
    }
    // Both values are cleared so that the session, which goes on running, does not act later on a
    // request already answered with -1.
    first.reload.store(0);
    first.unregistration.store(0);
  }
  return -1;
}

}  // namespace quillon::engine

using namespace quillon::engine;

extern "C" {

int qv_engine_use_stored_accounts(qv_engine* engine) {
  return set_before_start(engine, &qv_engine::stored_accounts_mode, true);
}

int qv_engine_make_report_url_optional(qv_engine* engine) {
  return set_before_start(engine, &qv_engine::report_url_required, false);
}

// 0 means that the threads were started or the engine was already up, not that an account is
// registered; that follows through the mirrored state.
int qv_engine_start(qv_engine* engine) {
  if (engine == nullptr) return -1;
  if (on_engine_worker_thread()) {
    // A worker cannot join itself; only an engine already up is answered.
    const int32_t state = engine->run_state.load();
    return state == 1 || state == 2 ? 0 : -1;
  }
  try {
    std::lock_guard lock(engine->run_mutex);
    engine->app_log.write("APP", "SIP engine start requested");
    int32_t expected = 0;
    // On failure the exchange leaves the actual state in expected. States 1 and 2 count as
    // started, while 3 and 4 give -2, so a failed engine has to be stopped before it can start
    // again.
    if (!engine->run_state.compare_exchange_strong(expected, 1)) return expected == 1 || expected == 2 ? 0 : -2;
    // No call of this run is up yet: what the journal holds was lost.
    close_journaled_calls(*engine);
    if (engine->xmpp_runtime) engine->xmpp_runtime->set_online(true);
    SipWorker& first = engine->first_worker;
    first.unregistration.store(0);
    first.account_copy.reset();
    first.reload.store(0);
    first.stop.store(false);
    first.finished.store(false);
    if (engine->stored_accounts_mode && !setup_stored_workers(*engine)) {
      // No thread was started, so the first worker is marked finished again.
      first.finished.store(true);
      engine->run_state.store(3);
      set_engine_last_error(*engine, "Unable to load enabled SIP accounts.");
      return -3;
    }
    if (!engine->stored_accounts_mode) engine->workers = {&first};
    try {
      for (SipWorker* worker : engine->workers) restart_worker(*engine, *worker);
    } catch (const std::system_error& e) {
      set_engine_last_error(*engine, e.what());
      return -3;
    }
    return 0;
  } catch (...) {
    return -3;
  }
}

void qv_engine_stop(qv_engine* engine) {
  if (engine == nullptr || on_engine_worker_thread()) return;
  std::lock_guard lock(engine->run_mutex);
  engine->app_log.write("APP", "SIP engine stop requested");
  if (engine->xmpp_runtime) {
    try {
      engine->xmpp_runtime->set_online(false);
    } catch (...) {
    }
  }
  const int32_t was = engine->run_state.load();
  // The first worker can appear twice in this list, which does no harm: setting stop again changes
  // nothing, and after the first join the thread is no longer joinable. Extra workers left from
  // earlier runs are covered too.
  std::vector<SipWorker*> all{&engine->first_worker};
  for (SipWorker* w : engine->workers) all.push_back(w);
  for (auto& w : engine->extra_workers) all.push_back(w.get());
  for (SipWorker* w : all) {
    w->stop.store(true);
    w->notify();
  }
  // A start called from a worker thread reads run_state without the mutex, and the 4 makes it
  // answer -1 during the shutdown. An engine that was not running stays at 0.
  if (was != 0) engine->run_state.store(4);
  // Every session unregisters at once; the joins then wait for the slowest.
  for (SipWorker* w : all) {
    if (w->thread.joinable()) w->thread.join();
  }
  // The workers have ended by now, so none of them can write its state again after this reset.
  for (SipWorker* w : engine->workers) {
    {
      std::lock_guard calls_lock(engine->calls_mutex);
      w->pending_dial_targets.clear();
    }
    w->state.store(0);
  }
  {
    std::lock_guard mirror_lock(engine->mirror_mutex);
    engine->account_registrations.clear();
    ++engine->registration_revision;
  }
  {
    std::lock_guard command_lock(engine->command_mutex);
    // Commands of every type are completed as not taken here, not just dials, because no session
    // is left to run them.
    for (auto& command : engine->command_queue) {
      if (command.dispatch) command.dispatch->complete_not_taken();
    }
    engine->command_queue.clear();
  }
  {
    std::lock_guard calls_lock(engine->calls_mutex);
    engine->calls.clear();
    engine->call_journal.forget_live();
    engine->last_ended_call_id.clear();
    engine->first_worker.pending_dial_targets.clear();
  }
  engine->incoming_video_pending.store(false);
  // With 3 wakes handled and 5 requested, both become 5, so the next run does not hurry a
  // reconnect for a push from this one.
  engine->first_worker.push_wakes_handled.store(engine->first_worker.push_wake_requests.load());
  engine->run_state.store(0);
}

int qv_engine_reload_accounts(qv_engine* engine) {
  if (engine == nullptr) return -1;
  try {
    return reload_sip_workers(*engine, false);
  } catch (...) {
    return -1;
  }
}

int qv_engine_stop_registrations(qv_engine* engine) {
  if (engine == nullptr) return -1;
  try {
    if (reload_sip_workers(*engine, true) != 0) return -1;
    std::vector<SipWorker*> targets;
    {
      std::lock_guard lock(engine->run_mutex);
      if (engine->stored_accounts_mode && !engine->workers.empty()) {
        targets = engine->workers;
      } else {
        targets = {&engine->first_worker};
      }
    }
    bool all = true;
    // The call stands left of && so that each binding is tried even after an earlier one failed.
    for (SipWorker* w : targets) all = confirm_stopped_binding(*engine, *w) && all;
    if (all) {
      // Account id 0 marks a report for the engine as a whole.
      record_engine_registration(*engine, 0, 0, "Not registered", 0);
    } else {
      record_engine_registration(*engine, 5, 0, "PBX unregistration unconfirmed; settings refresh paused", 0);
    }
    return all ? 0 : -1;
  } catch (...) {
    return -1;
  }
}

// The choice is written to the database first, and a failure there returns -2 with the mirror
// untouched. If no running worker has the account, the mirror stays as it is and the result is
// still 0.
int qv_engine_set_active_sip_account(qv_engine* engine, int64_t account_id) {
  if (engine == nullptr || on_engine_worker_thread()) return -1;
  try {
    std::lock_guard lock(engine->run_mutex);
    std::string error;
    if (!quillon::storage::set_active_sip_account(engine->database_path, account_id, error)) {
      set_engine_last_error(*engine, error);
      return -2;
    }
    if (engine->stored_accounts_mode && engine->run_state.load() != 0) {
      std::lock_guard command_lock(engine->command_mutex);
      for (SipWorker* w : engine->workers) {
        if (w->registered_account_id.load() != account_id) continue;
        engine->active_worker.store(w);
        std::lock_guard mirror_lock(engine->mirror_mutex);
        // An account that has not reported yet shows the default entry rather than the values of
        // the account active before.
        RegistrationEntry entry;
        if (auto it = engine->account_registrations.find(account_id); it != engine->account_registrations.end()) {
          entry = it->second;
        }
        engine->mirrored_state.store(entry.state);
        engine->mirrored_status_code.store(entry.status_code);
        engine->last_report_account_id = account_id;
        engine->last_report_state = entry.state;
        engine->last_report_status_code = entry.status_code;
        engine->last_report_detail = entry.detail;
        ++engine->registration_revision;
        break;
      }
    }
    invalidate_ui_snapshot(*engine);
    return 0;
  } catch (...) {
    return -2;
  }
}

}  // extern "C"
