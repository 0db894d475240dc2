#include <cstdint>
#include <cstdlib>

#include "sip/core/message_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quillon::sip::Message m;
  std::string error;
  const bool ok = quillon::sip::parse_single_datagram(data, size, m, error);
  // A datagram parse agrees with a fresh stream parser that is left empty.
  quillon::sip::MessageStreamParser parser;
  quillon::sip::Message s;
  const bool stream_ok = parser.feed(data, size) &&
                         parser.next(s) == quillon::sip::ParseStatus::complete && parser.buffered() == 0;
  if (ok != stream_ok || (ok && !(m == s))) abort();
  if (ok) {
    std::string bytes;
    if (!m.serialize(bytes, error)) abort();
  }
  return 0;
}
