#include "sip/core/message_parser.h"

#include <algorithm>
#include <array>
#include <bit>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "sip/core/text.h"

namespace quillon::sip {
namespace {

constexpr char kDatagramError[] = "A SIP datagram must contain exactly one complete message.";

struct ParseResult {
  ParseStatus status = ParseStatus::need_more;
  std::string_view error;  // static text or a view into `error_storage`
  size_t used = 0;         // bytes of the completed message
};

constexpr uint8_t kLineFeed = 1;
constexpr uint8_t kControl = 2;  // below 0x20 other than HTAB, or DEL
constexpr uint8_t kHighBit = 4;
constexpr uint8_t kCarriageReturn = 8;
constexpr uint8_t kNotPrintable = 16;  // outside 0x20-0x7E, HTAB included

constexpr std::array<uint8_t, 256> make_byte_classes() {
  std::array<uint8_t, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = (c == '\t' ? 0 : kControl) | kNotPrintable;
  table['\n'] = kLineFeed | kControl | kNotPrintable;
  table['\r'] = kCarriageReturn | kControl | kNotPrintable;
  table[0x7F] = kControl | kNotPrintable;
  for (int c = 0x80; c < 0x100; ++c) table[c] = kHighBit | kNotPrintable;
  return table;
}

constexpr std::array<uint8_t, 256> kByteClass = make_byte_classes();

#if defined(__SSE2__)
// The classes of the bytes of a block before its first CR, for a block that
// holds a byte outside 0x20-0x7E other than that CR.
unsigned classify_block(__m128i v, uint8_t& classes) {
  const __m128i space = _mm_set1_epi8(0x20);
  const unsigned cr = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r'))));
  const unsigned before = cr == 0 ? 0xFFFFu : (cr & (0u - cr)) - 1;
  // Below 0x20 and not HTAB, or DEL; bytes above 0x7F show in the sign bits.
  const __m128i below = _mm_andnot_si128(_mm_cmpeq_epi8(_mm_max_epu8(v, space), v),
                                         _mm_andnot_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t')), _mm_set1_epi8(-1)));
  const unsigned control =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(below, _mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F)))));
  const unsigned lf = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))));
  const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(v));
  classes |= static_cast<uint8_t>(((lf & before) != 0) * kLineFeed | ((control & before) != 0) * kControl |
                                  ((high & before) != 0) * kHighBit | kNotPrintable);
  return cr == 0 ? 16 : static_cast<unsigned>(std::countr_zero(cr));
}

// Bytes outside 0x20-0x7E. Adding one maps exactly 0x20-0x7E onto the signed
// bytes above 0x20.
inline unsigned not_printable_mask(__m128i v) {
  const __m128i printable = _mm_cmpgt_epi8(_mm_add_epi8(v, _mm_set1_epi8(1)), _mm_set1_epi8(0x20));
  return static_cast<unsigned>(_mm_movemask_epi8(printable)) ^ 0xFFFFu;
}

inline uint64_t not_printable_mask64(const uint8_t* data) {
  const auto* p = reinterpret_cast<const __m128i*>(data);
  return static_cast<uint64_t>(not_printable_mask(_mm_loadu_si128(p))) |
         static_cast<uint64_t>(not_printable_mask(_mm_loadu_si128(p + 1))) << 16 |
         static_cast<uint64_t>(not_printable_mask(_mm_loadu_si128(p + 2))) << 32 |
         static_cast<uint64_t>(not_printable_mask(_mm_loadu_si128(p + 3))) << 48;
}

// One 16-byte block of a line: the offset of its first CR (16 when none),
// with the classes of the bytes before it added to `classes`. Header text is
// nearly always printable up to its CR, which one mask shows.
inline unsigned scan_block(const uint8_t* data, uint8_t& classes) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
  const unsigned odd = not_printable_mask(v);
  if (odd == 0) return 16;
  const unsigned first = static_cast<unsigned>(std::countr_zero(odd));
  if (data[first] == '\r') return first;
  return classify_block(v, classes);
}

