#pragma once

// Cutting SIP messages out of a byte stream (TCP, TLS) or a datagram (UDP).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sip/core/message.h"

namespace quillon::sip {

struct ParserLimits {
  uint64_t max_start_line = 2048;
  uint64_t max_header_line = 8192;
  uint64_t max_headers = 128;
  uint64_t max_header_block = 65536;
  uint64_t max_body = 131072;
  uint64_t max_message = 262144;
  uint64_t max_buffer = 524288;

  bool consistent() const;
};

enum class ParseStatus : int32_t {
  complete = 0,
  need_more = 1,
  malformed = 2,
  limit_exceeded = 3,
  bad_limits = 4,
};

namespace detail {

// How far the parse of an incomplete candidate message got. The candidate's
// bytes do not change until it completes (feed only appends), so the next
// call resumes at the unfinished line instead of starting over.
struct ParseProgress {
  size_t line_start = 0;
  // Bytes of the unfinished line already scanned (none of them a CR) and
  // the byte classes seen in them, so that each byte is scanned once
  // however the stream is cut.
  size_t line_scanned = 0;
  uint8_t line_classes = 0;
  bool start_expected = true;
  uint64_t header_count = 0;
  bool length_seen = false;
  uint64_t content_length = 0;
  Message working;
};

}  // namespace detail

class MessageStreamParser {
 public:
  explicit MessageStreamParser(const ParserLimits& limits = ParserLimits{});

  // Appends received bytes. False (nothing appended) once failed, or when
  // the buffer limit would be passed (the parser then fails).
  bool feed(const uint8_t* data, size_t size);
  bool feed(std::string_view bytes);
  bool feed(const std::vector<uint8_t>& bytes) { return feed(bytes.data(), bytes.size()); }

  // Takes the next complete message out of the buffer. `out` is written
  // only when the result is `complete`.
  ParseStatus next(Message& out);

  uint64_t buffered() const { return buffer_.size() - consumed_; }
  void reset();
  const std::string& error() const { return error_text_; }
  bool failed() const { return failed_; }
  // The recorded error status (meaningful while failed).
  ParseStatus status() const { return status_; }
  const ParserLimits& limits() const { return limits_; }
  // Bytes the line scanner has examined since construction: a cost measure
  // that does not depend on the machine.
  uint64_t bytes_scanned() const { return bytes_scanned_; }

 private:
  ParseStatus fail(ParseStatus status, const char* text);
  void consume(size_t count);

  ParserLimits limits_;
  std::vector<uint8_t> buffer_;
  uint64_t consumed_ = 0;
  ParseStatus status_ = ParseStatus::complete;
  bool failed_ = false;
  std::string error_text_;
  detail::ParseProgress progress_;
  uint64_t bytes_scanned_ = 0;
};

// Parses one start line (without CRLF). On success `out` becomes a fresh
// request or response; on failure it is unchanged.
bool parse_start_line(std::string_view line, Message& out, std::string& error);

// A UDP payload must hold exactly one complete message and nothing else.
// Any refusal gives the one error text above; `reason`, when given, gets
// what was wrong in the parser's own words (empty on success).
bool parse_single_datagram(const uint8_t* data, size_t size, Message& out,
                           std::string& error,
                           const ParserLimits& limits = ParserLimits{},
                           std::string* reason = nullptr);
bool parse_single_datagram(std::string_view payload, Message& out,
                           std::string& error,
                           const ParserLimits& limits = ParserLimits{},
                           std::string* reason = nullptr);
bool parse_single_datagram(const std::vector<uint8_t>& payload, Message& out,
                           std::string& error,
                           const ParserLimits& limits = ParserLimits{},
                           std::string* reason = nullptr);

}  // namespace quillon::sip
