#pragma once

// One registration, refresh or removal with the account's registrar: the
// REGISTER is built, authorized, its binding stored ahead of the send, and
// resent as the answer demands (challenge, 423, public address, stale NAT
// Contact), at most six REGISTERs in all.

#include <atomic>
#include <cstdint>
#include <string>

#include "sip/calls/registration_binding.h"
#include "sip/calls/session_types.h"
#include "sip/core/message.h"
#include "sip/core/message_parser.h"
#include "sip/transport/digest_auth.h"
#include "sip/transport/sip_flow.h"
#include "storage/account/sip_account.h"

namespace quillon::sip {

struct RegisterExchange {
  RegisterExchange(SipFlow& flow, MessageStreamParser& parser, const storage::SipAccount& account, int64_t& cseq,
                   const std::string& call_id, const std::string& from_tag, int32_t& requested_expiry,
                   int32_t& granted_expiry, DigestAuth& digest, const std::atomic<bool>& stop, CallRuntimes& calls,
                   const CallStateCallback& call_state, Message& final_response, std::string& error)
      : flow(flow), parser(parser), account(account), cseq(cseq), call_id(call_id), from_tag(from_tag),
        requested_expiry(requested_expiry), granted_expiry(granted_expiry), digest(digest), stop(stop),
        calls(calls), call_state(call_state), final_response(final_response), error(error) {}

  SipFlow& flow;
  MessageStreamParser& parser;
  const storage::SipAccount& account;
  int64_t& cseq;  // next CSeq, advanced for every REGISTER sent
  const std::string& call_id;
  const std::string& from_tag;
  int32_t& requested_expiry;  // raised by a 423
  int32_t& granted_expiry;    // written on a 2xx
  DigestAuth& digest;
  const std::atomic<bool>& stop;
  CallRuntimes& calls;
  const CallStateCallback& call_state;
  Message& final_response;
  std::string& error;
  int64_t deadline_ms = 32000;
  RegistrationBinding* record = nullptr;  // binding to record
  std::string contact_to_remove;
  const RegistrationNetwork* network = nullptr;
  uint64_t network_generation = 0;
  std::atomic<int>* pause = nullptr;
  RegistrationBinding* removed = nullptr;  // saved binding being removed
  const CallControlHooks* hooks = nullptr;
  // Set when the exchange ended because the registrar challenged the
  // credentials it had already been given (the final response holds it).
  bool credentials_refused = false;
};

// False with the error set when the exchange failed; true once a final
// response was reached and handled (the caller judges 403, 5xx and the like).
bool register_transaction(RegisterExchange& x);

// The user-facing sentence for a refused registration.
std::string registration_failure_text(int status, const std::string& reason);

// Sends `request` and waits until `deadline_ms` for its final response,
// serving requests and other responses meanwhile.
bool transact(SipFlow& flow, MessageStreamParser& parser, const Message& request, Message& response,
              const std::atomic<bool>& stop, const storage::SipAccount& account, CallRuntimes& calls,
              const CallStateCallback& call_state, const CallControlHooks* hooks, std::string& error,
              int64_t deadline_ms, std::atomic<int>* pause);

// Reads what is ready on the flow into complete messages (one datagram on
// UDP, the parser's output on streams). `closed` set on an orderly close.
bool read_messages(SipFlow& flow, MessageStreamParser& parser, std::vector<uint8_t>& buffer,
                   std::vector<Message>& out, size_t& bytes, std::string& error);

// Moves every complete message the parser already holds to `out`.
bool take_buffered_messages(MessageStreamParser& parser, std::vector<Message>& out, std::string& error);

// A request that call control does not take: ACK is dropped, others get 501.
bool answer_unhandled_request(SipFlow& flow, const Message& request, std::string& error);

}  // namespace quillon::sip
