#include "sip/calls/register_exchange.h"

#include <chrono>
#include <cstdio>

#include "sip/calls/register_request.h"
#include "sip/core/address.h"
#include "sip/core/builders.h"
#include "sip/core/headers.h"
#include "sip/core/ip_literal.h"
#include "sip/core/random_hex.h"
#include "sip/core/text.h"
#include "sip/core/transaction_match.h"

namespace quillon::sip {
namespace {

constexpr int kMaxResends = 5;
constexpr size_t kMaxDeferredResponses = 256;

std::string contact_uri_text(const Message& request) {
  const Header* h = request.find_header("Contact");
  if (h == nullptr) return {};
  Address a;
  std::string error;
  if (!parse_address(h->value, a, error)) return {};
  try {
    return a.uri.to_string();
  } catch (const std::exception&) {
    return {};
  }
}

// The Contact with every expires parameter at 0.
bool removal_contact(const std::string& contact, std::string& out, std::string& error) {
  Address a;
  if (!parse_address(contact, a, error)) return false;
  bool found = false;
  for (Parameter& p : a.params) {
    if (equals_ignore_ascii_case(p.name, "expires")) {
      p.value = "0";
      found = true;
    }
  }
  if (!found) a.params.push_back({"expires", "0"});
  try {
    out = a.to_string();
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
  return true;
}

bool asterisk(const Message& response) {
  const Header* h = response.find_header("Server");
  return h != nullptr && h->value.rfind("Asterisk PBX", 0) == 0;
}

bool has_credentials(const Message& m) {
  return m.find_header("Authorization") != nullptr || m.find_header("Proxy-Authorization") != nullptr;
}

}  // namespace

std::string registration_failure_text(int status, const std::string& reason) {
  std::string detail = std::to_string(status);
  if (!reason.empty()) detail += " " + reason;
  if (status == 401 || status == 407) {
    return "SIP authentication failed (" + detail + "). Check the SIP authentication username and password.";
  }
  if (status == 403) {
    return "SIP registration refused (" + detail +
           "). Check the SIP username, authentication username and password, or ask the PBX administrator to "
           "check access restrictions.";
  }
  return "SIP registration rejected (" + detail + ").";
}

bool answer_unhandled_request(SipFlow& flow, const Message& request, std::string& error) {
  if (request.method == "ACK") return true;
  return flow.send_request(make_response(request, 501, "Not Implemented", random_hex(8)), error);
}

namespace {

// One read from the flow: a UDP datagram's message goes to `out`, stream
// bytes into the parser, which hands out their messages one at a time.
bool receive(SipFlow& flow, MessageStreamParser& parser, std::vector<uint8_t>& buffer, std::vector<Message>& out,
             size_t& bytes, std::string& error) {
  bytes = 0;
  if (!flow.receive_datagram(buffer, bytes, error)) return false;
  if (bytes == 0) return true;
  if (flow.is_udp) {
    Message m;
    std::string ignored;
    if (parse_single_datagram(buffer.data(), bytes, m, ignored, transport_parser_limits())) {
      out.push_back(std::move(m));
    }
    return true;
  }
  if (!parser.feed(buffer.data(), bytes)) {
    error = parser.error();
    return false;
  }
  return true;
}

}  // namespace

bool take_buffered_messages(MessageStreamParser& parser, std::vector<Message>& out, std::string& error) {
  while (true) {
    Message m;
    ParseStatus status = parser.next(m);
    if (status == ParseStatus::complete) {
      out.push_back(std::move(m));
      continue;
    }
    if (status == ParseStatus::need_more) return true;
    error = parser.error();
    return false;
  }
}

bool read_messages(SipFlow& flow, MessageStreamParser& parser, std::vector<uint8_t>& buffer,
                   std::vector<Message>& out, size_t& bytes, std::string& error) {
  if (!receive(flow, parser, buffer, out, bytes, error)) return false;
  if (flow.is_udp || bytes == 0) return true;
  return take_buffered_messages(parser, out, error);
}

bool transact(SipFlow& flow, MessageStreamParser& parser, const Message& request, Message& response,
              const std::atomic<bool>& stop, const storage::SipAccount& account, CallRuntimes& calls,
              const CallStateCallback& call_state, const CallControlHooks* hooks, std::string& error,
              int64_t deadline_ms, std::atomic<int>* pause) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadline_ms);
  if (deadline_ms <= 0) {
    error = "SIP transaction timed out before send.";
    return false;
  }
  if (!flow.send_request(request, error)) return false;
  std::vector<uint8_t> buffer(65536);
  std::vector<Message> datagram;
  while (true) {
    if (stop.load()) {
      error = "Registration stopped.";
      return false;
    }
    if (pause != nullptr) {
      int expected = 1;
      if (pause->compare_exchange_strong(expected, calls.empty() ? 2 : 3) && expected == 1 && calls.empty()) {
        calls.registration_paused = true;
        error = "Registration paused for settings refresh.";
        return false;
      }
    }
    if (hooks != nullptr && hooks->poll_call_media && !hooks->poll_call_media(flow, calls, call_state, error)) {
      return false;
    }
    if (std::chrono::steady_clock::now() >= end) {
      error = "SIP transaction timed out.";
      return false;
    }
    std::vector<Message> timeouts;
    std::vector<std::string> unacknowledged;
    if (!flow.process_timers(timeouts, unacknowledged, error)) return false;
    for (Message& t : timeouts) {
      if (matches_transaction(request, t)) {
        error = "SIP transaction timed out.";
        return false;
      }
      if (calls.deferred_responses.size() >= kMaxDeferredResponses) {
        error = "Too many deferred SIP responses.";
        return false;
      }
      calls.deferred_responses.push_back(std::move(t));
    }
    // One message per round, and on a stream the rest stays in the parser:
    // what the peer wrote behind our final response is the session's to read.
    Message m;
    ParseStatus status = ParseStatus::need_more;
    if (!datagram.empty()) {
      m = std::move(datagram.front());
      datagram.clear();
      status = ParseStatus::complete;
    } else if (!flow.is_udp) {
      status = parser.next(m);
    }
    if (status == ParseStatus::need_more) {
      bool ready = false;
      if (!flow.wait_readable(0, ready, error)) return false;
      if (!ready) {
        calls.run_pending_actions();
        if (!flow.wait_readable(100, ready, error)) return false;
      }
      if (!ready) continue;
      size_t bytes = 0;
      if (!receive(flow, parser, buffer, datagram, bytes, error)) {
        if (error.empty()) error = "SIP connection closed with an incomplete transaction.";
        return false;
      }
      continue;
    }
    if (status != ParseStatus::complete) {
      error = parser.error();
      return false;
    }
    if (m.is_request) {
      bool handled = hooks != nullptr && hooks->handle_incoming_request
                         ? hooks->handle_incoming_request(flow, m, account, calls, call_state, error)
                         : answer_unhandled_request(flow, m, error);
      if (!handled) return false;
      continue;
    }
    if (matches_transaction(request, m)) {
      if (m.status < 200) continue;
      bool keep = true;
      if (!flow.transaction_filter(m, keep, error)) return false;
      if (!keep) continue;
      response = std::move(m);
      return true;
    }
    // Filtered once, by the session when it dispatches the deferred list.
    if (calls.deferred_responses.size() >= kMaxDeferredResponses) {
      error = "Too many deferred SIP responses.";
      return false;
    }
    calls.deferred_responses.push_back(std::move(m));
  }
}

