// One UDP payload: the datagram parse, its agreement with a stream parser,
// and every header reader over what it cut.
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "sip/core/address.h"
#include "sip/core/headers.h"
#include "sip/core/message_parser.h"

using namespace quillon::sip;

namespace {

void read_headers(const Message& m) {
  std::string error;
  uint32_t number = 0;
  std::string method;
  const bool cseq = parse_cseq(m, number, method, error);
  if (cseq != error.empty() || (cseq && number > 2147483647u)) abort();
  bool found = false;
  (void)m.has_option_tag("Supported", "100rel", found, error);
  (void)m.has_option_tag("Require", "timer", found, error);
  uint32_t rseq = 0, rack_cseq = 0;
  (void)m.parse_rack(rseq, rack_cseq, method);
  (void)m.parse_rseq(rseq);
  std::optional<uint32_t> interval;
  std::optional<bool> refresher;
  (void)m.read_session_interval("Session-Expires", interval, refresher, error);
  (void)m.min_se(interval, error);
  std::optional<SessionTimerState> state;
  std::vector<Header> answer;
  (void)m.answer_session_timer(90, std::nullopt, state, answer, error);
  for (const Header& h : m.headers) {
    (void)header_param_value(h, "branch");
    (void)tag_param_of(h.value);
    std::vector<std::string> items;
    if (!split_header_values(h.value, items, error)) continue;
    for (const std::string& item : items) {
      Address address;
      (void)parse_address(item, address, error);
    }
    uint32_t value = 0;
    (void)parse_bounded_uint(h.value, 4294967295u, value);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Message m;
  std::string error;
  const bool ok = parse_single_datagram(data, size, m, error);
  // A datagram parse agrees with a fresh stream parser that is left empty.
  MessageStreamParser parser;
  Message s;
  const bool stream_ok = parser.feed(data, size) && parser.next(s) == ParseStatus::complete && parser.buffered() == 0;
  if (ok != stream_ok || (ok && !(m == s))) abort();
  if (!ok) return 0;
  std::vector<uint8_t> bytes;
  if (!m.serialize(bytes, error)) abort();
  read_headers(m);
  return 0;
}
