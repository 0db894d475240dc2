/*
 * Turns the registration reports of the SIP workers into the values that the C functions below
 * hand out. With stored accounts a report fills the row of its account, and the engine-wide mirror
 * follows only if it comes from the active worker; without them the report goes straight to the
 * mirror. Most reports of a state other than 4 also drop queued dials, which is why command_mutex
 * is taken here, and taken before mirror_mutex where both are held. The message-waiting table is
 * kept beside this under its own mutex.
 */
#include <cstdio>

#include "engine/core/engine.h"
#include "engine/core/json_text.h"
#include "storage/portal_usage.h"

namespace quillon::engine {

// The caller must hold command_mutex. Only commands of type 0 are dropped, and each dispatch is
// completed as not taken before its command goes; everything else keeps its order in the queue.
void purge_queued_dials_locked(qv_engine& engine, int64_t account_id, bool all) {
  auto& queue = engine.command_queue;
  std::deque<sip::CallCommand> kept;
  for (sip::CallCommand& command : queue) {
    if (command.type == 0 && (all || command.account_id == account_id)) {
      if (command.dispatch) command.dispatch->complete_not_taken();
    } else {
      kept.push_back(std::move(command));
    }
  }
  queue.swap(kept);
}

namespace {

// The reports of a retry ("... Retrying in 1s") and of the next attempt carry
// no status: the registrar's last refusal stays shown until a newer status
// replaces it.
int32_t kept_status(int32_t previous, int32_t state, int32_t code) {
  // With a previous 403, state 5 and code 0 give 403 again, while state 1 and code 0 give 0. A
  // non-zero code replaces whatever was there.
  if (code != 0 || previous < 300 || (state != 2 && state != 3 && state != 5)) return code;
  return previous;
}

}  // namespace

void report_worker_registration(qv_engine& engine, SipWorker& worker, int32_t state, int32_t code,
                                const std::string& text) {
  worker.state.store(state);
  const int64_t account_id = worker.registered_account_id.load();
  if (!engine.stored_accounts_mode) {
    record_engine_registration(engine, state, kept_status(engine.mirrored_status_code.load(), state, code), text,
                               account_id);
    return;
  }
  // Held until after the purge, so whoever takes command_mutex next sees the new state and the
  // cleaned queue together.
  std::lock_guard command_lock(engine.command_mutex);
  {
    std::lock_guard mirror_lock(engine.mirror_mutex);
    // The first report of an account creates its row here; the status in a new row is the starting
    // point for kept_status.
    RegistrationEntry& entry = engine.account_registrations[account_id];
    code = kept_status(entry.status_code, state, code);
    entry = RegistrationEntry{state, code, text};
    ++engine.registration_revision;
    if (engine.active_worker.load() == &worker) {
      engine.mirrored_state.store(state);
      engine.mirrored_status_code.store(code);
      engine.last_report_account_id = account_id;
      engine.last_report_state = state;
      engine.last_report_status_code = code;
      engine.last_report_detail = text;
    }
  }
  // Only the dials of this account go; those queued for other accounts stay, since their workers
  // may still be registered.
  if (state != 4) purge_queued_dials_locked(engine, account_id, false);
  engine.app_log.write("APP", "Account " + std::to_string(account_id) + " registration=" + std::to_string(state) +
                                  " " + text);
}

// Takes command_mutex and then mirror_mutex itself, one after the other, so it is called with
// neither held.
void record_engine_registration(qv_engine& engine, int32_t state, int32_t code, const std::string& text,
                                int64_t account_id) {
  {
    std::lock_guard command_lock(engine.command_mutex);
    engine.mirrored_state.store(state);
    if (state != 4) purge_queued_dials_locked(engine, 0, true);
  }
  engine.mirrored_status_code.store(code);
  engine.app_log.write("APP", "Registration state=" + std::to_string(state) + " status=" + std::to_string(code) +
                                  " " + text);
  {
    std::lock_guard mirror_lock(engine.mirror_mutex);
    ++engine.registration_revision;
    engine.last_report_account_id = account_id;
    engine.last_report_state = state;
    engine.last_report_status_code = code;
    engine.last_report_detail = text;
  }
  std::fprintf(stderr, "QV_REGISTER state=%d status=%d detail=%s\n", state, code, text.c_str());
}

// Writes status 0 directly instead of asking kept_status, so the failure text does not appear
// beside an older refusal code. The run state moves only if the worker is the engine's first.
void report_sip_worker_failure(qv_engine& engine, SipWorker& worker, const std::string& text) {
  set_engine_last_error(engine, text);
  worker.state.store(5);
  first_worker_move_run_state(engine, worker, 3);
  const int64_t account_id = worker.registered_account_id.load();
  if (engine.stored_accounts_mode) {
    std::lock_guard command_lock(engine.command_mutex);
    std::lock_guard mirror_lock(engine.mirror_mutex);
    engine.account_registrations[account_id] = RegistrationEntry{5, 0, text};
    ++engine.registration_revision;
    if (engine.active_worker.load() == &worker) {
      engine.mirrored_state.store(5);
      engine.mirrored_status_code.store(0);
      engine.last_report_account_id = account_id;
      engine.last_report_state = 5;
      engine.last_report_status_code = 0;
      engine.last_report_detail = text;
    }
  } else {
    record_engine_registration(engine, 5, 0, text, account_id);
  }
}

// Without stored accounts the result has four members, and with them an "accounts" array follows,
// which is "[]" when no row qualifies. Only the detail is free text, so it alone goes through
// append_json_string.
std::string registration_snapshot(qv_engine& engine) {
  std::lock_guard lock(engine.mirror_mutex);
  std::string out = "{\"accountId\":" + std::to_string(engine.last_report_account_id) +
                    ",\"state\":" + std::to_string(engine.last_report_state) +
                    ",\"statusCode\":" + std::to_string(engine.last_report_status_code) + ",\"detail\":";
  append_json_string(out, engine.last_report_detail);
  if (engine.stored_accounts_mode) {
    out += ",\"accounts\":[";
    bool first = true;
    for (const auto& [id, entry] : engine.account_registrations) {
      // With no enabled account the first worker starts under id 0, and its reports land in a row
      // with that key, which is no account to show.
      if (id <= 0) continue;
      if (!first) out += ",";
      first = false;
      out += "{\"accountId\":" + std::to_string(id) + ",\"state\":" + std::to_string(entry.state) +
             ",\"statusCode\":" + std::to_string(entry.status_code) + "}";
    }
    out += "]";
  }
  out += "}";
  return out;
}

void store_message_waiting(qv_engine& engine, int64_t account_id, const sip::MessageWaiting& summary) {
  // A summary without a status leaves the last known one in place.
  if (!summary.has_status) return;
  std::lock_guard lock(engine.message_waiting_mutex);
  engine.message_waiting_table[account_id] = summary;
}

sip::MessageWaiting message_waiting_for_account(qv_engine& engine, int64_t account_id) {
  std::lock_guard lock(engine.message_waiting_mutex);
  auto it = engine.message_waiting_table.find(account_id);
  // An account that has sent nothing yet yields a default summary. The result is a copy, so it
  // stays valid after the lock is released.
  return it == engine.message_waiting_table.end() ? sip::MessageWaiting{} : it->second;
}

namespace {

sip::MessageWaiting primary_summary(qv_engine& engine) {
  if (engine.database_path.empty()) return {};
  int64_t id = 0;
  {
    // The registration badge asks twice a second.
    std::lock_guard lock(engine.poll_database_mutex);
    id = storage::message_waiting_account_id(engine.poll_database.db(engine.database_path));
  }
  // The database lock is already released here, so the two mutexes are not held together.
  return id > 0 ? message_waiting_for_account(engine, id) : sip::MessageWaiting{};
}

}  // namespace
}  // namespace quillon::engine

