#include "engines/media/stun/stun_io.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <chrono>
#include <cstring>

#include "platform/secure_random.h"

namespace quillon::media {
namespace {

uint64_t now_ms() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

}  // namespace

void StunIoCounters::clear() {
  for (auto* c : {&stun_requests_sent, &stun_responses_accepted, &stun_messages_ignored,
                  &stun_timeouts, &ice_checks_sent, &ice_check_successes, &ice_responses_rejected,
                  &ice_check_timeouts, &ice_requests_accepted, &ice_responses_sent,
                  &ice_requests_dropped, &role_conflicts, &ice_requests_reported,
                  &ice_requests_refused}) {
    c->store(0);
  }
}

bool same_udp_peer(const UdpPeer& a, const UdpPeer& b) {
  if (!a.known || !b.known || a.address.ss_family != b.address.ss_family) return false;
  if (a.address.ss_family == AF_INET) {
    const auto& x = reinterpret_cast<const sockaddr_in&>(a.address);
    const auto& y = reinterpret_cast<const sockaddr_in&>(b.address);
    return x.sin_port == y.sin_port && x.sin_addr.s_addr == y.sin_addr.s_addr;
  }
  if (a.address.ss_family == AF_INET6) {
    const auto& x = reinterpret_cast<const sockaddr_in6&>(a.address);
    const auto& y = reinterpret_cast<const sockaddr_in6&>(b.address);
    return x.sin6_port == y.sin6_port && x.sin6_scope_id == y.sin6_scope_id &&
           std::memcmp(&x.sin6_addr, &y.sin6_addr, 16) == 0;
  }
  return false;
}

IceAddress ice_address_of(const UdpPeer& peer) {
  IceAddress a;
  if (peer.address.ss_family == AF_INET) {
    const auto& x = reinterpret_cast<const sockaddr_in&>(peer.address);
    a.family = 1;
    a.port = ntohs(x.sin_port);
    std::memcpy(a.address.data(), &x.sin_addr, 4);
  } else if (peer.address.ss_family == AF_INET6) {
    const auto& x = reinterpret_cast<const sockaddr_in6&>(peer.address);
    a.family = 2;
    a.port = ntohs(x.sin6_port);
    std::memcpy(a.address.data(), &x.sin6_addr, 16);
  } else {
    a.family = 0;
  }
  return a;
}

bool ice_address_text(const IceAddress& address, std::string& text) {
  char buffer[INET6_ADDRSTRLEN] = {};
  const int af = address.family == 1 ? AF_INET : address.family == 2 ? AF_INET6 : -1;
  if (af < 0 || inet_ntop(af, address.address.data(), buffer, sizeof buffer) == nullptr) {
    return false;
  }
  text = buffer;
  return true;
}

int resolve_udp_peer(const std::string& host, uint16_t port, int family, UdpPeer& out) {
  if (host.empty() || port == 0) return kStunIoBadArgument;
  addrinfo hints{};
  hints.ai_family = family == 1 ? AF_INET6 : AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_protocol = IPPROTO_UDP;
  addrinfo* list = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list) != 0 ||
      list == nullptr) {
    return kStunIoUnresolved;
  }
  UdpPeer peer;
  if (list->ai_addrlen > sizeof peer.address) {
    freeaddrinfo(list);
    return kStunIoUnresolved;
  }
  std::memcpy(&peer.address, list->ai_addr, list->ai_addrlen);
  peer.length = static_cast<socklen_t>(list->ai_addrlen);
  peer.known = true;
  freeaddrinfo(list);
  out = peer;
  return 0;
}

StunIo::StunIo(StunIoHooks hooks) : hooks_(std::move(hooks)) {}

int StunIo::gather_stun(const StunServerRequest& request, StunBindingResult* result) {
  if (result == nullptr || request.host.empty() || request.port == 0 ||
      (request.component != 1 && request.component != 2) ||
      (request.component == 2 && hooks_.rtcp_mux()) || request.initial_timeout_ms == 0 ||
      request.attempts == 0) {
    return kStunIoBadArgument;
  }
  *result = StunBindingResult{};
  if (!hooks_.reserved()) return kStunIoNotReserved;
  UdpPeer server;
  if (const int rc = hooks_.resolve(request.host, request.port, server); rc != 0) return rc;
  StunBindingRequest b;
  if (!platform::secure_random_bytes(b.transaction_id.data(), b.transaction_id.size())) {
    return kStunIoNoRandom;
  }
  b.software = kStunSoftwareServer;
  b.fingerprint = true;
  const StunBytes message = build_stun_binding_request(b);
  if (message.empty()) return kStunIoBadArgument;
  Attempt a;
  const int rc = transact(1, request.component, server, b.transaction_id, message, {},
                          request.initial_timeout_ms, request.attempts, a);
  if (rc == 0) {
    result->mapped_address = a.mapped;
    result->attempts_used = a.attempts_used;
    result->round_trip_ms = a.round_trip_ms;
  }
  return rc;
}

