/*
 * Hands queued call commands to the SIP workers that own the calls, and decides when a call may
 * become active. Workers poll the queue through callbacks installed here. An activation request
 * queues holds or hang-ups for competing calls and answers wait until a later request finds them
 * out of the way; a state report then settles the pending operation. command_mutex guards the
 * queue and that operation, calls_mutex the calls. Code that needs both takes command_mutex first,
 * since the reverse order could deadlock.
 */
#include <algorithm>
#include <chrono>

#include "engine/core/calls.h"

namespace quillon::engine {
namespace {

// Command deadlines are compared with this clock, so they must be taken from the steady clock too.
int64_t steady_nanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Under command_mutex.
void clear_pending_operation(qv_engine& engine) {
  // These belong together: a hold request left behind would make the next activation believe that
  // its hold was already asked for.
  engine.pending_call_id.clear();
  engine.pending_calls.clear();
  engine.hold_requests.clear();
}

// Mute, DTMF, blind and attended transfer: a failure leaves the call as it was.
bool fails_without_ending(int32_t type) { return type == 4 || type == 8 || type == 9 || type == 11; }

bool quiet_or_parked_held(const CallEntry& call) {
  return call.state == 0 || call.state == 6 || call.state == 7 || (call.parked && call.state == 4);
}

// Under command_mutex: a parked call of `worker` to resume now that it is alone.
bool take_automatic_resume(qv_engine& engine, SipWorker& worker, sip::CallCommand& out) {
  std::lock_guard lock(engine.calls_mutex);
  for (auto& [id, call] : engine.calls) {
    if (call.worker != &worker || !call.parked || !call.automatic_resume || call.state != 4 ||
        !call.hold_confirmed || call.hold_in_progress) {
      continue;
    }
    // Calls of other workers count as well: one in state 3 elsewhere also prevents the resume.
    bool alone = true;
    for (const auto& [other_id, other] : engine.calls) {
      if (other_id != id && !quiet_or_parked_held(other)) {
        alone = false;
        break;
      }
    }
    if (!alone) continue;
    // Starts from an empty command, because poll_call_command may have left a dropped command in
    // `out`. Type 5 with value 0 resumes, with value 1 it holds. Clearing the flag under the same
    // lock hands the resume out once.
    out = sip::CallCommand{};
    out.type = 5;
    out.call_id = id;
    out.value = 0;
    out.auto_resume = true;
    call.automatic_resume = false;
    return true;
  }
  return false;
}

}  // namespace

void requeue_call_command(qv_engine& engine, sip::CallCommand command) {
  std::lock_guard lock(engine.command_mutex);
  engine.command_queue.push_back(std::move(command));
  engine.worker_wakes.signal_all();
}

// Gives the worker the first command it may run and leaves those of other workers in order. `out`
// is meaningful only when the result is true, as dropped commands pass through it too.
bool poll_call_command(qv_engine& engine, SipWorker& worker, sip::CallCommand& out) {
  std::lock_guard lock(engine.command_mutex);
  auto& queue = engine.command_queue;
  for (auto it = queue.begin(); it != queue.end();) {
    sip::CallCommand& command = *it;
    // An expired type 14 turns into a type 15 in place: call_id A with text B becomes call_id B,
    // partner A, value 408. This comes before the ownership check, so the worker of B takes it,
    // not the worker of A.
    if (command.type == 14 && command.deadline != 0 && steady_nanoseconds() >= command.deadline) {
      command.type = 15;
      command.partner_call_id = command.call_id;
      command.call_id = command.text;
      command.text.clear();
      command.value = 408;
      command.deadline = 0;
    }
    if (command.type != 0) {
      std::lock_guard calls(engine.calls_mutex);
      const auto found = engine.calls.find(command.call_id);
      // A call missing from the table passes this test, so the first worker to poll takes its
      // command.
      if (found != engine.calls.end() && found->second.worker != &worker) {
        ++it;
        continue;
      }
    } else if (engine.stored_accounts_mode && command.account_id != worker.registered_account_id.load()) {
      ++it;
      continue;
    }
    out = std::move(command);
    it = queue.erase(it);
    if (out.type == 15) {
      std::lock_guard calls(engine.calls_mutex);
      const auto first = engine.calls.find(out.call_id);
      // The command has already left the queue, so going on here drops it.
      if (first == engine.calls.end() || (first->second.state != 3 && first->second.state != 4)) continue;
      const auto second = engine.calls.find(out.partner_call_id);
      // With the partner gone or unfit to bridge, the command is still delivered, but with value
      // 481 in place of what it carried.
      if (second == engine.calls.end() || !can_bridge_calls(first->second, second->second)) {
        out.text.clear();
        out.value = 481;
      }
      return true;
    }
    if (out.type == 0) {
      // A dial this worker cannot place is not queued again; its dispatch is told so and the scan
      // goes on.
      if (!worker_can_dial(engine, worker)) {
        if (out.dispatch) out.dispatch->complete_not_taken();
        continue;
      }
      if (!out.dispatch || !out.dispatch->try_take()) continue;
      std::lock_guard calls(engine.calls_mutex);
      worker.pending_dial_targets.push_back(out.call_id);
      return true;
    }
    return true;
  }
  // A resume waits for an empty queue and no pending activation; otherwise it could bring back a
  // call that is being held for another.
  if (queue.empty() && engine.pending_call_id.empty()) return take_automatic_resume(engine, worker, out);
  return false;
}

// Meant to be asked repeatedly: the first request claims the pending operation and queues the
// holds, later ones with the same id check progress. A refusal clears the operation if this call
// owns it and leaves another call's alone.
sip::CallActivation answer_call_activation(qv_engine& engine, const std::string& call_id, bool timed_out) {
  std::lock_guard queue_lock(engine.command_mutex);
  std::lock_guard lock(engine.calls_mutex);
  const bool ours = engine.pending_call_id == call_id;
  if (timed_out) {
    if (ours) clear_pending_operation(engine);
    return sip::kCallActivationRefuse;
  }
  const auto found = engine.calls.find(call_id);
  if (found == engine.calls.end() || found->second.state == 6 || found->second.state == 7) {
    if (ours) clear_pending_operation(engine);
    return sip::kCallActivationRefuse;
  }
  if (!engine.pending_call_id.empty() && !ours) return sip::kCallActivationRefuse;
  // Tested before the claim, so a call whose network is away does not start an operation that
  // blocks others.
  if (found->second.worker != nullptr && !found->second.worker->network.available.load()) {
    return sip::kCallActivationWait;
  }
  if (engine.pending_call_id.empty()) {
    engine.pending_call_id = call_id;
    engine.pending_calls = found->second.conference_call_ids;
    engine.pending_calls.push_back(call_id);
  }
  auto refuse = [&engine] {
    clear_pending_operation(engine);
    return sip::kCallActivationRefuse;
  };
  std::vector<sip::CallCommand> prepared;
  bool waiting = false;
  for (auto& [id, call] : engine.calls) {
    if (std::find(engine.pending_calls.begin(), engine.pending_calls.end(), id) != engine.pending_calls.end()) {
      continue;
    }
    if (call.state < 2 || call.state > 5) continue;
    const auto request = engine.hold_requests.find(id);
    // The request keeps the failure sequence seen when the hold was asked for. If 2 was stored and
    // the call now shows 3, the hold has failed and the activation is refused.
    if (request != engine.hold_requests.end() && request->second != call.hold_failure_sequence) return refuse();
    if (call.state == 4 && call.hold_confirmed) continue;
    waiting = true;
    // A call that is ending needs no hold; wait until it has ended.
    if (call.state == 5) continue;
    if (request != engine.hold_requests.end()) continue;
    // Recorded even when a hold is already in progress, so later requests neither queue a second
    // command nor overlook a failure.
    engine.hold_requests.emplace(id, call.hold_failure_sequence);
    sip::CallCommand command;
    command.call_id = id;
    if (call.state == 2) {
      // An outgoing attempt still being placed gives way to the answer:
      // it is hung up, never the caller turned away.
      command.type = 3;
      command.value = 0;
    } else {
      if (call.hold_in_progress) continue;
      command.type = 5;
      command.value = 1;
      if (call.parked && call.state == 3) call.automatic_resume = true;
    }
    prepared.push_back(std::move(command));
  }
  // Tested before anything is queued: with 30 commands waiting, 2 more fit, while 3 would make 33
  // and refuse the activation.
  if (prepared.size() + engine.command_queue.size() > 32) return refuse();
  for (auto& command : prepared) engine.command_queue.push_back(std::move(command));
  if (!prepared.empty()) engine.worker_wakes.signal_all();
  if (waiting) return sip::kCallActivationWait;
  // The next hold of these calls needs a fresh confirmation. The operation stays claimed until
  // settle_pending_operation clears it.
  for (const auto& id : engine.pending_calls) {
    const auto each = engine.calls.find(id);
    if (each != engine.calls.end()) each->second.hold_confirmed = false;
  }
  return sip::kCallActivationActivate;
}

void settle_pending_operation(qv_engine& engine, const std::string& call_id, int state, int status,
                              const std::string& text) {
  std::lock_guard queue_lock(engine.command_mutex);
  if (engine.pending_call_id.empty() ||
      std::find(engine.pending_calls.begin(), engine.pending_calls.end(), call_id) == engine.pending_calls.end()) {
    return;
  }
  // The texts are matched literally, so rewording such a report would leave the operation pending.
  // rfind at position 0 tests for a prefix.
  bool clear = state == 6 || state == 7 || text.rfind("Hold failed:", 0) == 0 ||
               text.rfind("Unable to activate call:", 0) == 0;
  if (!clear && state == 3 && status == 200 && (text == "Call active" || text == "Conference active")) {
    std::lock_guard lock(engine.calls_mutex);
    // A conference settles once its remaining members are in state 3; members gone from the table
    // do not hold it up.
    clear = std::all_of(engine.pending_calls.begin(), engine.pending_calls.end(), [&engine](const std::string& id) {
      const auto found = engine.calls.find(id);
      return found == engine.calls.end() || found->second.state == 3;
    });
  }
  if (clear) clear_pending_operation(engine);
}

sip::ConferenceCallback local_conference_callback(qv_engine& engine) {
  return [&engine](const std::vector<std::string>& ids, bool active, bool hosted) {
    report_conference(engine, ids, active, hosted, false);
  };
}

// The callbacks keep references to the engine and the worker, so both must outlive the session;
// the call context is copied.
void install_call_callbacks(qv_engine& engine, SipWorker& worker, sip::RegistrationSessionInputs& in) {
  const SessionCallContext session = session_call_context(engine, in.account);
  in.poll_command = [&engine, &worker](sip::CallCommand& out) { return poll_call_command(engine, worker, out); };
  in.queue_command = [&engine](sip::CallCommand command) { requeue_call_command(engine, std::move(command)); };
  in.activation = [&engine](const std::string& call_id, bool timed_out) {
    return static_cast<int>(answer_call_activation(engine, call_id, timed_out));
  };
  in.on_call_state = [&engine, &worker, session](int state, int code, const std::string& call_id,
                                                  const std::string& text) {
    report_call_state(engine, worker, session, state, code, call_id, text);
  };
  in.on_incoming_call = [&engine, &worker, session](const sip::Address& remote, const std::string& call_id,
                                                     bool offered, bool enabled, bool observer) {
    report_incoming_call(engine, worker, session, remote, call_id, offered, enabled, observer);
  };
  in.on_video_request = [&engine, &worker](const std::string& call_id) {
    report_video_request(engine, worker, call_id);
  };
  in.on_video_state = [&engine](const std::string& call_id, int media_id, bool active) {
    report_video_state(engine, call_id, media_id, active);
  };
  in.on_remote_hold = [&engine, &worker](const std::string& call_id, bool held) {
    report_remote_hold(engine, worker, call_id, held);
  };
  in.on_conference = [&engine](const std::vector<std::string>& ids, bool active, bool hosted) {
    report_conference(engine, ids, active, hosted, true);
  };
  if (engine.make_call_hooks) in.hooks = engine.make_call_hooks();
  if (in.hooks.run_multi_call_command) {
    in.hooks.run_multi_call_command = [&engine, run = std::move(in.hooks.run_multi_call_command)](
                                          sip::SipFlow& flow, sip::CallCommand& command,
                                          const storage::SipAccount& account, sip::CallRuntimes& calls,
                                          const sip::CallStateCallback& on_call_state, std::string& error) {
      if (!fails_without_ending(command.type)) return run(flow, command, account, calls, on_call_state, error);
      // Call control reports these failures as an error state; the calls
      // themselves go on, so they must stay live here too.
      const sip::CallStateCallback kept = [&engine, &on_call_state](int state, int code, const std::string& call_id,
                                                                    const std::string& text) {
        // Only state 7 is diverted, and only when report_command_failure returns true; other
        // reports pass on unchanged.
        if (state == 7 && report_command_failure(engine, call_id, code, text)) return;
        on_call_state(state, code, call_id, text);
      };
      return run(flow, command, account, calls, kept, error);
    };
  }
}

}  // namespace quillon::engine
