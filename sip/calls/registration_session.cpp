#include "sip/calls/registration_session.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <thread>

#include "sip/calls/call_control.h"
#include "sip/calls/flow_setup.h"
#include "sip/calls/pbx_unregistration.h"
#include "sip/calls/register_exchange.h"
#include "sip/calls/register_request.h"
#include "sip/core/headers.h"
#include "sip/core/random_hex.h"
#include "sip/core/text.h"
#include "sip/transport/log_text.h"
#include "sip/transport/sip_timing_log.h"

namespace quillon::sip {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRegisterDeadlineMs = 32000;
constexpr int kRemovalDeadlineMs = 1500;
constexpr int kMaxReadsPerTurn = 64;
// The socket wait while calls are up (their timers and media are polled) or
// when nothing signals new work.
constexpr int kPollWaitMs = 200;

bool network_moved(const RegistrationNetwork* network, uint64_t generation) {
  return network != nullptr && network->generation.load() != generation;
}

// Everything one session owns; released when it returns.
class Session {
 public:
  explicit Session(RegistrationSessionInputs& in)
      : in_(in), account_(in.account), parser_(session_parser_limits()), guard_(calls_, in.on_call_state) {}
  ~Session() {
    // The guard reports what the agent leaves unanswered, before the agent goes.
    simple_guard_.reset();
    calls_.simple = nullptr;
    calls_.message_waiting = nullptr;
    simple_.reset();
  }

  bool run();

 private:
  bool fail(const std::string& text) {
    in_.error = text;
    return false;
  }
  // A failed send, read, wait, handler, command or timer step: the call
  // transport recovery may keep the calls.
  bool failed_operation() {
    recoverable_ = true;
    return false;
  }
  void log(const std::string& line) const {
    if (in_.log) in_.log(line);
  }
  void abort_fixed_port_flow() {
    if (flow_.keep_local_port && calls_.empty()) flow_.abort_transport();
  }
  bool push_mode() const { return !account_.push_token.empty(); }
  bool record_bindings() const { return storage::SipAccount::needs_own_registration(account_); }

  bool check_saved_binding();
  bool set_up_flow();
  bool make_identity();
  bool remove_previous_binding();
  bool register_now(Message& response, int deadline_ms, bool* credentials_refused = nullptr);
  bool after_first_registration(const Message& response);
  bool turn(bool& leave);
  bool push_wake(bool& registered);
  bool read_incoming();
  bool handle_message(const Message& m);
  bool keepalive();
  bool refresh();
  void subscribe_message_waiting();
  Clock::time_point next_keepalive_time(Clock::time_point now) const;
  int wait_ms() const;
  bool stop_session();
  RelayResume resume_at_relay(const std::string& call_id, std::string& error);
  // Reconnecting with no call left: the next session registers afresh.
  bool transport_gone() const { return transport_.reconnecting && calls_.empty(); }

