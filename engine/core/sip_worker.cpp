/*
 * Runs one SIP account on its own thread. The thread checks the parser, loads the account and
 * enters a loop that runs one registration session after another until a stop, an acknowledged
 * reload or a session that ends for good. Between failed sessions it waits with a growing delay,
 * which a stop, a reload request, a network change or an incoming push can cut short. What happens
 * is reported through the registration mirror, and finished is set on every way out, exceptions
 * included, because reloading relies on it.
 */
#include <cstdio>
#include <exception>
#include <typeinfo>

#include "engine/bindings/registration_identity.h"
#include "engine/core/call_handling.h"
#include "engine/core/calls.h"
#include "engine/core/engine.h"
#include "sip/calls/pbx_unregistration.h"
#include "sip/core/message_parser.h"
#include "storage/account_loader.h"

namespace quillon::engine {
namespace {

// Set once at the start of a worker thread. The control functions read it to refuse calls that
// would make a worker join itself.
thread_local bool t_worker_thread = false;

// Both values are counters: 5 requests with 4 handled leaves one pending, and a session serves
// them by raising the handled count.
bool push_wake_pending(const SipWorker& worker) {
  return worker.push_wakes_handled.load() < worker.push_wake_requests.load();
}

// Null means that calls are not tied to the worker's network. That holds for PushSingleRegister
// without a token on an account that is not hosted, and for a hosted account with a token; other
// combinations get the worker's network.
const sip::RegistrationNetwork* binding_network(SipWorker& worker, const storage::SipAccount& account) {
  const bool single_register = !account.hosted_profile && account.push_token.empty() &&
                               account.push_registration_mode == "PushSingleRegister";
  const bool hosted_push = account.hosted_profile && !account.push_token.empty();
  return single_register || hosted_push ? nullptr : &worker.network;
}

// Runs one session to its end on the calling thread. True means that the worker is done, false
// that worker_loop should try again, with the reason in error.
bool run_session(qv_engine& engine, SipWorker& worker, const storage::SipAccount& account, std::string& error) {
  const bool needs_own = worker.needs_own_registration.load();
  const uint64_t generation = worker.network.generation.load();
  const int64_t account_id = worker.registered_account_id.load();
  const bool hosted = account.hosted_profile;
  // The inputs refer to the account, error and worker instead of owning them, so these must
  // outlive the session; the first two live on the stack of run_sip_worker_body.
  sip::RegistrationSessionInputs in{
      .account = account,
      .stop = worker.stop,
      .wake_sequence = worker.push_wake_requests,
      .served_wake_sequence = worker.push_wakes_handled,
      .on_registration_state =
          [&engine, &worker, needs_own, generation](int state, int code, const std::string& text) {
            // Keeps the registered flag and the report in step when reports come from more than
            // one place.
            std::lock_guard lock(worker.status_mutex);
            worker.registered.store(state == 4);
            // A success that belongs to an older network is not shown as registered: if the
            // session began at generation 7 and the worker is now at 8, the report becomes a
            // pending state 5.
            if (state == 4 && needs_own && worker.network.generation.load() != generation) {
              report_worker_registration(engine, worker, 5, 0, "Network changed; registration pending");
            } else {
              report_worker_registration(engine, worker, state, code, text);
            }
          },
      .poll_command = [](sip::CallCommand&) { return false; },
      .on_call_state =
          [&engine, account_id](int state, int code, const std::string& call_id, const std::string& detail) {
            engine.app_log.write("APP", "Account " + std::to_string(account_id) + " call " + call_id + " state=" +
                                            std::to_string(state) + " status=" + std::to_string(code) + " " +
                                            detail);
          },
      .error = error,
      .trace = sip_trace_callback(engine),
      .unregister_confirmation = &worker.unregistration,
      .simple_runtime = engine.simple_runtime.get(),
      .pause = &worker.reload,
      .binding = worker.keeps_bindings.load() ? &worker.binding : nullptr,
      .network = needs_own ? &worker.network : nullptr,
      .network_generation = generation,
      .call_network = binding_network(worker, account),
      .conference = engine.local_conference,
      .queue_command = [&engine](sip::CallCommand command) { requeue_call_command(engine, std::move(command)); },
      .on_message_waiting =
          [&engine, account_id, hosted](const sip::MessageWaiting& summary) {
            // Summaries of hosted accounts are not stored, so the table has no row from them.
            if (!hosted) store_message_waiting(engine, account_id, summary);
          },
      .log =
          [&engine, account_id](const std::string& text) {
            engine.app_log.write("APP", "Account " + std::to_string(account_id) + " direct " + text);
          },
  };
  install_call_callbacks(engine, worker, in);
  in.hooks.make_simple_session = [](sip::SipFlow& flow, const storage::SipAccount& a,
                                    sip::SimpleSession::EventFunction on_event) {
    return std::make_unique<sip::SimpleSession>(flow, a, std::move(on_event));
  };
  // Runs after the callbacks are installed, so the hook sees the inputs nearly complete and can
  // change them. The wake signal is set afterwards and is therefore this worker's own in any case.
  if (engine.complete_session_inputs) engine.complete_session_inputs(engine, worker, in);
  in.wake = &worker.wake_signal;
  // Commands and messaging actions are queued for whichever session owns
  // them: each wakes every running session.
  const sip::WakeHub::Membership awake(engine.worker_wakes, worker.wake_signal);
  if (engine.simple_runtime) {
    // The listener captures only the engine's hub, so it does not depend on the session that set
    // it. Each new session simply sets it again.
    engine.simple_runtime->set_action_listener([&hub = engine.worker_wakes] { hub.signal_all(); });
  }
  // A session_entry set on the engine takes the place of the real session and has to follow the
  // same return rule.
  return engine.session_entry ? engine.session_entry(in) : sip::run_registration_session(in);
}

// Waits under the worker's mutex for `limit` or until `done` holds.
template <typename Pred>
bool timed_wait(SipWorker& worker, std::chrono::milliseconds limit, Pred done) {
  // The condition runs with the mutex held and is checked again after every wake-up, so a spurious
  // one does not end the wait.
  std::unique_lock lock(worker.mutex);
  return worker.wake.wait_for(lock, limit, done);
}

void worker_loop(qv_engine& engine, SipWorker& worker, storage::SipAccount& account, std::string& error) {
  int backoff = 1;
  while (!worker.stop.load()) {
    int32_t asked = 1;
    // A request that arrives between two sessions is acknowledged here, before another session is
    // begun.
    if (worker.reload.compare_exchange_strong(asked, 2)) break;
    error.clear();
    // Bindings are dealt with before any new registration. On failure control goes back to the top
    // of the loop, where stop and reload are looked at again.
    if (!load_worker_binding(engine, worker, account, error) ||
        !cleanup_disabled_account_bindings(engine, worker, account, error)) {
      retry_binding_cleanup(engine, worker, error);
      continue;
    }
    if (!account.enabled) {
      // A contact left from an earlier registration would keep the disabled account reachable, so
      // the loop does not end until its removal is confirmed or a stop or reload comes in.
      if (!worker.binding.contact.empty()) {
        bool confirmed = false;
        if (worker.binding.account) {
          // Copied because the call also receives the binding that owns this account and could
          // change it meanwhile.
          const storage::SipAccount snapshot = *worker.binding.account;
          confirmed = sip::confirm_pbx_unregistration(snapshot, error, sip_trace_callback(engine), &worker.binding,
                                                      nullptr, &worker.stop);
        } else if (error.empty()) {
          error = "Previous PBX binding requires cleanup";
        }
        if (!confirmed) {
          if (error.empty()) error = "PBX unregistration unconfirmed";
          retry_binding_cleanup(engine, worker, error);
          continue;
        }
      }
      // 2 is the confirmation that answers a request of 1. Here there is no binding left to
      // remove.
      worker.unregistration.store(2);
      report_worker_registration(engine, worker, 0, 0, "SIP account disabled");
      break;
    }
    const bool needs_own = worker.needs_own_registration.load();
    if (needs_own && !worker.network.available.load()) {
      report_worker_registration(engine, worker, 5, 0, "Network unavailable");
      // The wait can also end by its time limit or a stop, so the loop starts over and tests
      // everything again instead of going on to a session.
      timed_wait(worker, engine.timings.network_wait, [&] {
        return worker.stop.load() || worker.reload.load() == 1 || worker.network.available.load();
      });
      continue;
    }
    // Remembered so that a session lost to a network change can be told from a real failure after
    // it returns. The former is retried at once and does not lengthen the delay.
    const uint64_t generation = worker.network.generation.load();
    error.clear();
    worker.registered.store(false);
    const bool ended = run_session(engine, worker, account, error);
    // A session can return while still marked as registered, and worker_can_dial must not accept
    // dials between sessions.
    worker.registered.store(false);
    if (ended || worker.stop.load() || worker.reload.load() == 2) break;
    if (needs_own && worker.network.generation.load() != generation) {
      backoff = 1;
      continue;
    }
    set_engine_last_error(engine, error);
    // An incoming push announces something that cannot wait for the delay, so the next session
    // starts at once.
    if (push_wake_pending(worker)) {
      report_worker_registration(engine, worker, 5, 0, error + " Reconnecting immediately for incoming push.");
      backoff = 1;
      continue;
    }
    report_worker_registration(engine, worker, 5, 0, error + " Retrying in " + std::to_string(backoff) + "s");
    bool woke_for_push = false;
    // The push is noted inside the condition because the result of the wait alone would not tell
    // it from a stop or a network change.
    timed_wait(worker, engine.timings.backoff_unit * backoff, [&] {
      if (push_wake_pending(worker)) woke_for_push = true;
      return worker.stop.load() || worker.reload.load() == 1 ||
             (needs_own && worker.network.generation.load() != generation) || woke_for_push;
    });
    if (woke_for_push) {
      std::fprintf(stderr, "QV_PUSH_WAKE interrupted_reconnect_backoff\n");
      backoff = 1;
    } else {
      // The delays run 1, 2, 4, 8, 16 and then 30, since 32 is cut to the limit. They are
      // multiples of backoff_unit.
      backoff = std::min(backoff * 2, 30);
    }
  }
}

}  // namespace

bool on_engine_worker_thread() { return t_worker_thread; }

// Only the first worker drives the engine's run state, and only out of 1 or 2. A worker that fails
// while qv_engine_stop has set 4 therefore cannot turn it into 3.
void first_worker_move_run_state(qv_engine& engine, SipWorker& worker, int32_t to) {
  if (&worker != &engine.first_worker) return;
  for (int32_t from : {1, 2}) {
    int32_t expected = from;
    if (engine.run_state.compare_exchange_strong(expected, to)) return;
  }
}

void log_thread_exception(const char* thread, const char* type, const char* message) {
  std::fprintf(stderr, "quillon exception in %s: %s: %s\n", thread, type, message);
}

// Sends one small OPTIONS request through the parser and back through the serializer. It needs no
// network or database, so a failure here points to the SIP code itself.
bool run_sip_parser_self_test(std::string& error) {
  static const char kUri[] = "sip:startup@engine.invalid";
  const std::string request = std::string("OPTIONS ") + kUri +
                              " SIP/2.0\r\n"
                              "Via: SIP/2.0/TCP localhost;branch=z9hG4bK-native-startup\r\n"
                              "Call-ID: native-startup\r\n"
                              "CSeq: 1 OPTIONS\r\n"
                              "Content-Length: 0\r\n"
                              "\r\n";
  // These limits apply to the parser of this test alone.
  sip::ParserLimits limits;
  limits.max_start_line = 2048;
  limits.max_header_line = 8192;
  limits.max_headers = 128;
  limits.max_header_block = 65536;
  limits.max_body = 131072;
  limits.max_message = 262144;
  limits.max_buffer = 524288;
  sip::MessageStreamParser parser(limits);
  sip::Message message;
  std::string text;
  std::string serialize_error;
  // The header block ends with an empty line and the body length is 0, so a single feed must yield
  // a complete message.
  if (parser.feed(request) && parser.next(message) == sip::ParseStatus::complete && message.is_request &&
      message.method == "OPTIONS" && message.request_uri == kUri && message.serialize(text, serialize_error) &&
      !text.empty()) {
    return true;
  }
  // The parser's error is empty if parsing went well but a field or the serializing did not, hence
  // the fixed text.
  error = !parser.error().empty() ? parser.error() : "Native SIP parser self-test failed.";
  return false;
}

// Refuses at once while a stop or any reload value is set, so that no new call starts under a
// session about to end.
bool worker_can_dial(qv_engine& engine, SipWorker& worker) {
  if (worker.stop.load() || worker.reload.load() != 0 || !worker.registered.load()) return false;
  // With stored accounts the mirror shows only the active worker, so each worker is judged by its
  // own state.
  const int32_t state = engine.stored_accounts_mode ? worker.state.load() : engine.mirrored_state.load();
  if (state == 4) return true;
  if (!worker.needs_own_registration.load() || !worker.network.available.load()) return false;
  std::lock_guard lock(engine.calls_mutex);
  for (const auto& [id, call] : engine.calls) {
    // A worker that is not at state 4 may still dial if its network is available and one of its
    // own calls is in state 3 or 4.
    if (call.worker == &worker && (call.state == 3 || call.state == 4)) return true;
  }
  return false;
}

void run_sip_worker_body(qv_engine& engine, SipWorker& worker) {
  // Reports made before the account is loaded go under the configured id; the id from the database
  // replaces it further down.
  worker.registered_account_id.store(worker.account_id);
  const auto began = std::chrono::steady_clock::now();
  std::string error;
  storage::SipAccount account;
  // finished comes last because other threads take it to mean that this worker will do nothing
  // more.
  auto finish = [&] {
    error.clear();
    worker.registered.store(false);
    worker.finished.store(true);
  };
  if (!run_sip_parser_self_test(error)) {
    set_engine_last_error(engine, error);
    first_worker_move_run_state(engine, worker, 3);
    return finish();
  }
  if (worker.stop.load()) {
    // A stop that came before the thread got going takes a starting engine back to 0; any other
    // run state is left alone.
    if (&worker == &engine.first_worker) {
      int32_t expected = 1;
      engine.run_state.compare_exchange_strong(expected, 0);
    }
    return finish();
  }
  first_worker_move_run_state(engine, worker, 2);
  const double ms =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - began).count() / 1e6;
  std::fprintf(stderr, "QV_ENGINE ready parser_serializer_ms=%.3f abi=%u\n", ms, 20u);
  // Without a database there is no account to register, so the worker ends while the run state
  // stays at 2.
  if (engine.database_path.empty()) return finish();
  report_worker_registration(engine, worker, 1, 0, "Loading account");
  // The second load runs only if the first one fails, and the account counts as unavailable only
  // if both do.
  if (!storage::load_primary_sip_account(engine.database_path, account, error, 0, false, worker.account_id) &&
      !storage::load_primary_sip_account(engine.database_path, account, error, 0, true, worker.account_id)) {
    set_engine_last_error(engine, error);
    report_worker_registration(engine, worker, 5, 0, error);
    return finish();
  }
  // The first attempt may have left its message here although the second succeeded.
  error.clear();
  // These values are taken from the account once per thread, so later changes to the account reach
  // them through a restart of the worker.
  worker.registered_account_id.store(account.id);
  worker.hosted.store(account.hosted_profile);
  worker.auto_speaker.store(account.auto_speaker_on);
  worker.call_recording.store(account.call_recording);
  worker.needs_own_registration.store(storage::SipAccount::needs_own_registration(account));
  // Holds only for an account that is neither hosted nor has a push token. reload_sip_workers uses
  // it to decide whether a plain reload also unregisters.
  worker.keeps_bindings.store(!account.hosted_profile && account.push_token.empty());
  worker.binding_loaded.store(false);
  install_call_handling_hooks(engine, account);
  worker_loop(engine, worker, account, error);
  finish();
}