int StunIo::run_ice_check(const IceCheckTransaction& check, IceCheckOutcome* outcome) {
  if (outcome == nullptr || check.remote_host.empty() || check.remote_port == 0 ||
      (check.component != 1 && check.component != 2) ||
      (check.component == 2 && hooks_.rtcp_mux()) || check.initial_timeout_ms == 0 ||
      check.attempts == 0) {
    return kStunIoBadArgument;
  }
  *outcome = IceCheckOutcome{};
  if (!hooks_.reserved()) return kStunIoNotReserved;
  UdpPeer peer;
  if (const int rc = hooks_.resolve(check.remote_host, check.remote_port, peer); rc != 0) {
    return rc;
  }
  IceCheckRequest request = check.request;
  if (!platform::secure_random_bytes(request.transaction_id.data(),
                                     request.transaction_id.size())) {
    return kStunIoNoRandom;
  }
  const StunBytes message = build_ice_check_request(request);
  if (message.empty()) return kStunIoBadArgument;
  Attempt a;
  const int rc = transact(2, check.component, peer, request.transaction_id, message,
                          request.remote, check.initial_timeout_ms, check.attempts, a);
  outcome->attempts_used = a.attempts_used;
  if (rc != 0) return rc;
  outcome->mapped_address = a.mapped;
  outcome->error_code = a.error_code;
  outcome->round_trip_ms = a.round_trip_ms;
  if (a.error_code == 487) return kStunIoRoleConflict;
  if (a.error_code != 0) return kStunIoErrorAnswer;
  return 0;
}

int StunIo::transact(int kind, uint16_t component, const UdpPeer& peer,
                     const StunTransactionId& id, const StunBytes& message,
                     const IceCredentials& remote, uint32_t initial_timeout, uint32_t attempts,
                     Attempt& out) {
  {
    std::lock_guard lock(transaction_mutex_);
    if (transaction_.kind != 0) return kStunIoBusy;
    if (interrupted_) {
      interrupted_ = false;
      return kStunIoInterrupted;
    }
    transaction_ = Transaction{};
    transaction_.kind = kind;
    transaction_.component = component;
    transaction_.peer = peer;
    transaction_.id = id;
    transaction_.remote = remote;
  }
  auto end = [this] {
    // Caller holds transaction_mutex_.
    transaction_ = Transaction{};
  };
  uint64_t timeout = initial_timeout;
  for (uint32_t i = 1; i <= attempts; ++i) {
    const uint64_t sent_at = now_ms();
    const int send_rc = hooks_.send(component, peer, message.data(), message.size());
    if (send_rc != 0) {
      std::lock_guard lock(transaction_mutex_);
      end();
      return send_rc == kStunIoNotReserved ? kStunIoNotReserved : kStunIoSendFailed;
    }
    (kind == 1 ? counters_.stun_requests_sent : counters_.ice_checks_sent)++;
    out.attempts_used = i;
    std::unique_lock lock(transaction_mutex_);
    transaction_cv_.wait_for(lock, std::chrono::milliseconds(timeout), [&] {
      return transaction_.completed || interrupted_ || !hooks_.reserved();
    });
    if (interrupted_) {
      interrupted_ = false;
      end();
      return kStunIoInterrupted;
    }
    if (transaction_.completed) {
      out.mapped = transaction_.mapped;
      out.error_code = transaction_.error_code;
      const uint64_t rtt =
          transaction_.completion_ms > sent_at ? transaction_.completion_ms - sent_at : 0;
      out.round_trip_ms = static_cast<uint32_t>(rtt > 4294967295u ? 4294967295u : rtt);
      end();
      return 0;
    }
    if (!hooks_.reserved()) {
      end();
      return kStunIoNotReserved;
    }
    timeout = std::min<uint64_t>(2 * timeout, 8000);
  }
  std::lock_guard lock(transaction_mutex_);
  end();
  counters_.stun_timeouts++;
  if (kind == 2) counters_.ice_check_timeouts++;
  return kStunIoTimeout;
}

int StunIo::enable_ice_answering(const IceAnsweringConfig& config) {
  if (config.local_ufrag.empty() || config.local_password.empty() ||
      config.remote_ufrag.empty() || config.callback == nullptr) {
    return kStunIoBadArgument;
  }
  std::lock_guard lock(answering_mutex_);
  answering_ = config;
  answering_set_ = true;
  return 0;
}

void StunIo::disable_ice_answering() {
  {
    std::lock_guard lock(answering_mutex_);
    answering_ = IceAnsweringConfig{};
    answering_set_ = false;
  }
  // No agent callback runs once this returns.
  std::lock_guard callback_lock(callback_mutex_);
}

int StunIo::set_ice_answer_role(uint32_t role) {
  std::lock_guard lock(answering_mutex_);
  if (!answering_set_) return kStunIoBadArgument;
  answering_.role = role;
  return 0;
}

bool StunIo::ice_answering_set() {
  std::lock_guard lock(answering_mutex_);
  return answering_set_;
}

void StunIo::interrupt_ice_checks() {
  {
    std::lock_guard lock(transaction_mutex_);
    interrupted_ = true;
  }
  transaction_cv_.notify_all();
}

