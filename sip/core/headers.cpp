#include "sip/core/headers.h"

#include <array>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "sip/core/header_value_scan.h"
#include "sip/core/text.h"

namespace quillon::sip {
namespace {

constexpr size_t kMaxSplitText = 65536;
constexpr size_t kMaxSplitItems = 64;
constexpr size_t kMaxOptionTags = 64;

// Long name of a one-byte compact header name; the name itself otherwise.
std::string_view expand_compact(std::string_view name) {
  if (name.size() != 1) return name;
  switch (name[0] | 0x20) {
    case 'v': return "Via";
    case 'f': return "From";
    case 't': return "To";
    case 'i': return "Call-ID";
    case 'm': return "Contact";
    case 'l': return "Content-Length";
    case 'c': return "Content-Type";
    case 'e': return "Content-Encoding";
    case 's': return "Subject";
    case 'k': return "Supported";
    case 'o': return "Event";
    case 'u': return "Allow-Events";
    case 'r': return "Refer-To";
    case 'b': return "Referred-By";
    case 'x': return "Session-Expires";
    default: return name;
  }
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

bool detail::compact_header_name_equals(std::string_view a, std::string_view b) {
  return equals_ignore_ascii_case(expand_compact(a), expand_compact(b));
}

const Header* Message::find_header(std::string_view name) const {
  for (const Header& h : headers) {
    if (header_name_equals(h.name, name)) return &h;
  }
  return nullptr;
}

Header* Message::find_header(std::string_view name) {
  for (Header& h : headers) {
    if (header_name_equals(h.name, name)) return &h;
  }
  return nullptr;
}

void Message::set_header(std::string_view name, std::string value) {
  std::erase_if(headers, [name](const Header& h) { return equals_ignore_ascii_case(h.name, name); });
  headers.push_back(Header{std::string(name), std::move(value)});
}

bool Message::find_single_header(std::string_view name, const Header*& header,
                                 std::string& error) const {
  header = nullptr;
  error.clear();
  const Header* found = nullptr;
  for (const Header& h : headers) {
    if (!header_name_equals(h.name, name)) continue;
    if (found != nullptr) {
      error = "Duplicate singleton SIP header.";
      return false;
    }
    found = &h;
  }
  header = found;
  return true;
}

std::string header_value(const Message& message, std::string_view name) {
  const Header* h = message.find_header(name);
  return h ? std::string(h->value) : std::string();
}

namespace detail {

namespace {

// Bytes the scan passes over without a look: not a separator candidate, a
// quote, a backslash, a bracket, a control byte (HTAB is ordinary) or DEL.
constexpr std::array<bool, 256> make_plain_table() {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c) table[c] = !(c < 0x20 && c != '\t') && c != 0x7F;
  for (unsigned char c : std::string_view(",;\"\\<>")) table[c] = false;
  return table;
}

constexpr std::array<bool, 256> kPlain = make_plain_table();

// Bit k is set when byte `base + k` of the text (k < 64) is not plain.
#if defined(__SSE2__)
// Bit k is set when byte k of the 16 at `p` is not plain.
[[gnu::always_inline]] inline unsigned block_mask(const char* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const auto is = [&v](char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
  // Below 0x20 and not HTAB (bytes above 0x7F are plain).
  const __m128i below = _mm_andnot_si128(
      _mm_or_si128(_mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(0x20)), v), is('\t')), _mm_set1_epi8(-1));
  const __m128i special =
      _mm_or_si128(_mm_or_si128(_mm_or_si128(below, is(0x7F)), _mm_or_si128(is(','), is(';'))),
                   _mm_or_si128(_mm_or_si128(is('"'), is('\\')), _mm_or_si128(is('<'), is('>'))));
  return static_cast<unsigned>(_mm_movemask_epi8(special));
}
#endif

// Bit k is set when byte `base + k` of the text (k < 64) is not plain.
[[gnu::always_inline]] inline uint64_t special_mask(const char* data, size_t base, size_t size) {
  const size_t n = size - base < 64 ? size - base : 64;
  uint64_t mask = 0;
  size_t k = 0;
#if defined(__SSE2__)
  for (; k + 16 <= n; k += 16) mask |= static_cast<uint64_t>(block_mask(data + base + k)) << k;
  if (k < n && size >= 16) {
    // The last partial block: the 16 bytes that end the text, shifted so
    // that only the bytes not yet looked at count.
    const size_t tail = size - 16;
    return mask | (static_cast<uint64_t>(block_mask(data + tail)) >> (base + k - tail)) << k;
  }
#endif
  for (; k < n; ++k) {
    if (!kPlain[static_cast<unsigned char>(data[base + k])]) mask |= uint64_t{1} << k;
  }
  return mask;
}

bool is_control(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return (u < 0x20 && c != '\t') || u == 0x7F;
}

enum class SplitFault { none, control, nested, unmatched, unterminated };

const char* fault_text(SplitFault fault) {
  switch (fault) {
    case SplitFault::nested: return "Nested address brackets.";
    case SplitFault::unmatched: return "Unmatched address bracket.";
    case SplitFault::unterminated: return "Unterminated quoted value or address.";
    default: return "Invalid header text.";
  }
}

// Walks `text` from `from` by the split rule: quotes (a backslash inside
// them takes the next byte literally), angle brackets, control bytes.
// visit(i, c, outside) is called for every byte that can matter, before the
// state moves on; `outside` is true when the byte is neither inside quotes
// nor inside brackets. Returning false from visit stops the walk (`stopped`
// is set). With "," or ";" as separator only the bytes that are not plain
// are looked at, a 64-byte mask at a time.
template <class Visit>
[[gnu::always_inline]] inline SplitFault walk_split(std::string_view text, size_t from, char separator,
                                                    bool& stopped, Visit&& visit) {
  const char* const data = text.data();
  const size_t size = text.size();
  const bool fast = separator == ',' || separator == ';';
  bool in_quotes = false;
  bool in_brackets = false;
  bool escape = false;
  size_t escaped_at = 0;  // the byte an escape takes literally
  stopped = false;
  for (size_t base = from; base < size; base += 64) {
    uint64_t mask;
    if (fast) {
      mask = special_mask(data, base, size);
    } else {
      const size_t n = size - base < 64 ? size - base : 64;
      mask = n == 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
    }
    while (mask != 0) {
      const size_t i = base + static_cast<size_t>(std::countr_zero(mask));
      mask &= mask - 1;
      const char c = data[i];
      if (is_control(c)) return SplitFault::control;
      if (escape) {
        escape = false;
        if (i == escaped_at) {
          if (!visit(i, c, false)) {
            stopped = true;
            return SplitFault::none;
          }
          continue;
        }
        // A plain byte ended the escape before this one.
      }
      const bool outside = !in_quotes && !in_brackets;
      if (!visit(i, c, outside)) {
        stopped = true;
        return SplitFault::none;
      }
      if (c == separator && outside) continue;
      if (in_quotes && c == '\\') {
        escape = true;
        escaped_at = i + 1;
      } else if (c == '"') {
        in_quotes = !in_quotes;
      } else if (!in_quotes && c == '<') {
        if (in_brackets) return SplitFault::nested;
        in_brackets = true;
      } else if (!in_quotes && c == '>') {
        if (!in_brackets) return SplitFault::unmatched;
        in_brackets = false;
      }
    }
  }
  if (escape && escaped_at < size) escape = false;
  if (in_quotes || escape || in_brackets) return SplitFault::unterminated;
  return SplitFault::none;
}

}  // namespace

bool is_single_header_value(std::string_view text, char separator, SingleValueMarks& marks) {
  constexpr size_t npos = std::string_view::npos;
  marks = SingleValueMarks{};
  if (text.size() > kMaxSplitText || trim_blanks(text).empty()) return false;
  bool stopped = false;
  // Every byte the marks look for is one the walk looks at.
  const SplitFault fault = walk_split(text, 0, separator, stopped, [&](size_t i, char c, bool outside) {
    if (c == separator && outside) return false;
    if (c == ';') {
      if (marks.first_semicolon == npos) marks.first_semicolon = i;
    } else if (c == '<') {
      if (outside && marks.first_open == npos) marks.first_open = i;
    } else if (c == '>') {
      if (marks.first_open != npos && marks.close_after_open == npos) marks.close_after_open = i;
    }
    return true;
  });
  return fault == SplitFault::none && !stopped;
}

size_t header_value_item_end(std::string_view text, size_t from, char separator) {
  size_t end = text.size();
  bool stopped = false;
  walk_split(text, from, separator, stopped, [&](size_t i, char c, bool outside) {
    if (c != separator || !outside) return true;
    end = i;
    return false;
  });
  return end;
}

#if defined(__SSE2__)
namespace {

// The split of a text of 16 bytes or more without quotes or control bytes,
// looked at 16 bytes at a time. False for anything else and for any fault,
// with `items` to be reset: the walk then gives the result and the error.
// Only "," and ";" are separators here.
bool scan_simple_values(std::string_view text, char separator, HeaderValueItems::Span* spans, size_t& count) {
  const char* const data = text.data();
  const size_t n = text.size();
  const __m128i sep = _mm_set1_epi8(separator);
  const __m128i low = _mm_set1_epi8(0x1F);
  bool in_brackets = false;
  size_t item_start = 0;
  count = 0;
  auto add = [&](size_t begin, size_t end) {
    while (begin < end && (data[begin] == ' ' || data[begin] == '\t')) ++begin;
    while (end > begin && (data[end - 1] == ' ' || data[end - 1] == '\t')) --end;
    if (begin == end || count >= kMaxSplitItems) return false;
    spans[count++] = {static_cast<uint32_t>(begin), static_cast<uint32_t>(end - begin)};
    return true;
  };
  for (size_t base = 0; base < n; base += 16) {
    // The last block overlaps the one before; its seen bytes are shifted out.
    const size_t at = base + 16 <= n ? base : n - 16;
    const unsigned drop = static_cast<unsigned>(base - at);
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    const __m128i control = _mm_andnot_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t')),
                                             _mm_cmpeq_epi8(_mm_min_epu8(v, low), v));
    const __m128i hard =
        _mm_or_si128(control, _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F)), _mm_cmpeq_epi8(v, _mm_set1_epi8('"'))));
    if ((static_cast<unsigned>(_mm_movemask_epi8(hard)) >> drop) != 0) return false;
    unsigned marks = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
                         _mm_cmpeq_epi8(v, sep), _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('<')),
                                                              _mm_cmpeq_epi8(v, _mm_set1_epi8('>')))))) >>
                     drop;
    while (marks != 0) {
      const size_t i = base + static_cast<size_t>(std::countr_zero(marks));
      marks &= marks - 1;
      const char c = data[i];
      if (c == separator) {
        if (in_brackets) continue;
        if (!add(item_start, i)) return false;
        item_start = i + 1;
      } else if (c == '<') {
        if (in_brackets) return false;
        in_brackets = true;
      } else {
        if (!in_brackets) return false;
        in_brackets = false;
      }
    }
  }
  return !in_brackets && add(item_start, n);
}

}  // namespace
#endif

}  // namespace detail

