// Feeds the input to a stream parser in pieces and checks it against what
// the parser guarantees: at every point it has cut the messages, and failed
// with the text, that a fresh parser given the same bytes at once would.
// Where the stream is cut may change which failure is met first (a long
// start line meets the length limit before its bare LF arrives), never
// whether the stream fails. The first input byte picks the piece size, the
// second the limits.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "sip/core/message_parser.h"
#include "sip/core/text.h"

namespace {

using quillon::sip::Message;
using quillon::sip::MessageStreamParser;
using quillon::sip::ParserLimits;
using quillon::sip::ParseStatus;

void drain(MessageStreamParser& parser, std::vector<Message>& out) {
  Message m;
  while (parser.next(m) == ParseStatus::complete) out.push_back(m);
}

struct Outcome {
  std::vector<Message> messages;
  bool failed = false;
  ParseStatus status = ParseStatus::complete;
  std::string error;
  uint64_t buffered = 0;
};

Outcome fed_at_once(const uint8_t* data, size_t size, const ParserLimits& limits) {
  MessageStreamParser parser(limits);
  Outcome o;
  if (parser.feed(data, size)) drain(parser, o.messages);
  o.failed = parser.failed();
  o.status = parser.status();
  o.error = parser.error();
  o.buffered = parser.buffered();
  return o;
}

ParserLimits pick_limits(uint8_t choice) {
  ParserLimits limits;
  if (choice % 2 == 0) return limits;
  // Small limits, so that short inputs reach every one of them.
  limits.max_start_line = 24 + choice % 16;
  limits.max_header_line = 32 + choice % 32;
  limits.max_headers = 2 + choice % 8;
  limits.max_header_block = 96 + choice % 64;
  limits.max_body = 16 + choice % 64;
  limits.max_message = 160 + choice % 128;
  return limits;  // max_buffer stays above any input: every feed fits
}

void check_serializes(const std::vector<Message>& messages) {
  for (const Message& m : messages) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!m.serialize(bytes, error)) abort();
    Message back;
    if (quillon::sip::parse_single_datagram(bytes, back, error)) {
      // The serializer writes its own Content-Length last.
      Message expected = m;
      std::erase_if(expected.headers,
                    [](const quillon::sip::Header& h) { return quillon::sip::is_content_length_name(h.name); });
      expected.headers.push_back({"Content-Length", std::to_string(m.body.size())});
      if (!(back == expected)) abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 65536) return 0;
  const size_t piece = 1 + data[0] % 97;
  const ParserLimits limits = pick_limits(data[1]);
  data += 2;
  size -= 2;

  MessageStreamParser pieces(limits);
  std::vector<Message> piece_messages;
  size_t fed = 0;
  while (fed < size && !pieces.failed()) {
    const size_t n = size - fed < piece ? size - fed : piece;
    if (!pieces.feed(data + fed, n)) abort();  // the buffer limit is never reached here
    fed += n;
    drain(pieces, piece_messages);
  }

  // The parser stands where one fed the same bytes at once stands.
  const Outcome same = fed_at_once(data, fed, limits);
  if (same.messages != piece_messages || same.failed != pieces.failed()) abort();
  if (same.failed && (same.error != pieces.error() || same.status != pieces.status())) abort();
  if (!same.failed && same.buffered != pieces.buffered()) abort();

  // More bytes never undo a failure nor change the messages cut before it.
  if (fed < size) {
    const Outcome whole = fed_at_once(data, size, limits);
    if (!whole.failed || whole.messages != piece_messages) abort();
  }
  check_serializes(piece_messages);
  return 0;
}