// The previous thread must have been joined before. Everything is caught inside, as an exception
// that leaves a thread function ends the whole process.
void start_worker_thread(qv_engine& engine, SipWorker& worker) {
  worker.thread = std::thread([&engine, &worker] {
    t_worker_thread = true;
    try {
      run_sip_worker_body(engine, worker);
      return;
    } catch (const std::exception& e) {
      log_thread_exception("sip-worker", typeid(e).name(), e.what());
      try {
        // Both states are set before the full report, which builds strings and takes locks and
        // could itself throw; the failure is then at least visible in them.
        worker.state.store(5);
        first_worker_move_run_state(engine, worker, 3);
        report_sip_worker_failure(engine, worker, std::string("SIP worker stopped after an internal error: ") +
                                                      e.what());
      } catch (...) {
        log_thread_exception("sip-worker", "unknown", "failed to record SIP worker failure");
      }
    } catch (...) {
      log_thread_exception("sip-worker", "unknown", "non-std exception");
      try {
        worker.state.store(5);
        first_worker_move_run_state(engine, worker, 3);
        report_sip_worker_failure(engine, worker, "SIP worker stopped after an internal error: non-std exception");
      } catch (...) {
        log_thread_exception("sip-worker", "unknown", "failed to record SIP worker failure");
      }
    }
    // An exception skips the finish step of the body, so it is made up for here. Otherwise a
    // reload would wait for this worker until its deadline.
    worker.registered.store(false);
    worker.finished.store(true);
  });
}

// Stop is set before the notification, since a worker woken earlier would find nothing changed and
// go back to waiting. It must not be called on the worker's own thread, which cannot join itself.
void stop_and_join_worker(SipWorker& worker) {
  worker.stop.store(true);
  worker.notify();
  if (worker.thread.joinable()) worker.thread.join();
}

}  // namespace quillon::engine