using namespace quillon::engine;

extern "C" {

int qv_engine_registration_state(qv_engine* engine) {
  // A null engine reads as 5, the state that failure reports use.
  return engine == nullptr ? 5 : engine->mirrored_state.load();
}

int qv_engine_registration_status_code(qv_engine* engine) {
  return engine == nullptr ? 0 : engine->mirrored_status_code.load();
}

size_t qv_engine_copy_registration_detail(qv_engine* engine, char* buffer, size_t capacity) {
  if (engine == nullptr) return 0;
  // Workers replace this string from their own threads, so it is copied under the lock.
  std::lock_guard lock(engine->mirror_mutex);
  return copy_text_out(engine->last_report_detail, buffer, capacity);
}

uint64_t qv_engine_registration_revision(qv_engine* engine) {
  return engine == nullptr ? 0 : engine->registration_revision.load();
}

char* qv_engine_account_registration_status(qv_engine* engine) {
  if (engine == nullptr) return nullptr;
  try {
    return malloc_text(registration_snapshot(*engine));
  } catch (...) {
    // No exception may cross the C boundary; a null result stands for a null engine as well as for
    // a failure.
    return nullptr;
  }
}

int qv_engine_voicemail_count(qv_engine* engine) {
  if (engine == nullptr) return 0;
  try {
    return primary_summary(*engine).messages_new;
  } catch (...) {
    // A failed lookup reads the same as no new messages.
    return 0;
  }
}

int qv_engine_voicemail_waiting(qv_engine* engine) {
  if (engine == nullptr) return 0;
  try {
    return primary_summary(*engine).waiting ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

}  // extern "C"