void StunIo::wake() {
  { std::lock_guard lock(transaction_mutex_); }
  transaction_cv_.notify_all();
}

void StunIo::reset() {
  {
    std::lock_guard lock(transaction_mutex_);
    transaction_ = Transaction{};
    interrupted_ = false;
  }
  disable_ice_answering();
}

void StunIo::on_stun_datagram(const uint8_t* bytes, size_t length, const UdpPeer& source,
                              uint16_t component) {
  StunMessage m;
  if (parse_stun_message(bytes, length, &m) != 0) {
    counters_.stun_messages_ignored++;
    return;
  }
  if (m.type == kStunBindingRequest) {
    answer_ice_request(bytes, length, source, component);
    return;
  }
  if ((m.type != kStunBindingSuccess && m.type != kStunBindingErrorResponse) ||
      (m.type == kStunBindingSuccess && !m.has_mapped_address)) {
    counters_.stun_messages_ignored++;
    return;
  }
  bool wake_waiter = false;
  {
    std::lock_guard lock(transaction_mutex_);
    Transaction& t = transaction_;
    const bool match = t.kind != 0 && !t.completed && t.component == component &&
                       same_udp_peer(t.peer, source) && same_transaction_id(m, t.id.data());
    if (!match) {
      counters_.stun_messages_ignored++;
      if (t.kind == 2) counters_.ice_responses_rejected++;
      return;
    }
    IceAddress mapped;
    uint16_t error_code = 0;
    if (t.kind == 2) {
      const int rc =
          m.type == kStunBindingSuccess
              ? check_ice_success_response(bytes, length, t.id, t.remote, &mapped)
              : check_ice_error_response(bytes, length, t.id, t.remote, &error_code);
      if (rc != 0) {
        counters_.stun_messages_ignored++;
        counters_.ice_responses_rejected++;
        return;
      }
    } else {
      if (m.type != kStunBindingSuccess ||
          (m.has_fingerprint && verify_stun_fingerprint(bytes, length) != 0)) {
        counters_.stun_messages_ignored++;
        return;
      }
      mapped = m.mapped_address;
    }
    t.mapped = mapped;
    t.error_code = error_code;
    t.completion_ms = now_ms();
    t.completed = true;
    counters_.stun_responses_accepted++;
    if (t.kind == 2 && error_code == 0) counters_.ice_check_successes++;
    wake_waiter = true;
  }
  if (wake_waiter) transaction_cv_.notify_all();
}

void StunIo::answer_ice_request(const uint8_t* bytes, size_t length, const UdpPeer& source,
                                uint16_t component) {
  IceAnsweringConfig config;
  {
    std::lock_guard lock(answering_mutex_);
    if (!answering_set_) {
      counters_.ice_requests_dropped++;
      return;
    }
    config = answering_;
  }
  const IceCredentials local{config.local_ufrag, config.local_password};
  StunMessage request;
  if (check_ice_request(bytes, length, local, config.remote_ufrag, config.role,
                        config.tie_breaker, &request) != 0) {
    counters_.ice_requests_dropped++;
    return;
  }
  counters_.ice_requests_accepted++;
  const IceAddress from = ice_address_of(source);
  StunBytes answer;
  if (request.role_conflict == RoleConflictAction::answer_487) {
    answer = build_ice_role_conflict_error(request, local);
    counters_.role_conflicts++;
  } else {
    answer = build_ice_check_success(request, from, local);
  }
  if (answer.empty()) {
    counters_.ice_requests_dropped++;
    return;
  }
  if (hooks_.send(component, source, answer.data(), answer.size()) != 0) return;
  counters_.ice_responses_sent++;
  if (request.role_conflict == RoleConflictAction::answer_487) return;
  if (request.role_conflict == RoleConflictAction::switch_role) {
    std::lock_guard lock(answering_mutex_);
    if (answering_set_) {
      answering_.role = config.role == kIceRoleControlling ? kIceRoleControlled
                                                           : kIceRoleControlling;
    }
    counters_.role_conflicts++;
  }
  IncomingIceCheck event;
  event.component = component;
  event.local_port = hooks_.local_port(component);
  event.source = from;
  event.priority = request.priority;
  event.use_candidate = request.has_use_candidate ? 1 : 0;
  event.role_action = static_cast<int32_t>(request.role_conflict);
  event.switched_to_role =
      config.role == kIceRoleControlling ? kIceRoleControlled : kIceRoleControlling;
  counters_.ice_requests_reported++;
  // The agent may be going away: call it only while its answering is still
  // set, and let disable_ice_answering wait for a call in progress.
  std::lock_guard callback_lock(callback_mutex_);
  IncomingIceCheckCallback callback = nullptr;
  void* context = nullptr;
  {
    std::lock_guard lock(answering_mutex_);
    if (answering_set_) {
      callback = answering_.callback;
      context = answering_.callback_context;
    }
  }
  if (callback == nullptr || callback(context, event) != 0) counters_.ice_requests_refused++;
}

}  // namespace quillon::media
