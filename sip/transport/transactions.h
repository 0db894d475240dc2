#pragma once

// Client and server transaction entries of a SIP flow (RFC 3261 section 17).

#include <chrono>
#include <cstdint>
#include <optional>

#include "sip/core/message.h"

namespace quillon::sip {

using SteadyTime = std::chrono::steady_clock::time_point;

struct TransactionTimers {
  int64_t t1 = 500;
  int64_t t2 = 4000;
  int64_t t4 = 5000;
  int64_t b = 32000;
  int64_t f = 32000;

  bool valid() const { return t1 > 0 && t2 >= t1 && t4 > 0 && b >= t1 && f > 0; }
};

inline SteadyTime after_ms(SteadyTime t, int64_t ms) { return t + std::chrono::milliseconds(ms); }

struct ClientTransaction {
  // Throws std::invalid_argument("Invalid SIP transaction timers.") or
  // ("Invalid client transaction request.").
  ClientTransaction(Message request, bool reliable, SteadyTime now, TransactionTimers timers);

  // 0 not ours, 1 provisional, 2 first final, 3 repeated final. `ack_out`
  // gets the stored ACK of a 3xx-6xx to an INVITE when it must go out.
  int on_response(const Message& response, SteadyTime now, std::optional<Message>& ack_out);
  bool is_invite() const { return request.method == "INVITE"; }

  Message request;
  bool reliable = false;
  bool timed_out = false;
  TransactionTimers timers;
  int32_t state = 0;  // 0 calling, 1 proceeding, 2 completed, 3 accepted, 4 terminated
  int64_t interval = 0;
  SteadyTime next_retransmit;
  SteadyTime give_up;
  std::optional<Message> ack;
};

struct ServerTransaction {
  // Throws std::invalid_argument("Invalid SIP transaction timers.") or
  // ("Expected incoming INVITE.").
  ServerTransaction(Message request, bool reliable, SteadyTime now, TransactionTimers timers);

  Message request;
  Message response;
  bool reliable = false;
  bool unacknowledged = false;
  TransactionTimers timers;
  int32_t state = 0;  // 0 proceeding, 1 completed 3xx-6xx, 2 completed 2xx, 3 confirmed, 4 terminated
  int64_t interval = 0;
  SteadyTime next_retransmit{};
  SteadyTime give_up;
};

// Whether an incoming request belongs to a stored server transaction.
bool same_transaction(const ServerTransaction& transaction, const Message& request);

}  // namespace quillon::sip