bool scan_header_values(std::string_view text, char separator, HeaderValueItems& items, std::string& error) {
  items.count_ = 0;
  items.base_ = text.data();
  if (text.size() > kMaxSplitText) {
    error = "Invalid header text.";
    return false;
  }
  static_assert(HeaderValueItems::kMax == kMaxSplitItems);
#if defined(__SSE2__)
  if (text.size() >= 16 && (separator == ',' || separator == ';')) {
    if (detail::scan_simple_values(text, separator, items.spans_, items.count_)) {
      error.clear();
      return true;
    }
    items.count_ = 0;
  }
#endif
  const char* const data = text.data();
  // Control bytes are refused before any other fault, wherever they are.
  auto refuse = [&](const char* text_of_fault) {
    items.count_ = 0;
    error = has_control_chars(text, true) ? "Invalid header text." : text_of_fault;
    return false;
  };
  auto add = [&](size_t begin, size_t end) {
    const std::string_view item = trim_blanks(text.substr(begin, end - begin));
    if (item.empty() || items.count_ >= kMaxSplitItems) return false;
    items.spans_[items.count_++] = {static_cast<uint32_t>(item.data() - data), static_cast<uint32_t>(item.size())};
    return true;
  };
  size_t item_start = 0;
  bool stopped = false;
  const detail::SplitFault fault = detail::walk_split(text, 0, separator, stopped, [&](size_t i, char c, bool outside) {
    if (c != separator || !outside) return true;
    if (!add(item_start, i)) return false;
    item_start = i + 1;
    return true;
  });
  if (stopped) return refuse("Empty or excessive header values.");
  if (fault != detail::SplitFault::none) return refuse(detail::fault_text(fault));
  if (!add(item_start, text.size())) return refuse("Empty or excessive header values.");
  error.clear();
  return true;
}

