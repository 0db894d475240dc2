#include "tests/sip_transport/sip_exchange.h"

#include <vector>

#include "sip/core/random_hex.h"
#include "sip/core/transaction_match.h"

namespace quillon::testing {

sip::Message build_request(sip::SipFlow& flow, const RequestFields& fields) {
  sip::Message m;
  m.method = fields.method;
  m.request_uri = fields.request_uri;
  std::string aor = "<sip:" + fields.user + "@" + fields.domain + ">";
  m.headers = {
      {"Via", "SIP/2.0/" + fields.transport + " " + flow.local_host() + ":" + std::to_string(flow.local_port()) +
                  ";branch=z9hG4bK-" + sip::random_hex(12) + ";rport"},
      {"Max-Forwards", "70"},
      {"From", aor + ";tag=" + fields.from_tag},
      {"To", fields.method == "REGISTER" ? aor : "<" + fields.request_uri + ">"},
      {"Call-ID", fields.call_id},
      {"CSeq", std::to_string(fields.cseq) + " " + fields.method},
  };
  if (fields.method == "REGISTER") {
    storage::SipAccount account;
    account.username = fields.user;
    account.transport = fields.transport;
    m.headers.push_back({"Contact", "<" + flow.make_contact_uri(account) + ">"});
    m.headers.push_back({"Expires", "60"});
  }
  m.headers.push_back({"User-Agent", "Quillon"});
  return m;
}

bool exchange(sip::SipFlow& flow, sip::MessageStreamParser& parser, const sip::Message& request,
              sip::Message& response, std::string& error, std::chrono::milliseconds timeout) {
  if (!flow.send_request(request, error)) return false;
  auto end = std::chrono::steady_clock::now() + timeout;
  std::vector<uint8_t> buffer(65536);
  while (std::chrono::steady_clock::now() < end) {
    std::vector<sip::Message> timeouts;
    std::vector<std::string> unacked;
    if (!flow.process_timers(timeouts, unacked, error)) return false;
    for (const sip::Message& t : timeouts) {
      if (sip::matches_transaction(request, t)) {
        response = t;
        return true;
      }
    }
    bool ready = false;
    if (!flow.wait_readable(50, ready, error)) return false;
    if (!ready) continue;
    size_t length = 0;
    if (!flow.receive_datagram(buffer, length, error)) return false;
    if (length == 0) continue;
    std::vector<sip::Message> messages;
    if (flow.is_udp) {
      sip::Message m;
      if (sip::parse_single_datagram(buffer.data(), length, m, error)) messages.push_back(std::move(m));
    } else {
      if (!parser.feed(buffer.data(), length)) {
        error = parser.error();
        return false;
      }
      sip::Message m;
      while (parser.next(m) == sip::ParseStatus::complete) messages.push_back(m);
    }
    for (const sip::Message& m : messages) {
      bool keep = false;
      if (!flow.transaction_filter(m, keep, error)) return false;
      if (!keep || m.is_request) continue;
      if (m.status >= 200 && sip::matches_transaction(request, m)) {
        response = m;
        return true;
      }
    }
  }
  error = "no final response in time";
  return false;
}

}  // namespace quillon::testing