// Length of the leading run of letters, digits and '-' in `p[0..n)`.
inline size_t name_run(const char* p, size_t n) {
  size_t i = 0;
  for (; n - i >= 16; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i folded = _mm_or_si128(v, _mm_set1_epi8(0x20));
    const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(folded, _mm_set1_epi8('a' - 1)),
                                         _mm_cmplt_epi8(folded, _mm_set1_epi8('z' + 1)));
    const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('0' - 1)),
                                        _mm_cmplt_epi8(v, _mm_set1_epi8('9' + 1)));
    const __m128i dash = _mm_cmpeq_epi8(v, _mm_set1_epi8('-'));
    const unsigned other =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(letter, digit), dash))) ^ 0xFFFFu;
    if (other != 0) return i + static_cast<size_t>(std::countr_zero(other));
  }
  return i;
}
#else
inline size_t name_run(const char*, size_t) { return 0; }
#endif

size_t skip_crlf_pairs(const uint8_t* data, size_t size) {
  size_t i = 0;
  while (size - i >= 2 && data[i] == '\r' && data[i + 1] == '\n') i += 2;
  return i;
}

bool read_start_line(std::string_view line, Message& fresh, std::string& error, bool printable = false);

// Parses one candidate message at the start of `base`. Never reads beyond
// `avail` bytes; writes `out` only when the result is complete. With
// `whole`, a message that leaves bytes after it is malformed (a datagram).
ParseResult parse_candidate(const uint8_t* base, size_t avail, const ParserLimits& limits,
                            detail::ParseProgress& progress, Message& out,
                            std::string& error_storage, uint64_t& bytes_scanned, bool whole = false) {
  auto failure = [](ParseStatus status, std::string_view text) {
    ParseResult r;
    r.status = status;
    r.error = text;
    return r;
  };
  size_t& line_start = progress.line_start;
  bool& start_expected = progress.start_expected;
  uint64_t& header_count = progress.header_count;
  bool& length_seen = progress.length_seen;
  uint64_t& content_length = progress.content_length;
  Message& working = progress.working;

  for (;;) {
    const uint8_t* from = base + line_start;
    const size_t remaining = avail - line_start;
    // The part of the line scanned by an earlier call holds no CR.
    const size_t scanned = progress.line_scanned;
    // One pass up to the first CR classifies every byte (bare LF, controls
    // other than HTAB, bytes above 0x7F) so that the checks below need no
    // rescan.
    uint8_t classes = progress.line_classes;
    size_t scan_end = scanned;
    bool at_cr = false;
    // Long runs go sixteen bytes at a time; short ones, as a stream fed in
    // small pieces gives, byte by byte.
#if defined(__SSE2__)
    // Whole lines of plain text, the usual case, are passed 64 bytes at a
    // time; a block with any other byte before its CR goes the careful way.
    while (remaining - scan_end >= 64) {
      const uint64_t odd = not_printable_mask64(from + scan_end);
      if (odd == 0) {
        scan_end += 64;
        continue;
      }
      const unsigned first = static_cast<unsigned>(std::countr_zero(odd));
      if (from[scan_end + first] == '\r') {
        scan_end += first;
        at_cr = true;
      }
      break;
    }
    while (!at_cr && remaining - scan_end >= 16) {
      const unsigned cr = scan_block(from + scan_end, classes);
      scan_end += cr;
      at_cr = cr < 16;
    }
#endif
    for (; !at_cr && scan_end < remaining; ++scan_end) {
      const uint8_t byte_class = kByteClass[from[scan_end]];
      if (byte_class & kCarriageReturn) break;
      classes |= byte_class;
    }
    const uint8_t* cr_ptr = scan_end < remaining ? from + scan_end : nullptr;
    bytes_scanned += scan_end - scanned;
    progress.line_scanned = scan_end;
    progress.line_classes = classes;
    if (classes & kLineFeed) return failure(ParseStatus::malformed, "Bare LF in SIP message.");
    bool complete = false;
    if (cr_ptr != nullptr && scan_end + 1 < remaining) {
      if (from[scan_end + 1] != '\n') return failure(ParseStatus::malformed, "Bare CR in SIP message.");
      complete = true;
    }
    // A CR as the last byte ends the line once its LF arrives, so it does
    // not count: a line of exactly the limit must not fail or pass depending
    // on where the stream was cut.
    const uint64_t length = cr_ptr != nullptr ? scan_end : remaining;
    if (start_expected ? length > limits.max_start_line : length > limits.max_header_line) {
      return failure(ParseStatus::limit_exceeded, start_expected ? "SIP start line limit exceeded."
                                                                 : "SIP header line limit exceeded.");
    }
    if (!complete) {
      if (avail > limits.max_header_block || avail > limits.max_message) {
        return failure(ParseStatus::limit_exceeded, "SIP header block limit exceeded.");
      }
      return ParseResult{};
    }
    const std::string_view line(reinterpret_cast<const char*>(from), scan_end);
    const size_t cr_offset = line_start + scan_end;
    if ((classes & kHighBit) && !is_valid_utf8(line)) {
      return failure(ParseStatus::malformed, "SIP header text is not valid UTF-8.");
    }
    if (start_expected) {
      if (!read_start_line(line, working, error_storage, (classes & kNotPrintable) == 0)) {
        return failure(ParseStatus::malformed, error_storage);
      }
      working.headers.reserve(16);
      start_expected = false;
    } else if (line.empty()) {
      const uint64_t header_length = cr_offset + 2;
      if (header_length > limits.max_header_block) {
        return failure(ParseStatus::limit_exceeded, "SIP header block limit exceeded.");
      }
      const uint64_t body_length = length_seen ? content_length : 0;
      if (body_length > limits.max_body) {
        return failure(ParseStatus::limit_exceeded, "SIP body limit exceeded.");
      }
      if (header_length > limits.max_message || body_length > limits.max_message - header_length) {
        return failure(ParseStatus::limit_exceeded, "SIP message limit exceeded.");
      }
      if (header_length + body_length > avail) return ParseResult{};
      if (whole && header_length + body_length != avail) {
        return failure(ParseStatus::malformed, "Bytes follow the SIP message's end.");
      }
      working.body.assign(base + header_length, base + header_length + body_length);
      out = std::move(working);
      ParseResult r;
      r.status = ParseStatus::complete;
      r.used = static_cast<size_t>(header_length + body_length);
      return r;
    } else {
      if (++header_count > limits.max_headers) {
        return failure(ParseStatus::limit_exceeded, "SIP header count limit exceeded.");
      }
      if (line[0] == ' ' || line[0] == '\t') {
        return failure(ParseStatus::malformed, "Obsolete folded or empty SIP header.");
      }
      // A token name ends at the first byte that is not a token byte; when
      // that is the colon, the name needs no second look.
      size_t colon = name_run(line.data(), line.size());
      bool token_name = colon > 0 && colon < line.size() && line[colon] == ':';
      if (!token_name) {
        while (colon < line.size() && detail::kTokenTable[static_cast<unsigned char>(line[colon])]) ++colon;
        token_name = colon > 0 && colon < line.size() && line[colon] == ':';
      }
      if (!token_name) colon = line.find(':');
      if (colon == std::string_view::npos || colon == 0) {
        return failure(ParseStatus::malformed, "SIP header has no valid name separator.");
      }
      const std::string_view name(line.data(), colon);
      const char* value_begin = line.data() + colon + 1;
      const char* value_end = line.data() + line.size();
      // The CR after the line stops this loop.
      while (*value_begin == ' ' || *value_begin == '\t') ++value_begin;
      while (value_end > value_begin && (value_end[-1] == ' ' || value_end[-1] == '\t')) --value_end;
      const std::string_view value(value_begin, static_cast<size_t>(value_end - value_begin));
      if (!token_name || ((classes & kControl) && has_control_chars(value, true))) {
        return failure(ParseStatus::malformed, "Invalid SIP header name or value.");
      }
      Header& header = working.headers.emplace_back();
      header.name.assign(name);
      header.value.assign(value);
      if (is_content_length_name(name)) {
        uint64_t v = 0;
        if (!parse_u64(value, v)) {
          return failure(ParseStatus::malformed, "Invalid SIP Content-Length header.");
        }
        if (length_seen && v != content_length) {
          return failure(ParseStatus::malformed, "Conflicting SIP Content-Length headers.");
        }
        length_seen = true;
        content_length = v;
      }
    }
    line_start = cr_offset + 2;
    progress.line_scanned = 0;
    progress.line_classes = 0;
    if (line_start > limits.max_header_block) {
      return failure(ParseStatus::limit_exceeded, "SIP header block limit exceeded.");
    }
  }
}

}  // namespace