bool split_header_values(std::string_view text, char separator, std::vector<std::string>& items,
                         std::string& error) {
  items.clear();
  HeaderValueItems found;
  if (!scan_header_values(text, separator, found, error)) return false;
  items.reserve(found.size());
  for (size_t i = 0; i < found.size(); ++i) items.emplace_back(found[i]);
  return true;
}

bool split_header_values(std::string_view text, std::vector<std::string>& items,
                         std::string& error) {
  return split_header_values(text, ',', items, error);
}

bool Message::has_option_tag(std::string_view name, std::string_view tag, bool& found,
                             std::string& error) const {
  found = false;
  error.clear();
  size_t seen = 0;
  HeaderValueItems items;
  for (const Header& h : headers) {
    if (!header_name_equals(h.name, name)) continue;
    // "Supported:" with no option tag at all is a valid, empty list.
    if (trim_blanks(h.value).empty()) continue;
    if (!scan_header_values(h.value, ',', items, error)) return false;
    for (size_t i = 0; i < items.size(); ++i) {
      const std::string_view item = items[i];
      if (!is_token(item) || ++seen > kMaxOptionTags) {
        error = "Invalid or excessive option tags.";
        return false;
      }
      if (equals_ignore_ascii_case(item, tag)) found = true;
    }
  }
  return true;
}

