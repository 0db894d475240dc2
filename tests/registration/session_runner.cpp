/*
 * Runs a registration session on a thread of its own and keeps what it reports for a test to read.
 * The session's callbacks append states, messages and log text under one mutex, and the accessors
 * return copies taken under that same mutex. wait_state sleeps on a condition variable that new
 * states and the session's end both signal, so a failed session wakes a waiter early. Plain
 * options must be set before start(), whose thread reads them into the session's inputs.
 * query_contacts stands apart and asks a registrar directly over its own flow.
 */
#include "tests/registration/session_runner.h"

#include <algorithm>

#include "sip/calls/register_exchange.h"
#include "sip/calls/register_request.h"
#include "sip/core/headers.h"
#include "sip/core/random_hex.h"

namespace quillon::testing {

void SessionRunner::start() {
  thread_ = std::thread([this] {
    std::string session_error;
    sip::RegistrationSessionInputs in{
        .account = account,
        .stop = stop,
        .wake_sequence = wake,
        .served_wake_sequence = served,
        .on_registration_state =
            [this](int state, int code, const std::string& text) {
              std::lock_guard<std::mutex> lock(mutex_);
              states_.push_back({state, code, text});
              changed_.notify_all();
            },
        .poll_command = [](sip::CallCommand&) { return false; },
        .on_call_state = [](int, int, const std::string&, const std::string&) {},
        .error = session_error,
        .trace =
            [this](bool sent, const sip::Message& m) {
              // Runs before the lock is taken, so a test's callback may call sent() or logs()
              // without deadlocking on the non-recursive mutex.
              if (on_trace) on_trace(sent, m);
              std::string text;
              std::string e;
              m.serialize(text, e);
              std::lock_guard<std::mutex> lock(mutex_);
              logs_ += text;
              (sent ? sent_ : received_).push_back(m);
            },
        .unregister_confirmation = use_unregister_cell ? &unregister_cell : nullptr,
        .pause = pause,
        .binding = binding,
        .network = network,
        .network_generation = network_generation,
        .log =
            [this](const std::string& line) {
              std::lock_guard<std::mutex> lock(mutex_);
              logs_ += line + "\n";
            },
    };
    in.simple_runtime = simple_runtime;
    in.on_message_waiting = on_message_waiting;
    in.hooks = hooks;
    in.stream_keepalive_interval = stream_keepalive;
    in.on_keepalive = [this] { ++keepalives; };
    bool ok = sip::run_registration_session(in);
    std::lock_guard<std::mutex> lock(mutex_);
    // The outcome and done_ change under one lock, so a waiter woken by done_ finds result and
    // error already in place.
    result = ok;
    error = session_error;
    done_ = true;
    changed_.notify_all();
  });
}

void SessionRunner::stop_and_join() {
  stop = true;
  // joinable() is false before start() and after a join, so a repeated call, such as the
  // destructor's after a test's own, does nothing more.
  if (thread_.joinable()) thread_.join();
}

// A 5 s timeout becomes 60 s. The from argument is an index into the reports: with three recorded,
// 3 lets only a fourth or later one match.
bool SessionRunner::wait_state(int state, std::chrono::milliseconds timeout, const std::string& text, size_t from) {
  std::unique_lock<std::mutex> lock(mutex_);
  // A loaded machine may run the session late; the wait ends as soon as the
  // state is there or the session has ended.
  timeout = std::max<std::chrono::milliseconds>(timeout, std::chrono::seconds(60));
  return changed_.wait_for(lock, timeout, [&] {
    for (size_t i = from; i < states_.size(); ++i) {
      if (states_[i].state == state && (text.empty() || states_[i].text == text)) return true;
    }
    return done_;
  }) && [&] {
    // The wait also succeeds when the session has ended, so the reports are searched again, still
    // under the lock, to tell a match from a mere end.
    for (size_t i = from; i < states_.size(); ++i) {
      if (states_[i].state == state && (text.empty() || states_[i].text == text)) return true;
    }
    return false;
  }();
}

std::vector<StateReport> SessionRunner::states() {
  std::lock_guard<std::mutex> lock(mutex_);
  return states_;
}

std::vector<sip::Message> SessionRunner::sent() {
  std::lock_guard<std::mutex> lock(mutex_);
  return sent_;
}

std::vector<sip::Message> SessionRunner::received() {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

std::string SessionRunner::logs() {
  std::lock_guard<std::mutex> lock(mutex_);
  return logs_;
}

bool query_contacts(int udp_port, const std::string& user, const std::string& password,
                    std::vector<std::string>& contacts, std::string& error) {
  contacts.clear();
  sip::SipFlow flow;
  std::atomic<bool> never{false};
  if (!flow.connect_service("127.0.0.1", udp_port, "UDP", "127.0.0.1", 0, false, never, error)) return false;
  storage::SipAccount a;
  a.username = user;
  a.password = password;
  a.domain = "127.0.0.1";
  a.transport = "UDP";
  sip::MessageStreamParser parser;
  sip::DigestAuth digest;
  sip::CallRuntimes calls;
  const std::string call_id = sip::random_hex(16) + "@127.0.0.1";
  const std::string tag = sip::random_hex(8);
  // Typically CSeq 1 draws a 401, accept_challenge takes it in, and CSeq 2 carries the
  // credentials. CSeq 3 leaves room for one more challenge; if that is challenged too, the query
  // fails as not authorized.
  for (uint32_t cseq = 1; cseq <= 3; ++cseq) {
    sip::Message request;
    if (!sip::make_register(a, flow, cseq, call_id, tag, 0, request, error)) return false;
    // A REGISTER without Contact changes no binding, and its 200 lists the present ones.
    std::erase_if(request.headers, [](const sip::Header& h) {
      return sip::header_name_equals(h.name, "Contact") || sip::header_name_equals(h.name, "Expires");
    });
    if (!digest.authorize(request, user, password, error)) return false;
    sip::Message response;
    if (!sip::transact(flow, parser, request, response, never, a, calls, {}, nullptr, error, 3000, nullptr)) {
      return false;
    }
    if (response.status == 401 || response.status == 407) {
      if (!digest.accept_challenge(response, error)) return false;
      continue;
    }
    if (response.status != 200) {
      error = "query answered " + std::to_string(response.status);
      return false;
    }
    for (const sip::Header& h : response.headers) {
      if (!sip::header_name_equals(h.name, "Contact")) continue;
      std::vector<std::string> items;
      // One Contact header may list several comma-separated values; each becomes an entry of its
      // own.
      if (sip::split_header_values(h.value, items, error)) contacts.insert(contacts.end(), items.begin(), items.end());
    }
    return true;
  }
  error = "query not authorized";
  return false;
}

}  // namespace quillon::testing
