// Receiving, the server-transaction filter, client transactions and timers,
// and the trace of a SIP flow.

#include <algorithm>
#include <cstring>
#include <optional>

#include "sip/core/address_view.h"
#include "sip/core/builders.h"
#include "sip/core/headers.h"
#include "sip/core/message_parser.h"
#include "sip/core/random_hex.h"
#include "sip/core/text.h"
#include "sip/core/transaction_match.h"
#include "sip/transport/log_redaction.h"
#include "sip/transport/sip_flow.h"
#include "sip/transport/sip_timing_log.h"

namespace quillon::sip {
namespace {

constexpr size_t kMaxServerTransactions = 128;
constexpr size_t kMaxClientTransactions = 256;

TransactionTimers standard_timers() { return TransactionTimers{500, 4000, 5000, 32000, 32000}; }

// New calls one caller may hold in the table at once; past it, that caller's
// own finished entries make room, so a flood from one source never pushes
// out another caller's refusal still waiting for its ACK.
constexpr size_t kMaxServerTransactionsPerSender = 16;

// The From URI of an INVITE outside any dialog (no To tag); false otherwise.
bool dialogless_sender(const Message& request, UriView& sender) {
  const Header* from = request.find_header("From");
  const Header* to = request.find_header("To");
  AddressView from_address, to_address;
  std::string error;
  if (from == nullptr || to == nullptr || !read_address(to->value, to_address, error) ||
      to_address.params.find("tag") || !read_address(from->value, from_address, error)) {
    return false;
  }
  sender = from_address.uri;
  return true;
}

bool same_sender(const UriView& a, const UriView& b) {
  return a.user == b.user && equals_ignore_ascii_case(a.host, b.host) && a.port == b.port;
}

// The entry a new INVITE may replace, oldest first: one that only absorbs
// retransmitted ACKs (confirmed) or is over (terminated), else a refusal
// still waiting for its ACK: unacknowledged refusals from a forged source
// must not lock out every call until Timer H. Calls that ring or were
// answered are never dropped. With `sender`, only that caller's entries
// count.
std::optional<size_t> replaceable(const std::vector<ServerTransaction>& table, const UriView* sender) {
  std::optional<size_t> refused;
  for (size_t i = 0; i < table.size(); ++i) {
    const int32_t state = table[i].state;
    if (state != 1 && state != 3 && state != 4) continue;
    UriView of;
    if (sender != nullptr && (!dialogless_sender(table[i].request, of) || !same_sender(of, *sender))) continue;
    if (state != 1) return i;
    if (!refused) refused = i;
  }
  return refused;
}

void drop_server_transaction(SipFlow& flow, size_t at) {
  flow.server_transactions.erase(flow.server_transactions.begin() + static_cast<std::ptrdiff_t>(at));
  if (at < flow.server_transaction_call_ids.size()) {
    flow.server_transaction_call_ids.erase(flow.server_transaction_call_ids.begin() + static_cast<std::ptrdiff_t>(at));
  }
}

// Whether a new INVITE may enter the table, having made room for it.
bool make_room_for_invite(SipFlow& flow, const Message& invite) {
  UriView sender;
  if (dialogless_sender(invite, sender)) {
    size_t held = 0;
    for (const ServerTransaction& t : flow.server_transactions) {
      UriView of;
      if (dialogless_sender(t.request, of) && same_sender(of, sender)) ++held;
    }
    if (held >= kMaxServerTransactionsPerSender) {
      const std::optional<size_t> own = replaceable(flow.server_transactions, &sender);
      if (!own) return false;
      drop_server_transaction(flow, *own);
    }
  }
  if (flow.server_transactions.size() < kMaxServerTransactions) return true;
  const std::optional<size_t> any = replaceable(flow.server_transactions, nullptr);
  if (!any) return false;
  drop_server_transaction(flow, *any);
  return true;
}

}  // namespace

bool SipFlow::receive_datagram(std::span<uint8_t> buffer, size_t& length, std::string& error) {
  SipPhaseTimer timer("socket-read", -1, true);
  if (is_udp) {
    if (!udp.receive(buffer, length, error)) return false;
    if (length == 0) return true;
    if ((length == 2 && std::memcmp(buffer.data(), "\r\n", 2) == 0) ||
        (length == 4 && std::memcmp(buffer.data(), "\r\n\r\n", 4) == 0)) {
      length = 0;
      return true;
    }
    Message message;
    std::string parse_error, what;
    if (parse_single_datagram(buffer.data(), length, message, parse_error, transport_parser_limits(), &what)) {
      trace("received", message, true);
      observe(false, message);
      return true;
    }
    if (log) {
      log("Ignored invalid SIP UDP datagram bytes=" + std::to_string(length) + " reason=" + parse_error + " " + what);
    }
    length = 0;
    error.clear();
    return true;
  }
  if (!read_stream(buffer, length, error)) return false;
  if (length > 0 && trace_parser.feed(buffer.data(), length)) {
    Message message;
    while (trace_parser.next(message) == ParseStatus::complete) {
      trace("received", message, true);
      observe(false, message);
    }
  }
  return true;
}

bool SipFlow::transaction_filter(const Message& message, bool& keep, std::string& error) {
  keep = true;
  SteadyTime now = std::chrono::steady_clock::now();
  if (message.is_request) {
    const std::string& method = message.method;
    if (method != "INVITE" && method != "ACK" && method != "CANCEL") return true;
    auto match = std::find_if(server_transactions.begin(), server_transactions.end(),
                              [&](const ServerTransaction& t) { return same_transaction(t, message); });
    if (match == server_transactions.end()) {
      if (method == "CANCEL") {
        keep = false;
        return write_message(make_response(message, 481, "Call/Transaction Does Not Exist", ""), error);
      }
      if (method == "INVITE") {
        if (!make_room_for_invite(*this, message)) {
          keep = false;
          return write_message(make_response(message, 503, "Service Unavailable", ""), error);
        }
        server_transactions.emplace_back(message, !is_udp, now, standard_timers());
        server_transaction_call_ids.push_back(header_value(message, "Call-ID"));
      }
      return true;
    }
    if (method == "CANCEL") return true;
    if (match->state == 4) return true;
    if (method == "INVITE") {
      keep = false;
      return write_message(match->response, error);
    }
    if (match->state == 1 || match->state == 2) {
      match->state = match->reliable ? 4 : 3;
      match->give_up = after_ms(now, match->timers.t4);
    }
    return true;
  }

  if (client_transactions.empty()) return true;
  std::optional<Message> ack;
  int code = 0;
  ClientTransaction* matched = nullptr;
  for (ClientTransaction& t : client_transactions) {
    code = t.on_response(message, now, ack);
    if (code != 0) {
      matched = &t;
      break;
    }
  }
  if (matched == nullptr) return true;
  const Header* call_id = message.find_header("Call-ID");
  if (matched->is_invite() && call_id != nullptr &&
      std::find(cancelled_call_ids.begin(), cancelled_call_ids.end(), call_id->value) != cancelled_call_ids.end()) {
    if (message.status >= 300) {
      keep = false;
      return ack ? write_message(*ack, error) : true;
    }
    if (message.status >= 200) {
      keep = false;
      // Copy: the teardown writes through this flow, which may move entries.
      Message invite = matched->request;
      const Header* from = invite.find_header("From");
      const Header* to = invite.find_header("To");
      const Header* contact = invite.find_header("Contact");
      AddressView a;
      if (from == nullptr || to == nullptr || contact == nullptr) {
        error = "Cancelled INVITE lacks dialog headers.";
        return false;
      }
      if (!read_address(from->value, a, error) || !read_address(to->value, a, error) ||
          !read_address(contact->value, a, error)) {
        return false;
      }
      uint32_t cseq = 0;
      std::string cseq_method;
      std::string branch;
      if (!parse_cseq(invite, cseq, cseq_method, error)) return false;
      if (!top_via_branch(invite, branch)) {
        error = "Cancelled INVITE lacks a Via branch.";
        return false;
      }
      std::string ack_digits;
      if (!random_hex_128(ack_digits, error)) return false;
      std::string bye_digits;
      if (code == 2 && !random_hex_128(bye_digits, error)) return false;
      if (!cancelled_answer_teardown) {
        // No call control attached: absorb the answer; nothing can end it.
        if (log) log("SIP 2xx after CANCEL absorbed without a dialog handler");
        return true;
      }
      return cancelled_answer_teardown(*this, invite, message, "z9hG4bK-" + ack_digits,
                                       bye_digits.empty() ? std::string() : "z9hG4bK-" + bye_digits, error);
    }
  }
  if (code == 3 && message.status >= 300) {
    keep = false;
    return ack ? write_message(*ack, error) : true;
  }
  return true;
}

bool SipFlow::send_request(const Message& message, std::string& error) {
  SteadyTime now = std::chrono::steady_clock::now();
  if (message.is_request) {
    if (message.method == "CANCEL") {
      if (const Header* id = message.find_header("Call-ID")) cancelled_call_ids.push_back(id->value);
    }
    if (message.method == "ACK") return write_message(message, error);
    Message probe = make_response(message, 200, "OK", "");
    for (const ClientTransaction& t : client_transactions) {
      if (matches_transaction(t.request, probe)) return write_message(message, error);
    }
    if (client_transactions.size() >= kMaxClientTransactions) {
      error = "SIP client transaction limit reached.";
      return false;
    }
    client_transactions.emplace_back(message, !is_udp, now, standard_timers());
    return write_message(message, error);
  }
  for (ServerTransaction& t : server_transactions) {
    if (t.state != 0 || !matches_transaction(t.request, message)) continue;
    t.response = message;
    if (message.status >= 200) {
      t.state = message.status < 300 ? 2 : 1;
      t.interval = t.timers.t1;
      t.next_retransmit = after_ms(now, t.timers.t1);
      t.give_up = after_ms(now, t.timers.b);
    }
    break;
  }
  return write_message(message, error);
}

SteadyTime SipFlow::next_timer() const {
  // Mirrors the conditions of process_timers.
  SteadyTime next = SteadyTime::max();
  for (const ClientTransaction& t : client_transactions) {
    if (t.state == 4) continue;
    const bool invite_proceeding = t.is_invite() && t.state == 1;
    if (!invite_proceeding) next = std::min(next, t.give_up);
    if (!t.reliable && (t.state == 0 || t.state == 1) && !invite_proceeding) next = std::min(next, t.next_retransmit);
    if (t.timed_out) return SteadyTime::min();
  }
  for (const ServerTransaction& t : server_transactions) {
    if (t.state == 0 || t.state == 4) continue;
    next = std::min(next, t.give_up);
    if (t.state == 2 || (t.state == 1 && !t.reliable)) next = std::min(next, t.next_retransmit);
  }
  return next;
}

bool SipFlow::process_timers(std::vector<Message>& timeouts, std::vector<std::string>& unacknowledged_call_ids,
                             std::string& error) {
  SteadyTime now = std::chrono::steady_clock::now();
  for (ClientTransaction& t : client_transactions) {
    if (t.state == 4) continue;
    bool invite_proceeding = t.is_invite() && t.state == 1;
    if (now >= t.give_up && !invite_proceeding) {
      if (t.state == 0 || t.state == 1) t.timed_out = true;
      t.state = 4;
    } else if (!t.reliable && (t.state == 0 || t.state == 1) && !invite_proceeding && now >= t.next_retransmit) {
      t.interval = std::min(2 * t.interval, t.timers.t2);
      t.next_retransmit = after_ms(now, t.interval);
      if (!write_message(t.request, error)) return false;
    }
    if (t.timed_out) timeouts.push_back(make_response(t.request, 408, "Request Timeout", ""));
  }
  for (size_t i = 0; i < server_transactions.size(); ++i) {
    ServerTransaction& t = server_transactions[i];
    if (t.state == 0 || t.state == 4) continue;
    if (now >= t.give_up) {
      t.unacknowledged = t.state == 2;
      t.state = 4;
    } else if ((t.state == 2 || (t.state == 1 && !t.reliable)) && now >= t.next_retransmit) {
      t.interval = std::min(2 * t.interval, t.timers.t2);
      t.next_retransmit = after_ms(now, t.interval);
      if (!write_message(t.response, error)) return false;
    }
    if (t.unacknowledged && i < server_transaction_call_ids.size()) {
      unacknowledged_call_ids.push_back(server_transaction_call_ids[i]);
    }
  }
  client_transactions.erase(std::remove_if(client_transactions.begin(), client_transactions.end(),
                                           [](const ClientTransaction& t) { return t.state == 4; }),
                            client_transactions.end());
  cancelled_call_ids.erase(remove_unreferenced_call_ids(cancelled_call_ids.begin(), cancelled_call_ids.end(), *this),
                           cancelled_call_ids.end());
  for (size_t i = server_transactions.size(); i-- > 0;) {
    if (server_transactions[i].state != 4) continue;
    server_transactions.erase(server_transactions.begin() + static_cast<std::ptrdiff_t>(i));
    if (i < server_transaction_call_ids.size()) {
      server_transaction_call_ids.erase(server_transaction_call_ids.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  return true;
}

std::vector<std::string>::iterator remove_unreferenced_call_ids(std::vector<std::string>::iterator first,
                                                                std::vector<std::string>::iterator last,
                                                                const SipFlow& flow) {
  return std::remove_if(first, last, [&flow](const std::string& id) {
    for (const ClientTransaction& t : flow.client_transactions) {
      const Header* h = t.request.find_header("Call-ID");
      if (h != nullptr && h->value == id) return false;
    }
    return true;
  });
}

Message redact_credentials(const Message& message) {
  Message copy = message;
  for (Header& h : copy.headers) {
    if (!equals_ignore_ascii_case(h.name, "Authorization") && !equals_ignore_ascii_case(h.name, "Proxy-Authorization")) {
      continue;
    }
    size_t blank = h.value.find_first_of(" \t");
    h.value = h.value.substr(0, blank) + " <redacted>";
  }
  return copy;
}

std::string sanitize_trace_field(std::string_view text) {
  std::string out(text.substr(0, 160));
  for (char& c : out) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                c == ':' || c == '@' || c == '_';
    if (!keep) c = '_';
  }
  return out;
}

// The one way a message reaches the observer (the SIP log).
void SipFlow::observe(bool outgoing, const Message& message) const {
  if (message_observer) message_observer(outgoing, redact_for_log(message));
}

void SipFlow::trace(const char* event, const Message& message, bool ok) {
  uint32_t cseq = 0;
  std::string cseq_method;
  if (!parse_cseq(message, cseq, cseq_method)) {
    cseq = 0;
    cseq_method.clear();
  }
  const Header* call_id = message.find_header("Call-ID");
  const Header* probe = message.find_header("X-BV-Dialog-Probe");
  const Header* dialog_id = message.find_header("X-BV-Dialog-ID");
  std::string dialog = (probe != nullptr && dialog_id != nullptr) ? sanitize_trace_field(dialog_id->value) : "";
  int probe_flag = (probe != nullptr && probe->value == "1") ? 1 : 0;
  std::string call = call_id != nullptr ? sanitize_trace_field(call_id->value) : "";
  std::string method = sanitize_trace_field(message.is_request ? message.method : cseq_method);
  int status = message.is_request ? 0 : message.status;
  sip_timing_log("sip-%s flow=%p local_port=%u method=%s status=%d cseq=%u call=%s ok=%d probe=%d dialog=%s", event,
                 static_cast<const void*>(this), static_cast<unsigned>(local_port()), method.c_str(), status, cseq,
                 call.c_str(), ok ? 1 : 0, probe_flag, dialog.c_str());
}

}  // namespace quillon::sip