bool ParserLimits::consistent() const {
  return max_start_line != 0 && max_header_line != 0 && max_headers != 0 &&
         max_header_block != 0 && max_body != 0 && max_message != 0 && max_buffer != 0 &&
         max_header_block >= max_start_line && max_header_block >= max_header_line &&
         max_message >= max_header_block && max_message >= max_body &&
         max_buffer >= max_message;
}

MessageStreamParser::MessageStreamParser(const ParserLimits& limits) : limits_(limits) {
  if (!limits_.consistent()) {
    status_ = ParseStatus::bad_limits;
    failed_ = true;
    error_text_ = "SIP parser limits are inconsistent.";
    return;
  }
  buffer_.reserve(static_cast<size_t>(std::min<uint64_t>(limits_.max_buffer, 4096)));
}

ParseStatus MessageStreamParser::fail(ParseStatus status, const char* text) {
  status_ = status;
  failed_ = true;
  error_text_ = text;
  return status;
}

void MessageStreamParser::consume(size_t count) {
  consumed_ += count;
  if (consumed_ >= buffer_.size()) {
    buffer_.clear();
    consumed_ = 0;
  }
}

bool MessageStreamParser::feed(const uint8_t* data, size_t size) {
  if (failed_) return false;
  if (size == 0) return true;
  const uint64_t unconsumed = buffered();
  if (size > limits_.max_buffer || unconsumed > limits_.max_buffer - size) {
    fail(ParseStatus::limit_exceeded, "SIP stream buffer limit exceeded.");
    return false;
  }
  if (consumed_ > 0) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(consumed_));
    consumed_ = 0;
  }
  buffer_.insert(buffer_.end(), data, data + size);
  return true;
}