  RegistrationSessionInputs& in_;
  const storage::SipAccount& account_;
  SipFlow flow_;
  MessageStreamParser parser_;
  CallRuntimes calls_;
  ConnectionLossGuard guard_;
  std::unique_ptr<SimpleSession> simple_;
  std::optional<SimpleSession::close_guard> simple_guard_;
  std::string call_id_;
  std::string from_tag_;
  int64_t cseq_ = 0;
  int32_t requested_ = 0;
  int32_t granted_ = 0;
  DigestAuth digest_;
  // The message-waiting dialog, made once and kept across refreshes.
  MessageWaitingSubscription message_waiting_;
  // Messaging actions run only for a profile attached to the runtime.
  bool messaging_attached_ = false;
  Clock::time_point heartbeat_due_;
  Clock::time_point keepalive_due_;
  Clock::time_point refresh_due_ = Clock::time_point::max();
  CallTransportState transport_;
  bool recoverable_ = false;
  // Messaging actions were left queued for the next turn.
  bool actions_left_ = false;
  std::vector<uint8_t> buffer_ = std::vector<uint8_t>(65536);
};

bool Session::check_saved_binding() {
  RegistrationBinding& b = *in_.binding;
  if (b.clear_if_expired(Clock::now()) && !b.persist(in_.error)) return false;
  if (b.contact.empty() || !b.account) return true;
  const storage::SipAccount& copy = *b.account;
  const bool plain = !account_.hosted_profile && account_.push_token.empty() && !copy.hosted_profile &&
                     copy.push_token.empty();
  if (plain && (copy.username != account_.username || !same_registration_target(copy, account_))) {
    b.clear();
    return b.persist(in_.error);
  }
  if (!same_registration_account(copy, account_)) {
    in_.on_registration_state(2, 0, "Removing previous PBX registration");
    const storage::SipAccount saved = copy;
    if (!confirm_pbx_unregistration(saved, in_.error, in_.trace, &b, in_.log)) {
      if (in_.error.empty()) in_.error = "Previous PBX unregistration unconfirmed; registration paused";
      return false;
    }
  }
  return true;
}

bool Session::set_up_flow() {
  flow_.message_observer = in_.trace;
  flow_.cancelled_answer_teardown = cancelled_answer_teardown;
  if (in_.log) flow_.log = in_.log;
  if (account_.qos_settings) flow_.traffic_class_source = make_traffic_class_source(account_);
  if (!account_.hosted_profile && !push_mode() && in_.pause != nullptr) {
    flow_.cancel_requested = make_cancel_check(*in_.pause);
  }
  if (in_.binding != nullptr && record_bindings() && !is_udp_transport(account_.transport)) {
    flow_.binding_id = registration_binding_id(in_.binding->contact);
  }
  if (in_.log) {
    log("SIP registration configuration domain=" + quote_for_log(account_.domain) +
        " subdomain=" + quote_for_log(account_.subdomain) + " proxy=" + quote_for_log(account_.proxy) +
        " connection_host=" + quote_for_log(account_.server_host()) +
        " transport=" + quote_for_log(account_.transport) +
        " configured_port=" + quote_for_log(std::to_string(account_.sip_port)) +
        " ip_version=" + quote_for_log(account_.ip_version));
  }
  const uint16_t local_port = account_local_port(account_);
  flow_.keep_local_port =
      !account_.hosted_profile && !is_udp_transport(account_.transport) && !push_mode() && local_port >= 1;
  flow_.allow_legacy_tls = account_.allow_legacy_tls && !account_.hosted_profile && !push_mode();
  flow_.ip_version = account_.ip_version;
  flow_.relay_prefers_ipv4 = push_mode() && !account_.hosted_profile;
  flow_.nat64 = account_.nat64 && !account_.hosted_profile;
  if (!apply_static_address(account_, flow_, in_.error)) return false;
  const bool verify = account_.verify_tls_certificate || account_.hosted_profile || push_mode();
  const std::string tls_name = push_mode() ? account_.server_host() : account_.sip_domain();
  return flow_.connect_service(account_.server_host(), account_.sip_port, account_.transport, tls_name, local_port,
                               verify, in_.stop, in_.error, in_.srv_resolver);
}

bool Session::make_identity() {
  if (account_.next_register_cseq && !account_.hosted_profile && !push_mode() && !account_.reg_call_id.empty()) {
    call_id_ = account_.reg_call_id;
    from_tag_ = account_.reg_from_tag;
  } else {
    call_id_ = random_hex(16) + "@" + flow_.local_host();
    from_tag_ = random_hex(8);
  }
  cseq_ = account_.register_cseq;
  if (call_id_.empty() || call_id_[0] == '@' || from_tag_.empty()) {
    return fail("Secure SIP identifier generation failed.");
  }
  return true;
}

bool Session::remove_previous_binding() {
  RegistrationBinding& b = *in_.binding;
  Message probe;
  bool same_direct = false;
  if (make_register(account_, flow_, static_cast<uint32_t>(std::max<int64_t>(cseq_, 0)), call_id_, from_tag_,
                    account_.reg_expiry, probe, in_.error)) {
    same_direct = b.matches_registration(account_, header_value(probe, "Contact"));
  }
  in_.on_registration_state(2, 0, "Removing previous PBX registration");
  const storage::SipAccount copy = b.account ? *b.account : account_;
  int64_t cseq = copy.register_cseq;
  int32_t requested = 0;
  int32_t granted = 0;
  DigestAuth digest;
  Message response;
  const std::string contact = b.contact;
  RegisterExchange x(flow_, parser_, copy, cseq, copy.reg_call_id.empty() ? call_id_ : copy.reg_call_id,
                     copy.reg_call_id.empty() ? from_tag_ : copy.reg_from_tag, requested, granted, digest,
                     in_.stop, calls_, in_.on_call_state, response, in_.error);
  x.deadline_ms = kRemovalDeadlineMs;
  x.contact_to_remove = contact;
  x.pause = in_.pause;
  x.removed = &b;
  x.hooks = &in_.hooks;
  bool ok = register_transaction(x);
  if (ok && response.status >= 200 && response.status < 300 && granted == 0) {
    b.clear();
    return b.persist(in_.error);
  }
  if (same_direct && in_.error == "SIP transaction timed out." && !in_.stop.load() &&
      (in_.pause == nullptr || in_.pause->load() == 0) && calls_.empty()) {
    flow_.drop_register_transactions();
    in_.error.clear();
    log("Previous PBX unregistration timed out; renewing the same direct binding");
    return true;
  }
  if (flow_.keep_local_port) flow_.abort_transport();
  return fail("Previous PBX unregistration unconfirmed; registration paused");
}

bool Session::register_now(Message& response, int deadline_ms, bool* credentials_refused) {
  RegisterExchange x(flow_, parser_, account_, cseq_, call_id_, from_tag_, requested_, granted_, digest_,
                     in_.stop, calls_, in_.on_call_state, response, in_.error);
  x.deadline_ms = deadline_ms;
  x.record = record_bindings() ? in_.binding : nullptr;
  x.network = in_.network;
  x.network_generation = in_.network_generation;
  x.pause = in_.pause;
  x.hooks = &in_.hooks;
  const bool ok = register_transaction(x);
  if (credentials_refused != nullptr) *credentials_refused = x.credentials_refused;
  return ok;
}

bool Session::after_first_registration(const Message& response) {
  if (push_mode()) {
    std::string token = header_value(response, "X-Push-Resume-Token");
    if (!token.empty() && token.size() <= 256) transport_.resume_token = token;
  }
  transport_.network = in_.call_network != nullptr ? in_.call_network : in_.network;
  if (push_mode() && transport_.resume_token.empty()) transport_.network = nullptr;
  if (transport_.network != nullptr) transport_.accepted_generation = transport_.network->generation.load();
  transport_.stop = &in_.stop;
  transport_.reset_parser = [this] { parser_.reset(); };
  transport_.resume_at_relay = [this](const std::string& call_id, std::string& error) {
    return resume_at_relay(call_id, error);
  };
  in_.on_registration_state(4, response.status, "Registered");
  const uint64_t wake = in_.wake_sequence.load();
  in_.served_wake_sequence.store(wake);
  if (wake != 0) std::fprintf(stderr, "QV_PUSH_WAKE registered sequence=%llu flow=new\n", (unsigned long long)wake);
  if (in_.hooks.make_simple_session) {
    SimpleRuntime* runtime = in_.simple_runtime;
    const int32_t profile = account_.profile_id;
    simple_ = in_.hooks.make_simple_session(flow_, account_, [runtime, profile](const SimpleEvent& event) {
      if (runtime != nullptr) runtime->post_event(profile, event);
    });
    if (simple_) simple_guard_.emplace(*simple_, runtime, profile);
    if (simple_ && runtime != nullptr && simple_->enabled()) {
      runtime->attach_session(account_);
      messaging_attached_ = true;
      calls_.simple = simple_.get();
    }
  }
  if (!make_message_waiting_subscription(flow_, message_waiting_)) {
    return fail("Secure SIP identifier generation failed.");
  }
  calls_.message_waiting = &message_waiting_;
  subscribe_message_waiting();
  refresh_due_ = next_refresh_time(granted_);
  keepalive_due_ = next_keepalive_time(Clock::now());
  heartbeat_due_ = Clock::now();
  sip_timing_log("worker-start flow=%p local_port=%u", static_cast<void*>(&flow_),
                 static_cast<unsigned>(flow_.local_port()));
  return true;
}

bool Session::push_wake(bool& registered) {
  registered = false;
  const uint64_t wake = in_.wake_sequence.load();
  if (push_mode()) {
    in_.served_wake_sequence.store(wake);
    return true;
  }
  if (in_.served_wake_sequence.load() >= wake || network_moved(in_.network, in_.network_generation)) return true;
  std::fprintf(stderr, "QV_PUSH_WAKE reregistering sequence=%llu flow=existing\n", (unsigned long long)wake);
  Message response;
  if (!register_now(response, kRegisterDeadlineMs) || response.status < 200 || response.status >= 300) {
    if (in_.error.empty()) in_.error = registration_failure_text(response.status, response.reason);
    return false;
  }
  in_.on_registration_state(4, response.status, "Registered");
  in_.served_wake_sequence.store(wake);
  std::fprintf(stderr, "QV_PUSH_WAKE registered sequence=%llu flow=existing\n", (unsigned long long)wake);
  subscribe_message_waiting();
  refresh_due_ = next_refresh_time(granted_);
  keepalive_due_ = next_keepalive_time(Clock::now());
  registered = true;
  return true;
}

bool Session::handle_message(const Message& m) {
  bool ok = m.is_request ? (in_.hooks.handle_incoming_request
                                ? in_.hooks.handle_incoming_request(flow_, m, account_, calls_, in_.on_call_state,
                                                                    in_.error)
                                : answer_unhandled_request(flow_, m, in_.error))
                         : dispatch_response(flow_, m, account_, calls_, in_.on_call_state, in_.hooks, in_.error);
  if (ok) calls_.run_pending_actions();
  return ok;
}

bool Session::read_incoming() {
  // A blocking exchange leaves in the parser what came behind its response.
  std::vector<Message> buffered;
  if (!flow_.is_udp && !take_buffered_messages(parser_, buffered, in_.error)) return false;
  for (const Message& m : buffered) {
    if (!handle_message(m)) return failed_operation();
  }
  bool ready = false;
  const int wait = buffered.empty() ? wait_ms() : 0;
  const int wake_fd = in_.wake != nullptr ? in_.wake->fd() : -1;
  if (!flow_.wait_readable(wait, wake_fd, ready, in_.error)) return failed_operation();
  for (int i = 0; i < kMaxReadsPerTurn && ready; ++i) {
    std::vector<Message> messages;
    size_t bytes = 0;
    if (!read_messages(flow_, parser_, buffer_, messages, bytes, in_.error)) {
      if (parser_.failed()) return false;
      if (in_.error.empty()) in_.error = "SIP connection closed";
      return failed_operation();
    }
    for (const Message& m : messages) {
      if (!handle_message(m)) return failed_operation();
    }
    if (bytes == 0 && messages.empty()) break;
    if (!flow_.wait_readable(0, ready, in_.error)) return failed_operation();
    if (!ready) calls_.run_pending_actions();
  }
  return true;
}

bool Session::keepalive() {
  const auto now = Clock::now();
  if (now < keepalive_due_) return true;
  if (flow_.is_udp && !account_.udp_keepalives) return true;
  static const uint8_t kCrlf[] = {'\r', '\n', '\r', '\n'};
  if (!flow_.write_raw(kCrlf, in_.error)) return failed_operation();
  if (in_.on_keepalive) in_.on_keepalive();
  keepalive_due_ = next_keepalive_time(now);
  return true;
}

int Session::wait_ms() const {
  if (in_.wake == nullptr || in_.wake->fd() < 0 || !calls_.empty() || transport_.reconnecting ||
      !calls_.deferred_responses.empty()) {
    return kPollWaitMs;
  }
  if (actions_left_) return 0;
  const auto now = Clock::now();
  // The heartbeat bounds the sleep.
  Clock::time_point due = heartbeat_due_;
  if (!flow_.is_udp || account_.udp_keepalives) due = std::min(due, keepalive_due_);
  if (!push_mode()) due = std::min(due, refresh_due_);
  due = std::min(due, flow_.next_timer());
  if (due <= now) return 0;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(due - now);
  if (messaging_attached_) {
    const auto refresh = simple_->next_refresh_in();
    if (refresh < left) left = std::chrono::ceil<std::chrono::milliseconds>(refresh);
  }
  return static_cast<int>(std::clamp<int64_t>(left.count(), 0, 5000));
}

Clock::time_point Session::next_keepalive_time(Clock::time_point now) const {
  if (!flow_.is_udp) return now + in_.stream_keepalive_interval;
  return now + std::chrono::seconds(account_.udp_keepalive_interval);
}

void Session::subscribe_message_waiting() {
  sip::subscribe_message_waiting(flow_, account_, message_waiting_,
                                 [this](const Message& request, Message& response, std::string& error) {
                                   return transact(flow_, parser_, request, response, in_.stop, account_, calls_,
                                                   in_.on_call_state, &in_.hooks, error, 32000, in_.pause);
                                 });
}

bool Session::refresh() {
  if (push_mode() || Clock::now() < refresh_due_ || network_moved(in_.network, in_.network_generation)) return true;
  Message response;
  if (!register_now(response, kRegisterDeadlineMs) || response.status < 200 || response.status >= 300) {
    if (in_.error.empty()) in_.error = registration_failure_text(response.status, response.reason);
    return false;
  }
  in_.on_registration_state(4, response.status, "Registered");
  subscribe_message_waiting();
  refresh_due_ = next_refresh_time(granted_);
  return true;
}

bool Session::turn(bool& leave) {
  leave = false;
  SipPhaseTimer timer("worker-turn", -1, true);
  const auto now = Clock::now();
  if (now >= heartbeat_due_) {
    sip_timing_log("worker-heartbeat flow=%p calls=%zu reconnect=%d", static_cast<void*>(&flow_), calls_.size(),
                   transport_.reconnecting ? 1 : 0);
    heartbeat_due_ = now + std::chrono::seconds(5);
  }
  expire_call_transports(calls_, in_.on_call_state);
  if (transport_gone()) return fail("Call transport disconnected; restoring registration");
  if (network_moved(in_.network, in_.network_generation) && calls_.empty()) {
    abort_fixed_port_flow();
    return fail("Network changed; removing old PBX binding on the new path");
  }
  // Call commands until none is left: the engine's queue first, then the
  // local conference's.
  if (in_.hooks.run_multi_call_command) {
    while (true) {
      CallCommand command;
      bool have = in_.poll_command(command);
      if (!have && in_.hooks.take_conference_command) have = in_.hooks.take_conference_command(calls_, command);
      if (!have) break;
      SipPhaseTimer phase("call-command", -1, true);
      sip_timing_log("call-command type=%d value=%d", command.type, command.value);
      if (!in_.hooks.run_multi_call_command(flow_, command, account_, calls_, in_.on_call_state, in_.error)) {
        // Kept on the call, to be applied once the transport is back.
        if (CallRuntime* call = calls_.find(command.call_id)) {
          if (command.type == 5) call->queued_hold = command.value != 0;
          if (command.type == 6) call->queued_video = command.value != 0;
        }
        return failed_operation();
      }
      calls_.compact();
    }
  }
  if (in_.hooks.run_call_upkeep &&
      !in_.hooks.run_call_upkeep(flow_, account_, calls_, in_.on_call_state, in_.error)) {
    return failed_operation();
  }
  calls_.compact();
  if (transport_gone()) return fail("Call transport disconnected; restoring registration");
  if (transport_.network != nullptr && !calls_.empty() && !transport_.network->available.load()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return true;
  }
  if (calls_.clock() < transport_.retry_not_before) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return true;
  }
  if (transport_.network != nullptr && !calls_.empty() &&
      (transport_.network->generation.load() != transport_.accepted_generation || transport_.reconnecting)) {
    if (!in_.hooks.handle_network_change) {
      transport_.accepted_generation = transport_.network->generation.load();
      return true;
    }
    const TurnStep step =
        in_.hooks.handle_network_change(flow_, account_, calls_, transport_, in_.on_call_state, in_.error);
    if (step == TurnStep::kEndSession) return false;
    if (step == TurnStep::kEndTurn) return true;
  }
  // Hang-up delivery, media, transaction timers and timed-out calls, then
  // the responses deferred while a REGISTER was waiting.
  if (in_.hooks.run_call_timers) {
    if (!in_.hooks.run_call_timers(flow_, account_, calls_, transport_, in_.on_call_state, in_.error)) {
      return failed_operation();
    }
  } else {
    std::vector<std::string> unacknowledged;
    if (!flow_.process_timers(calls_.deferred_responses, unacknowledged, in_.error)) return failed_operation();
  }
  // A hang-up that could not go out may have lost the transport: the
  // deferred responses wait for it.
  if (transport_.reconnecting) return true;
  std::vector<Message> deferred;
  deferred.swap(calls_.deferred_responses);
  for (const Message& m : deferred) {
    if (!dispatch_response(flow_, m, account_, calls_, in_.on_call_state, in_.hooks, in_.error)) {
      return failed_operation();
    }
  }
  if (messaging_attached_) {
    // Queued actions first; the refresh step once the queue is empty.
    actions_left_ = true;
    for (int i = 0; i < kMaxReadsPerTurn; ++i) {
      std::optional<SimpleEvent> action = in_.simple_runtime->take_action(account_.profile_id);
      if (!action) {
        actions_left_ = false;
        if (!simple_->refresh_due(in_.error)) return false;
        break;
      }
      if (!simple_->execute(*action, in_.error)) return false;
    }
  }
  if (in_.pause != nullptr) {
    int expected = 1;
    if (in_.pause->compare_exchange_strong(expected, calls_.empty() ? 2 : 3) && calls_.empty()) {
      leave = true;
      return true;
    }
  }
  if (in_.hooks.run_per_call_timers &&
      !in_.hooks.run_per_call_timers(flow_, account_, calls_, in_.on_call_state, in_.error)) {
    return failed_operation();
  }
  if (in_.hooks.run_conference_upkeep) in_.hooks.run_conference_upkeep(calls_, in_.on_call_state);
  bool registered = false;
  if (!push_wake(registered)) return false;
  if (registered) return true;
  if (!read_incoming()) return false;
  if (!keepalive()) return false;
  return refresh();
}

