/*
 * Recovers the registrar bindings kept in the database and removes those that no longer fit their
 * account. For a running worker, load_worker_binding fetches the stored binding and
 * cleanup_disabled_account_bindings unregisters those of accounts since switched off;
 * retry_binding_cleanup is the pause after a failure. For a stopped engine,
 * confirm_stopped_binding first restores the binding from storage, then unregisters it. The worker
 * carries the state between these calls: binding_loaded guards against a second load, and
 * unregistration is 2 once removal is confirmed and -1 while it is outstanding.
 */
#include <sqlite3.h>

#include <algorithm>

#include "engine/bindings/binding_store.h"
#include "engine/bindings/registration_identity.h"
#include "engine/core/engine.h"
#include "sip/calls/pbx_unregistration.h"
#include "storage/account_loader.h"

namespace quillon::engine {
namespace {

// The join leaves out disabled accounts without a stored binding, and the caller's own profile is
// excluded. Ids are appended as they are read, so after a false return `profiles` may hold a
// partial list and must not be used.
bool read_disabled_binding_profiles(const std::string& path, int32_t own_profile, std::vector<int32_t>& profiles,
                                    std::string& error) {
  sqlite3* db = nullptr;
  // SQLite can hand back a handle even when opening fails, so it is closed on that path too.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    error = "Unable to inspect disabled SIP accounts.";
    return false;
  }
  sqlite3_busy_timeout(db, 3000);
  sqlite3_stmt* stmt = nullptr;
  bool ok = sqlite3_prepare_v2(db,
                               "SELECT a.ProfileId FROM SIPAccounts a JOIN SipRegistrationBindings b ON "
                               "b.ProfileId=a.ProfileId WHERE a.Config=0 AND a.AccountEnabled=0 AND a.ProfileId<>?",
                               -1, &stmt, nullptr) == SQLITE_OK;
  if (ok) {
    sqlite3_bind_int(stmt, 1, own_profile);
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) profiles.push_back(sqlite3_column_int(stmt, 0));
    ok = rc == SQLITE_DONE;
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  if (!ok) error = "Unable to inspect disabled SIP bindings.";
  return ok;
}

}  // namespace

// The callback holds the engine by reference and must not be kept longer than the engine lives.
std::function<void(bool, const sip::Message&)> sip_trace_callback(qv_engine& engine) {
  return [&engine](bool sent, const sip::Message& message) { engine.app_log.log_sip_message(sent, message); };
}

namespace {

// The account was edited while its binding was kept, so the new credentials
// can neither refresh nor remove it. Removes it under the credentials it was
// made with when `previous` still holds them, then drops the row either way
// so that the account registers with its new ones; a binding the removal
// missed lapses at the registrar. A stop leaves the row for the next start.
bool drop_changed_account_binding(qv_engine& engine, sip::RegistrationBinding* previous,
                                  const storage::SipAccount& account, const std::atomic<bool>& stop,
                                  std::string& error) {
  // The worker may have served another account in its last run. If `previous` belongs to profile 7
  // and the edited account is profile 9, its credentials are of no use here and the row is dropped
  // unconfirmed.
  const bool held = previous && previous->account && previous->account->profile_id == account.profile_id;
  bool removed = false;
  if (held && !previous->contact.empty()) {
    // A copy, because `previous` itself is handed to the unregistration as the binding to work on
    // and the account must stay stable meanwhile.
    const storage::SipAccount snapshot = *previous->account;
    std::string ignored;
    removed =
        sip::confirm_pbx_unregistration(snapshot, ignored, sip_trace_callback(engine), previous, nullptr, &stop);
  }
  if (stop.load()) {
    error = "Registration stopped.";
    return false;
  }
  storage::Db db;
  if (!open_registration_binding_store(engine.database_path, db, error) ||
      !delete_registration_binding_row(db.get(), account.profile_id, error)) {
    return false;
  }
  // Cleared only once the row is gone: after a failed delete the old credentials are still there
  // for the next attempt.
  if (held) previous->clear();
  engine.app_log.write("APP", "Account " + std::to_string(account.id) +
                                  (removed ? " binding of the previous credentials removed"
                                           : " binding of the previous credentials dropped unconfirmed"));
  return true;
}

// The binding a worker not run this time still holds from its account's
// last run, made with the credentials of that run.
sip::RegistrationBinding* idle_worker_binding(qv_engine& engine, int32_t profile_id) {
  // Workers listed in engine.workers belong to the present run and are skipped, as their binding
  // may be in use. The returned pointer refers into the idle worker itself, so changes made
  // through it, such as the clear after a drop, reach that worker.
  for (const auto& w : engine.extra_workers) {
    if (std::find(engine.workers.begin(), engine.workers.end(), w.get()) != engine.workers.end()) continue;
    if (w->binding.account && w->binding.account->profile_id == profile_id) return &w->binding;
  }
  return nullptr;
}

// Loads the stored binding; one made before an account edit is resolved
// first.
bool load_binding_of(qv_engine& engine, sip::RegistrationBinding* previous, const storage::SipAccount& account,
                     const std::atomic<bool>& stop, sip::RegistrationBinding& binding, std::string& error) {
  // An account edit is recognised by its exact error text; other errors go straight back to the
  // caller. After the drop the load is repeated and starts from a store without the old row.
  if (load_account_binding(engine.database_path, account, binding, error)) return true;
  if (error != kBindingAccountChanged) return false;
  error.clear();
  return drop_changed_account_binding(engine, previous, account, stop, error) &&
         load_account_binding(engine.database_path, account, binding, error);
}

}  // namespace