bool MessageStreamParser::feed(std::string_view bytes) {
  return feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

ParseStatus MessageStreamParser::next(Message& out) {
  if (failed_) return status_;
  if (buffered() == 0) return ParseStatus::need_more;
  // A candidate under way starts with a byte other than CR (its first line
  // was scanned or completed), so only a fresh one can have pairs to skip.
  const bool fresh = progress_.line_start == 0 && progress_.line_scanned == 0;
  const size_t skipped = fresh ? skip_crlf_pairs(buffer_.data() + consumed_, static_cast<size_t>(buffered())) : 0;
  if (skipped > 0) {
    consume(skipped);
    progress_ = detail::ParseProgress{};  // the candidate now starts elsewhere
  }
  if (buffered() == 0) return ParseStatus::need_more;
  std::string error_storage;
  const ParseResult r = parse_candidate(buffer_.data() + consumed_,
                                        static_cast<size_t>(buffered()), limits_, progress_, out,
                                        error_storage, bytes_scanned_);
  if (r.status != ParseStatus::need_more) progress_ = detail::ParseProgress{};
  switch (r.status) {
    case ParseStatus::complete:
      consume(r.used);
      error_text_.clear();
      return ParseStatus::complete;
    case ParseStatus::need_more:
      return ParseStatus::need_more;
    default:
      status_ = r.status;
      failed_ = true;
      error_text_.assign(r.error);
      return r.status;
  }
}

void MessageStreamParser::reset() {
  progress_ = detail::ParseProgress{};
  buffer_.clear();
  consumed_ = 0;
  failed_ = false;
  status_ = ParseStatus::complete;
  error_text_.clear();
}

namespace {

// The checks of parse_start_line, writing the fields into `fresh`, a
// default message. `printable`: the scan found every byte in 0x20-0x7E, so
// the byte checks below hold already.
bool read_start_line(std::string_view line, Message& fresh, std::string& error, bool printable) {
  if (line.empty() || (!printable && has_control_chars(line, false))) {
    error = "Invalid SIP start line.";
    return false;
  }
  if (line.size() >= 8 && line.substr(0, 8) == "SIP/2.0 ") {
    uint32_t code = 0;
    bool ok = line.size() >= 12 && line[11] == ' ';
    for (size_t i = 8; ok && i < 11; ++i) {
      if (line[i] < '0' || line[i] > '9') ok = false;
      else code = code * 10 + static_cast<uint32_t>(line[i] - '0');
    }
    if (!ok || code < 100 || code > 699) {
      error = "Invalid SIP response status line.";
      return false;
    }
    fresh.is_request = false;
    fresh.status = static_cast<int32_t>(code);
    fresh.reason.assign(line.substr(12));
    return true;
  }
  const size_t sp1 = line.find(' ');
  const size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  if (sp1 == std::string_view::npos || sp1 == 0 || sp2 == std::string_view::npos ||
      sp2 == sp1 + 1 || line.find(' ', sp2 + 1) != std::string_view::npos) {
    error = "Invalid SIP request start line.";
    return false;
  }
  const std::string_view method = line.substr(0, sp1);
  const std::string_view uri = line.substr(sp1 + 1, sp2 - sp1 - 1);
  const std::string_view version = line.substr(sp2 + 1);
  // The URI holds no space, so printable means visible.
  if (!is_token(method) || (!printable && !is_visible_ascii(uri)) || version != "SIP/2.0") {
    error = "Invalid SIP request method, URI, or version.";
    return false;
  }
  fresh.method.assign(method);
  fresh.request_uri.assign(uri);
  return true;
}

}  // namespace

bool parse_start_line(std::string_view line, Message& out, std::string& error) {
  Message m;
  if (!read_start_line(line, m, error)) return false;
  out = std::move(m);
  return true;
}

bool parse_single_datagram(const uint8_t* data, size_t size, Message& out, std::string& error,
                           const ParserLimits& limits, std::string* reason) {
  // Same outcome as a fresh MessageStreamParser fed the payload, without
  // copying it into a buffer first.
  std::string_view why;
  std::string error_storage;
  if (!limits.consistent()) {
    why = "SIP parser limits are inconsistent.";
  } else if (size == 0) {
    why = "The datagram is empty.";
  } else if (size > limits.max_buffer) {
    why = "SIP stream buffer limit exceeded.";
  } else {
    const size_t skip = skip_crlf_pairs(data, size);
    if (skip == size) {
      why = "The datagram holds only line ends.";
    } else {
      detail::ParseProgress progress;
      uint64_t scanned = 0;
      const ParseResult r =
          parse_candidate(data + skip, size - skip, limits, progress, out, error_storage, scanned, true);
      if (r.status == ParseStatus::need_more) {
        why = "The datagram ends inside the SIP message.";
      } else if (r.status != ParseStatus::complete) {
        why = r.error;
      }
    }
  }
  if (reason != nullptr) reason->assign(why);
  if (!why.empty()) {
    error = kDatagramError;
    return false;
  }
  error.clear();
  return true;
}

bool parse_single_datagram(std::string_view payload, Message& out, std::string& error,
                           const ParserLimits& limits, std::string* reason) {
  return parse_single_datagram(reinterpret_cast<const uint8_t*>(payload.data()), payload.size(),
                               out, error, limits, reason);
}

bool parse_single_datagram(const std::vector<uint8_t>& payload, Message& out, std::string& error,
                           const ParserLimits& limits, std::string* reason) {
  return parse_single_datagram(payload.data(), payload.size(), out, error, limits, reason);
}

}  // namespace quillon::sip
