/*
 * Queues an outgoing call for the SIP workers and waits until its hand-over is settled. Both C
 * entry points share this path, differ only in the video flag and turn an exception into -1, so
 * none reaches the host.
 */
#include "engine/core/engine.h"

namespace quillon::engine {

int dispatch_dial(qv_engine& engine, const char* target, bool video) {
  if (target == nullptr || *target == '\0' || engine.run_state.load() != 2) return -1;
  auto dispatch = std::make_shared<sip::DialDispatch>();
  {
    std::lock_guard lock(engine.command_mutex);
    SipWorker* worker = engine.stored_accounts_mode ? engine.active_worker.load() : nullptr;
    if (worker == nullptr) worker = &engine.first_worker;
    if (!worker_can_dial(engine, *worker)) {
      set_engine_last_error(engine, "Not registered. Wait for registration, then try the call again.");
      return -3;
    }
    // The queue holds at most 32 commands; the next dial gets -2 and leaves the last error
    // unchanged.
    if (engine.command_queue.size() >= 32) return -2;
    sip::CallCommand command;
    command.type = 0;
    command.call_id = target;
    command.value = video ? 1 : 0;
    command.dispatch = dispatch;
    command.account_id = worker->registered_account_id.load();
    engine.command_queue.push_back(std::move(command));
    engine.worker_wakes.signal_all();
  }
  // Waits with command_mutex released, because purge_queued_dials_locked needs that lock to
  // complete a hand-over as not taken.
  if (dispatch->wait() == sip::DialDispatch::kTaken) return 0;
  set_engine_last_error(engine, "Call could not start promptly. Please try again.");
  return -4;
}

}  // namespace quillon::engine

using namespace quillon::engine;

extern "C" {

int qv_engine_dial(qv_engine* engine, const char* target) {
  if (engine == nullptr) return -1;
  try {
    return dispatch_dial(*engine, target, false);
  } catch (...) {
    return -1;
  }
}

int qv_engine_dial_video(qv_engine* engine, const char* target) {
  if (engine == nullptr) return -1;
  try {
    return dispatch_dial(*engine, target, true);
  } catch (...) {
    return -1;
  }
}

}  // extern "C"