// Does nothing for a worker that keeps no bindings or has loaded its own already, so it can be
// called again after a failure.
bool load_worker_binding(qv_engine& engine, SipWorker& worker, storage::SipAccount& account, std::string& error) {
  if (!worker.keeps_bindings.load() || worker.binding_loaded.load()) return true;
  if (!prepare_binding_account(engine.database_path, account, error)) return false;
  // Loaded into a local first: worker.binding may still hold the credentials of the previous run,
  // which load_binding_of needs to remove an outdated binding. It is replaced after everything has
  // succeeded, and the flag is set last.
  sip::RegistrationBinding binding;
  if (!load_binding_of(engine, &worker.binding, account, worker.stop, binding, error)) return false;
  worker.binding = std::move(binding);
  worker.binding_loaded.store(true);
  // Gives confirm_stopped_binding an account to unregister with when the binding itself carries
  // none.
  if (account.push_registration_mode == "PushSynchronous") worker.account_copy = account;
  return true;
}

// With stored accounts several workers may run, so the first one alone does this and no binding is
// removed twice in parallel. The first failure ends the pass; a later call queries the database
// afresh.
bool cleanup_disabled_account_bindings(qv_engine& engine, SipWorker& worker, const storage::SipAccount& account,
                                       std::string& error) {
  if ((engine.stored_accounts_mode && &worker != &engine.first_worker) || !worker.keeps_bindings.load()) return true;
  std::vector<int32_t> profiles;
  if (!read_disabled_binding_profiles(engine.database_path, account.profile_id, profiles, error)) return false;
  for (int32_t profile : profiles) {
    // Checked before each account, since an unregistration can take a while and a stop or reload
    // should not wait for the whole list.
    if (worker.stop.load() || worker.reload.load() == 1) {
      error = "Disabled-account cleanup paused.";
      return false;
    }
    storage::SipAccount disabled;
    if (!storage::load_primary_sip_account(engine.database_path, disabled, error, profile, true)) return false;
    sip::RegistrationBinding binding;
    if (!load_binding_of(engine, idle_worker_binding(engine, profile), disabled, worker.stop, binding, error)) {
      return false;
    }
    // Without a contact there is nothing to remove at the registrar.
    if (binding.contact.empty()) continue;
    // Preparation may change the account it is given, so the stored local port is put back and the
    // unregistration goes out with that one.
    const int32_t port = disabled.local_sip_port;
    if (!prepare_binding_account(engine.database_path, disabled, error)) return false;
    disabled.local_sip_port = port;
    if (!sip::confirm_pbx_unregistration(disabled, error, sip_trace_callback(engine), &binding, nullptr,
                                         &worker.stop)) {
      return false;
    }
  }
  return true;
}