RelayResume Session::resume_at_relay(const std::string& call_id, std::string& error) {
  if (cseq_ < 0 || cseq_ > std::numeric_limits<int32_t>::max()) {
    error = "Relay resume sequence exhausted";
    return RelayResume::kRefused;
  }
  Message request;
  if (!make_register(account_, flow_, static_cast<uint32_t>(cseq_), call_id_, from_tag_, requested_, request, error)) {
    return RelayResume::kRefused;
  }
  ++cseq_;
  request.headers.push_back({"X-Push-Resume-Token", transport_.resume_token});
  request.headers.push_back({"X-Push-Resume-Call-ID", call_id});
  Message response;
  const bool done = transact(flow_, parser_, request, response, in_.stop, account_, calls_, in_.on_call_state,
                             &in_.hooks, error, 3000, nullptr);
  if (parser_.failed()) {
    if (error.empty()) error = parser_.error();
    return RelayResume::kEndSession;
  }
  calls_.compact();
  if (calls_.empty()) {
    error = "Call transport disconnected; restoring registration";
    return RelayResume::kEndSession;
  }
  if (done && response.status == 200) return RelayResume::kResumed;
  if (error.empty()) error = "Relay resume rejected with SIP " + std::to_string(response.status);
  return RelayResume::kRefused;
}

