/*
 * Takes the UI's report that the network changed or went away and passes it to the SIP workers,
 * waking each one. While the engine runs, the registration state shown to the UI is set to pending
 * or unavailable at once. With stored accounts this is done per worker and account, otherwise for
 * the first worker alone.
 */
#include "engine/core/engine.h"
#include "engine/core/network_path.h"

namespace quillon::engine {
namespace {

void mark_network(SipWorker& worker, bool available) {
  worker.network.available.store(available);
  // Raised after the flag is stored, so whoever sees the new generation finds the matching flag.
  // It grows even when the flag stays the same, which keeps repeated reports distinct.
  worker.network.generation.fetch_add(1);
  worker.notify();
}

}  // namespace
}  // namespace quillon::engine

using namespace quillon::engine;

extern "C" {

int qv_engine_network_changed(qv_engine* engine, int available) {
  if (engine == nullptr || on_engine_worker_thread()) return -1;
  try {
    std::lock_guard lock(engine->run_mutex);
    const bool up = available != 0;
    const std::string text = up ? "Network changed; registration pending" : "Network unavailable";
    const bool running = engine->run_state.load() != 0;
    if (engine->stored_accounts_mode) {
      bool first_listed = false;
      for (SipWorker* w : engine->workers) {
        first_listed = first_listed || w == &engine->first_worker;
        std::lock_guard status_lock(w->status_mutex);
        mark_network(*w, up);
        if (!running) continue;
        w->state.store(5);
        const int64_t id = w->registered_account_id.load();
        // Locks follow their ranks: run, status, command, mirror. The command lock outlives the
        // mirror block because the purge below needs it.
        std::lock_guard command_lock(engine->command_mutex);
        {
          std::lock_guard mirror_lock(engine->mirror_mutex);
          engine->account_registrations[id] = RegistrationEntry{5, 0, text};
          ++engine->registration_revision;
          // Only the active worker's account may overwrite the engine-wide mirrored state.
          if (engine->active_worker.load() == w) {
            engine->mirrored_state.store(5);
            engine->mirrored_status_code.store(0);
            engine->last_report_account_id = id;
            engine->last_report_state = 5;
            engine->last_report_status_code = 0;
            engine->last_report_detail = text;
          }
        }
        purge_queued_dials_locked(*engine, id, false);
      }
      // The first worker is told even when it is not in the list, but exactly once.
      if (!first_listed) {
        std::lock_guard status_lock(engine->first_worker.status_mutex);
        mark_network(engine->first_worker, up);
      }
      return 0;
    }
    SipWorker& first = engine->first_worker;
    std::lock_guard status_lock(first.status_mutex);
    mark_network(first, up);
    if (first.needs_own_registration.load() && running) {
      record_engine_registration(*engine, 5, 0, text, 0);
      engine->app_log.write("APP", up ? "UI reported a network change; PBX binding recovery pending"
                                      : "UI reported the network unavailable");
    }
    return 0;
  } catch (...) {
    return -1;
  }
}

size_t qv_engine_copy_network_path(char* buffer, size_t capacity) {
  try {
    return copy_text_out(network_path_signature(), buffer, capacity);
  } catch (...) {
    return copy_text_out(std::string(), buffer, capacity);
  }
}

}  // extern "C"