bool parse_bounded_uint(std::string_view text, uint32_t bound, uint32_t& value) {
  value = 0;
  if (text.empty()) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
    if (v > bound) return false;
  }
  value = static_cast<uint32_t>(v);
  return true;
}

namespace {

// Splits at the first SP or HTAB; false when there is none.
bool split_at_blank(std::string_view text, std::string_view& head, std::string_view& rest) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (is_blank(text[i])) {
      head = text.substr(0, i);
      rest = trim_blanks(text.substr(i + 1));
      return true;
    }
  }
  return false;
}

}  // namespace

bool parse_cseq(const Message& message, uint32_t& number, std::string& method) {
  std::string error;
  return parse_cseq(message, number, method, error);
}

bool parse_cseq(const Message& message, uint32_t& number, std::string& method,
                std::string& error) {
  const Header* h = nullptr;
  if (!message.find_single_header("CSeq", h, error)) return false;
  if (h == nullptr) {
    error = "Missing SIP CSeq header.";
    return false;
  }
  std::string_view head;
  std::string_view rest;
  if (!split_at_blank(trim_blanks(h->value), head, rest)) {
    error = "Invalid SIP CSeq header.";
    return false;
  }
  const bool number_ok = parse_bounded_uint(head, 2147483647u, number);
  method.assign(rest);
  if (!number_ok || !is_token(method)) {
    error = "Invalid SIP CSeq header.";
    return false;
  }
  error.clear();
  return true;
}

bool Message::parse_rack(uint32_t& rseq, uint32_t& cseq, std::string& method) const {
  const Header* h = nullptr;
  std::string error;
  if (!find_single_header("RAck", h, error) || h == nullptr) return false;
  std::string_view first;
  std::string_view rest;
  if (!split_at_blank(trim_blanks(h->value), first, rest)) return false;
  if (!parse_bounded_uint(first, 4294967295u, rseq) || rseq == 0) return false;
  std::string_view second;
  std::string_view tail;
  if (!split_at_blank(rest, second, tail)) return false;
  if (!parse_bounded_uint(second, 2147483647u, cseq) || cseq == 0) return false;
  method.assign(tail);
  return is_token(method);
}

bool Message::parse_rseq(uint32_t& value) const {
  const Header* h = nullptr;
  std::string error;
  if (!find_single_header("RSeq", h, error) || h == nullptr) return false;
  return parse_bounded_uint(trim_blanks(h->value), 4294967295u, value) && value != 0;
}

std::string header_param_value(const Header& header, std::string_view name) {
  std::string needle;
  needle.reserve(name.size() + 2);
  needle.push_back(';');
  needle.append(name);
  needle.push_back('=');
  const size_t at = header.value.find(needle);
  if (at == std::string::npos) return {};
  const size_t begin = at + needle.size();
  const size_t end = header.value.find_first_of("; \r\n", begin);
  return header.value.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

bool Message::is_asterisk_server() const {
  const Header* h = find_header("Server");
  return h != nullptr && h->value.size() >= 13 && h->value.compare(0, 13, "Asterisk PBX ") == 0;
}

}  // namespace quillon::sip