bool Session::stop_session() {
  if (messaging_attached_) simple_->withdraw();
  if (push_mode() || account_.push_registration_mode == "PushSingleRegister") {
    std::fprintf(stderr, "QV_REGISTER unregister_skipped reason=push_single_register\n");
    if (in_.unregister_confirmation != nullptr && in_.unregister_confirmation->load() == 1) {
      in_.unregister_confirmation->store(2);
    }
    abort_fixed_port_flow();
  } else if ((in_.unregister_confirmation != nullptr && in_.unregister_confirmation->load() == 1) ||
             (flow_.keep_local_port && calls_.empty() && (in_.pause == nullptr || in_.pause->load() != 2))) {
    const std::atomic<bool> never{false};
    int32_t requested = 0;
    int32_t granted = 0;
    Message response;
    std::string error;
    RegisterExchange x(flow_, parser_, account_, cseq_, call_id_, from_tag_, requested, granted, digest_,
                       never, calls_, in_.on_call_state, response, error);
    x.deadline_ms = kRemovalDeadlineMs;
    x.contact_to_remove = in_.binding != nullptr ? in_.binding->contact : std::string();
    x.removed = in_.binding;
    x.hooks = &in_.hooks;
    const bool confirmed = register_transaction(x) && response.status >= 200 && response.status < 300 &&
                           requested == 0 && granted == 0;
    abort_fixed_port_flow();
    if (!confirmed) log("Idle PBX unregistration unconfirmed; binding retained for cleanup");
    if (confirmed && in_.binding != nullptr) {
      in_.binding->clear();
      if (!in_.binding->persist(in_.error)) {
        if (in_.unregister_confirmation != nullptr) in_.unregister_confirmation->store(-1);
        return false;
      }
    }
    if (in_.unregister_confirmation != nullptr) in_.unregister_confirmation->store(confirmed ? 2 : -1);
  } else {
    uint32_t cseq = static_cast<uint32_t>(std::max<int64_t>(cseq_, 0));
    ++cseq_;
    if (account_.next_register_cseq && !account_.next_register_cseq(cseq, in_.error)) return false;
    Message request;
    std::string error;
    // write_message traces and observes the request itself.
    if (!make_register(account_, flow_, cseq, call_id_, from_tag_, 0, request, error) ||
        !digest_.authorize(request, account_.auth_user.empty() ? account_.username : account_.auth_user,
                           account_.password, error) ||
        !flow_.write_message(request, error)) {
      log("SIP unregistration not sent: " + error);
    }
    if (in_.pause != nullptr && in_.pause->load() == 2) abort_fixed_port_flow();
  }
  calls_.fail_all(in_.on_call_state, "SIP engine stopped");
  return true;
}