// Reports the failure and then sleeps for the configured cleanup wait. The predicate is tested
// before sleeping as well, so a stop or a reload value of 1 set beforehand returns at once.
void retry_binding_cleanup(qv_engine& engine, SipWorker& worker, const std::string& error) {
  set_engine_last_error(engine, error);
  report_worker_registration(engine, worker, 5, 0, error + " Retrying cleanup in 2s");
  std::unique_lock lock(worker.mutex);
  worker.wake.wait_for(lock, engine.timings.cleanup_wait,
                       [&] { return worker.stop.load() || worker.reload.load() == 1; });
}

// Reads the binding from storage when the engine is stopped and nothing is in memory, as after a
// restart of the program. True also covers the cases where there is nothing to restore.
bool restore_stopped_registration_binding(qv_engine& engine, SipWorker& worker) {
  if (engine.run_state.load() != 0 || worker.binding_loaded.load()) return true;
  std::string error;
  storage::SipAccount account;
  // The second lookup passes the flag that the cleanup above uses for disabled accounts, so an
  // account switched off since its last run can still have its binding removed.
  if (!storage::load_primary_sip_account(engine.database_path, account, error, 0, false, worker.account_id) &&
      !storage::load_primary_sip_account(engine.database_path, account, error, 0, true, worker.account_id)) {
    set_engine_last_error(engine, error);
    return false;
  }
  worker.needs_own_registration.store(storage::SipAccount::needs_own_registration(account));
  // Bindings of hosted accounts and of those with a push token are not kept, so there is nothing
  // to load.
  if (account.hosted_profile || !account.push_token.empty()) {
    worker.keeps_bindings.store(false);
    return true;
  }
  worker.keeps_bindings.store(true);
  sip::RegistrationBinding binding;
  if (!prepare_binding_account(engine.database_path, account, error) ||
      !load_account_binding(engine.database_path, account, binding, error)) {
    set_engine_last_error(engine, error);
    return false;
  }
  worker.binding = std::move(binding);
  worker.binding_loaded.store(true);
  if (account.push_registration_mode == "PushSynchronous") worker.account_copy = account;
  // A contact left in storage means that the registrar may still hold the binding. Marking it
  // outstanding and recording state 5 shows this before a removal is tried.
  if (!worker.binding.contact.empty()) {
    worker.unregistration.store(-1);
    record_engine_registration(engine, 5, 0, "Previous PBX binding requires cleanup", 0);
  }
  return true;
}

// True means that no registration is left to remove: already confirmed, none of its own and none
// mirrored, lapsed, or just unregistered.
bool confirm_stopped_binding(qv_engine& engine, SipWorker& worker) {
  if (!restore_stopped_registration_binding(engine, worker)) return false;
  if (worker.unregistration.load() == 2 ||
      (!worker.needs_own_registration.load() && engine.mirrored_state.load() == 0)) {
    return true;
  }
  bool result = false;
  bool exchange = true;
  if (worker.keeps_bindings.load() && worker.binding_loaded.load()) {
    sip::RegistrationBinding& b = worker.binding;
    const int64_t now = sip::steady_ns(std::chrono::steady_clock::now());
    // A lapsed binding needs no exchange with the registrar: with expires_at at 5 s and now at 6 s
    // it is cleared and stored. An expires_at of 0 is not treated as lapsed and goes to the
    // exchange. If storing fails, `exchange` stays true and the unregistration is tried after all.
    if (b.contact.empty() || (b.expires_at != 0 && b.expires_at <= now)) {
      b.clear();
      std::string error;
      if (b.persist(error)) {
        result = true;
        exchange = false;
      }
    }
  }
  if (exchange && worker.binding_loaded.load() && (worker.binding.account || worker.account_copy)) {
    // The binding's own account comes first because it holds the credentials the binding was made
    // with; the worker's copy is the fallback. With neither, `result` stays false.
    const storage::SipAccount account = worker.binding.account ? *worker.binding.account : *worker.account_copy;
    std::string error;
    result = sip::confirm_pbx_unregistration(account, error, sip_trace_callback(engine), &worker.binding, nullptr);
  }
  // Only 2 satisfies the shortcut at the top, so after -1 the next call tries again.
  worker.unregistration.store(result ? 2 : -1);
  if (!result) {
    engine.app_log.write("APP", "Account " + std::to_string(worker.registered_account_id.load()) +
                                    " PBX unregistration unconfirmed; binding retained");
  }
  return result;
}

}  // namespace quillon::engine