bool register_transaction(RegisterExchange& x) {
  const storage::SipAccount& account = x.account;
  const bool needs_own = storage::SipAccount::needs_own_registration(account);
  const bool stream = !is_udp_transport(account.transport);
  std::string learned_nat = x.record != nullptr ? x.record->received_contact : std::string();
  std::string stale_nat;
  int resends = 0;
  Message response;
  while (true) {
    if (x.requested_expiry > 0 && x.network != nullptr &&
        (!x.network->available.load() || x.network->generation.load() != x.network_generation)) {
      x.error = "Network changed during REGISTER; previous binding cleanup required";
      return false;
    }
    if (x.cseq < 0 || x.cseq > 2147483647) {
      x.error = "REGISTER CSeq exhausted.";
      return false;
    }
    uint32_t cseq = static_cast<uint32_t>(x.cseq);
    ++x.cseq;
    if (account.next_register_cseq) {
      if (!account.next_register_cseq(cseq, x.error)) return false;
    }
    Message request;
    if (!make_register(account, x.flow, cseq, x.call_id, x.from_tag, x.requested_expiry, request, x.error)) {
      return false;
    }
    if (x.requested_expiry == 0 && !x.contact_to_remove.empty()) {
      std::string removal;
      if (!removal_contact(x.contact_to_remove, removal, x.error)) return false;
      for (Header& h : request.headers) {
        if (header_name_equals(h.name, "Contact")) h.value = removal;
      }
      if (!stale_nat.empty()) {
        auto it = request.headers.begin();
        while (it != request.headers.end() && !header_name_equals(it->name, "Contact")) ++it;
        if (it != request.headers.end()) ++it;
        request.headers.insert(it, Header{"Contact", stale_nat});
      }
    }
    if (!x.digest.authorize(request, account.auth_user.empty() ? account.username : account.auth_user,
                            account.password, x.error)) {
      return false;
    }
    const auto started = std::chrono::steady_clock::now();
    const bool had_contact = x.record != nullptr && !x.record->contact.empty();
    std::optional<RegistrationBinding> before;
    if (x.record != nullptr) {
      before = *x.record;
      if (x.requested_expiry > 0) {
        x.record->contact = header_value(request, "Contact");
        x.record->received_contact = learned_nat;
        x.record->account = account;
        int64_t until = steady_ns(started + std::chrono::milliseconds(x.deadline_ms) +
                                  std::chrono::seconds(x.requested_expiry));
        x.record->expires_at = std::max(x.record->expires_at, until);
        if (!x.record->persist(x.error)) {
          *x.record = *before;
          return false;
        }
      }
    }
    if (!transact(x.flow, x.parser, request, response, x.stop, account, x.calls, x.call_state, x.hooks, x.error,
                  x.deadline_ms, x.pause)) {
      return false;
    }
    x.final_response = response;
    if (x.record != nullptr && x.requested_expiry > 0 && needs_own && stream) {
      if (x.flow.binding_id.empty() && !had_contact && response.status == 401 && asterisk(response)) {
        x.flow.binding_id = random_hex(16);
        if (x.flow.binding_id.empty()) {
          x.error = "Secure SIP identifier generation failed.";
          return false;
        }
      }
      std::string nat = nat_contact_from_via(response, make_binding_contact(header_value(request, "Contact"),
                                                                            x.flow.binding_id));
      if (!nat.empty()) learned_nat = nat;
    }
    std::fprintf(stderr, "QV_REGISTER response status=%d reason=%s authenticated=%d\n", response.status,
                 sanitize_trace_field(response.reason).c_str(), has_credentials(request) ? 1 : 0);
    if (x.record != nullptr && x.requested_expiry >= 1 && response.status >= 300 && before) {
      *x.record = *before;
      if (!x.record->persist(x.error)) return false;
    }
    bool again = false;
    if (account.push_token.empty() && account.sip_traversal == "Global") {
      if (const Header* via = response.find_header("Via")) {
        std::string received = header_param_value(*via, "received");
        uint32_t rport = 0;
        if (ip_literal_family(received) != 0 && parse_bounded_uint(header_param_value(*via, "rport"), 65535, rport) &&
            rport > 0) {
          bool changed = x.flow.public_host != received || x.flow.public_port != rport;
          x.flow.public_host = received;
          x.flow.public_port = static_cast<uint16_t>(rport);
          again = changed && x.requested_expiry > 0 && response.status >= 200 && response.status < 300;
        }
      }
    }
    const int status = response.status;
    if (!again) {
      if (status >= 200 && status < 300) {
        int32_t granted = 0;
        if (!check_register_response(response, contact_uri_text(request), x.requested_expiry, granted, x.error)) {
          return false;
        }
        if (!stale_nat.empty()) {
          Address a;
          std::string ignored;
          int32_t stale_granted = 0;
          if (parse_address(stale_nat, a, ignored)) {
            try {
              if (!check_register_response(response, a.uri.to_string(), 0, stale_granted, x.error)) return false;
            } catch (const std::exception&) {
            }
          }
          granted = std::max(granted, stale_granted);
        }
        x.granted_expiry = granted;
        if (x.requested_expiry > 0 && x.record != nullptr) {
          const std::string old_nat = before ? before->received_contact : std::string();
          const int64_t old_expiry = x.record->expires_at;
          x.record->received_contact = learned_nat;
          x.record->expires_at = steady_ns(std::chrono::steady_clock::now() + std::chrono::seconds(granted));
          if (granted == 0) x.record->clear();
          bool unchanged = learned_nat == old_nat && granted > 0 && x.record->expires_at <= old_expiry;
          if (unchanged) return true;
          return x.record->persist(x.error);
        }
        if (x.requested_expiry == 0 && granted >= 1 && x.removed != nullptr && needs_own && stream &&
            asterisk(response) && stale_nat.empty()) {
          stale_nat = stale_contact_removal(x.contact_to_remove, x.removed->received_contact);
          if (!stale_nat.empty()) {
            if (x.flow.log) x.flow.log("PBX retained previous Contact; retrying removal of its recorded NAT address");
            again = true;
          }
        }
        if (!again) return true;
      } else if (status == 401 || status == 407) {
        if (!account.push_token.empty()) {
          x.error = "Push relay rejected its one-time token.";
          return false;
        }
        if (!x.digest.accept_challenge(response, x.error)) {
          x.credentials_refused = has_credentials(request);
          return false;
        }
        again = true;
      } else if (status == 423) {
        if (x.requested_expiry == 0) return true;
        uint32_t min_expires = 0;
        std::string text = header_value(response, "Min-Expires");
        size_t skip = text.find_first_not_of(' ');
        if (skip == std::string::npos ||
            !parse_bounded_uint(std::string_view(text).substr(skip), 2147483647u, min_expires) ||
            static_cast<int64_t>(min_expires) <= x.requested_expiry) {
          x.error = "Invalid REGISTER Min-Expires correction.";
          return false;
        }
        x.requested_expiry = static_cast<int32_t>(min_expires);
        again = true;
      } else {
        return true;
      }
    }
    if (resends == kMaxResends) {
      if (status == 401 || status == 407) {
        x.error = registration_failure_text(status, response.reason);
        x.credentials_refused = true;
      } else {
        x.error = "REGISTER retry limit exceeded (last response: " + std::to_string(status) + " " + response.reason +
                  ").";
      }
      return false;
    }
    ++resends;
  }
}

}  // namespace quillon::sip