bool Session::run() {
  const std::string& t = account_.transport;
  if (!is_udp_transport(t) && !is_tls_transport(t) && !equals_ignore_ascii_case(t, "TCP")) {
    return fail("Unsupported SIP account transport.");
  }
  if (in_.binding != nullptr && !check_saved_binding()) return false;
  in_.on_registration_state(2, 0, "Connecting");
  calls_.on_conference = in_.on_conference;
  calls_.on_message_waiting = in_.on_message_waiting;
  calls_.activation = in_.activation;
  calls_.on_remote_hold = in_.on_remote_hold;
  if (in_.call_clock) calls_.clock = in_.call_clock;
  if (!account_.hosted_profile) {
    calls_.conference = in_.conference;
    calls_.queue_command = in_.queue_command;
  }
  if (!set_up_flow()) return false;
  in_.on_registration_state(3, 0, "Authenticating");
  if (!make_identity()) return false;
  // The removal of a previous binding serves no incoming call or video.
  if (in_.binding != nullptr && !in_.binding->contact.empty() && !remove_previous_binding()) return false;
  calls_.on_incoming_call = in_.on_incoming_call;
  calls_.on_video_request = in_.on_video_request;
  calls_.on_video_state = in_.on_video_state;
  if (in_.network != nullptr &&
      (!in_.network->available.load() || in_.network->generation.load() != in_.network_generation)) {
    abort_fixed_port_flow();
    return fail("Network changed during PBX unregistration");
  }
  requested_ = account_.reg_expiry;
  Message response;
  bool credentials_refused = false;
  if (!register_now(response, kRegisterDeadlineMs, &credentials_refused)) {
    abort_fixed_port_flow();
    // A challenge that refuses the credentials again is the registrar's final
    // word; any other failure keeps the exchange's own text.
    if (credentials_refused) {
      in_.error = registration_failure_text(response.status, response.reason);
      in_.on_registration_state(5, response.status, in_.error);
    }
    return false;
  }
  if (response.status < 200 || response.status >= 300) {
    abort_fixed_port_flow();
    in_.error = registration_failure_text(response.status, response.reason);
    in_.on_registration_state(5, response.status, in_.error);
    return false;
  }
  if (!after_first_registration(response)) return false;
  while (!in_.stop.load()) {
    bool leave = false;
    recoverable_ = false;
    if (!turn(leave)) {
      if (in_.error.empty()) in_.error = "SIP connection closed";
      // The failed operation is abandoned for this turn; the calls wait for
      // the transport to come back.
      if (recoverable_ && recover_call_transport(account_, calls_, transport_, in_.on_call_state, in_.error)) {
        continue;
      }
      return false;
    }
    if (leave) break;
  }
  return stop_session();
}

}  // namespace

