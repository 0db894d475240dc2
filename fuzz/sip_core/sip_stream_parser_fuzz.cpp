// Feeds the input to a stream parser whole and in pieces; both must cut the
// same messages, and every message must serialize.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "sip/core/message_parser.h"
#include "sip/core/text.h"

namespace {

using quillon::sip::Message;
using quillon::sip::MessageStreamParser;
using quillon::sip::ParseStatus;

std::vector<Message> drain(MessageStreamParser& parser, ParseStatus& last) {
  std::vector<Message> out;
  Message m;
  while ((last = parser.next(m)) == ParseStatus::complete) out.push_back(m);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t piece = 1 + data[0] % 97;
  ++data;
  --size;

  MessageStreamParser whole;
  ParseStatus whole_last = ParseStatus::need_more;
  std::vector<Message> whole_messages;
  const bool whole_fed = whole.feed(data, size);
  if (whole_fed) whole_messages = drain(whole, whole_last);

  MessageStreamParser pieces;
  ParseStatus pieces_last = ParseStatus::need_more;
  std::vector<Message> piece_messages;
  for (size_t at = 0; at < size && !pieces.failed(); at += piece) {
    const size_t n = size - at < piece ? size - at : piece;
    if (!pieces.feed(data + at, n)) break;
    for (Message& m : drain(pieces, pieces_last)) piece_messages.push_back(std::move(m));
  }
  // Bytes arriving in pieces can only delay a failure, never change the
  // messages cut before it.
  if (!whole.failed() && !pieces.failed() && whole_messages != piece_messages) abort();
  // Where the stream is cut never turns good input into a failure.
  if (whole_fed && !whole.failed() && pieces.failed()) abort();
  if (whole.failed() && pieces.failed() && whole.error() != pieces.error()) abort();

  for (const Message& m : whole_messages) {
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
  return 0;
}