std::chrono::steady_clock::time_point next_refresh_time(int32_t granted_expiry) {
  if (granted_expiry <= 0) return Clock::time_point::max();
  return Clock::now() + std::chrono::milliseconds(static_cast<int64_t>(granted_expiry) * 800);
}

std::function<int()> make_traffic_class_source(const storage::SipAccount& account) {
  if (!account.qos_settings) return {};
  auto source = account.qos_settings;
  return [source]() { return static_cast<int>(source().SipIpv6); };
}

std::function<bool()> make_cancel_check(const std::atomic<int>& pause) {
  return [&pause]() { return pause.load() == 1; };
}

bool dispatch_response(SipFlow& flow, const Message& response, const storage::SipAccount& account,
                       CallRuntimes& calls, const CallStateCallback& call_state, const CallControlHooks& hooks,
                       std::string& error) {
  if (calls.simple != nullptr) {
    bool consumed = false;
    if (!calls.simple->handle_response(response, consumed, error)) return false;
    if (consumed) return true;
  }
  bool keep = true;
  if (!flow.transaction_filter(response, keep, error)) return false;
  if (!keep) return true;
  if (hooks.handle_dialog_response) {
    for (size_t i = 0; i < calls.entries.size(); ++i) {
      if (!calls.entries[i]) continue;
      if (!hooks.handle_dialog_response(flow, response, account, *calls.entries[i], calls, call_state, error)) {
        return false;
      }
    }
  }
  calls.compact();
  return true;
}

bool run_registration_session(RegistrationSessionInputs& in) {
  in.error.clear();
  try {
    Session session(in);
    return session.run();
  } catch (const std::exception& e) {
    in.error = e.what();
    return false;
  }
}

}  // namespace quillon::sip
