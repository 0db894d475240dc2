#include "sip/core/address.h"
#include "sip/core/address_view.h"

#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <stdexcept>

#include "sip/core/header_value_scan.h"
#include "sip/core/headers.h"
#include "sip/core/ip_literal.h"
#include "sip/core/text.h"

namespace quillon::sip {
namespace {

constexpr size_t kMaxUriText = 8192;
constexpr size_t kMaxUriHeaders = 64;

constexpr std::string_view kUserExtra = "&=+$,;?/:";
constexpr std::string_view kParamExtra = "[]/:&+$";
constexpr std::string_view kHeaderExtra = "[]/?:+$";

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

using ByteSet = std::array<bool, 256>;

// The unreserved bytes plus `extra`: what escaped text may hold besides
// "%" escapes.
constexpr ByteSet make_escaped_set(std::string_view extra) {
  ByteSet table{};
  for (int c = 'a'; c <= 'z'; ++c) table[c] = true;
  for (int c = 'A'; c <= 'Z'; ++c) table[c] = true;
  for (int c = '0'; c <= '9'; ++c) table[c] = true;
  for (char c : std::string_view("-_.!~*'()")) table[static_cast<unsigned char>(c)] = true;
  for (char c : extra) table[static_cast<unsigned char>(c)] = true;
  return table;
}

constexpr ByteSet kUserSet = make_escaped_set(kUserExtra);
// Lenient mode stores each "#" as "%23", which is always valid escaped text
// on its own and never completes a "%" before it.
constexpr ByteSet kLenientUserSet = make_escaped_set("&=+$,;?/:#");
constexpr ByteSet kParamSet = make_escaped_set(kParamExtra);
constexpr ByteSet kHeaderSet = make_escaped_set(kHeaderExtra);

// Bytes an unquoted parameter value may not hold.
constexpr ByteSet make_unquoted_stop_table() {
  ByteSet table{};
  for (char c : std::string_view(" \t\"<>,")) table[static_cast<unsigned char>(c)] = true;
  return table;
}

constexpr ByteSet kUnquotedStop = make_unquoted_stop_table();

bool is_escaped_text(std::string_view text, const ByteSet& allowed) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      if (i + 2 >= text.size()) return false;
      if (!is_hex(text[i + 1]) || !is_hex(text[i + 2])) return false;
      i += 2;
    } else if (!allowed[static_cast<unsigned char>(c)]) {
      return false;
    }
  }
  return true;
}

// string_view::find for the short texts of parameters, without a call.
inline size_t find_byte(std::string_view text, char c) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == c) return i;
  }
  return std::string_view::npos;
}

bool fail(std::string& error, const char* text) {
  error = text;
  return false;
}

bool read_port(std::string_view text, UriView& uri, std::string& error) {
  if (text.empty()) return fail(error, "Empty SIP port.");
  uint32_t port = 0;
  if (!parse_bounded_uint(text, 65535, port) || port == 0) return fail(error, "Invalid SIP port.");
  uri.port = static_cast<uint16_t>(port);
  uri.has_port = true;
  return true;
}

// Checks the header part after "?"; the number of headers when valid, -1
// otherwise.
int check_uri_headers(std::string_view text) {
  size_t start = 0;
  int count = 0;
  for (;;) {
    const size_t amp = text.find('&', start);
    const std::string_view item =
        text.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
    const size_t eq = item.find('=');
    if (eq == std::string_view::npos || eq == 0 || count >= static_cast<int>(kMaxUriHeaders)) return -1;
    if (!is_escaped_text(item.substr(0, eq), kHeaderSet) || !is_escaped_text(item.substr(eq + 1), kHeaderSet)) {
      return -1;
    }
    ++count;
    if (amp == std::string_view::npos) return count;
    start = amp + 1;
  }
}

bool check_display_name(std::string_view text, AddressParseMode mode, std::string& error) {
  if (text.empty()) return true;
  if (text.front() == '"') {
    if (text.size() < 2 || text.back() != '"') return fail(error, "Invalid display name.");
    const std::string_view inside = text.substr(1, text.size() - 2);
    for (size_t i = 0; i < inside.size(); ++i) {
      const char c = inside[i];
      if (c == '\\') {
        if (i + 1 >= inside.size()) return fail(error, "Invalid display escape.");
        ++i;
      } else if (c == '"') {
        return fail(error, "Invalid display quote.");
      }
    }
    return true;
  }
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    const size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
    if (i == start) break;
    const std::string_view word = text.substr(start, i - start);
    // Lenient mode takes '#' as a token byte.
    const bool ok = mode == AddressParseMode::lenient && word.find('#') != std::string_view::npos
                        ? std::all_of(word.begin(), word.end(),
                                      [](char c) { return c == '#' || is_token(std::string_view(&c, 1)); })
                        : is_token(word);
    if (!ok) return fail(error, "Invalid display name token.");
  }
  return true;
}

void append_params(std::string& out, const std::vector<Parameter>& params) {
  for (const Parameter& p : params) {
    out.push_back(';');
    out += p.name;
    if (p.value) {
      out.push_back('=');
      out += *p.value;
    }
  }
}

}  // namespace

namespace {

// Byte classes of a plain parameter list: one without brackets, blanks,
// commas, control bytes or quotes (but for a whole quoted value without
// escapes), read in one pass.
enum PlainParamByte : uint8_t { kPlainOther, kPlainName, kPlainValue, kPlainEquals, kPlainSemicolon };

constexpr std::array<uint8_t, 256> make_plain_param_classes() {
  std::array<uint8_t, 256> table{};
  for (int c = 0x21; c < 0x100; ++c) table[c] = c == 0x7F ? kPlainOther : kPlainValue;
  for (char c : std::string_view("\"<>,")) table[static_cast<unsigned char>(c)] = kPlainOther;
  for (int c = 0; c < 256; ++c) {
    if (is_token(std::string_view(reinterpret_cast<const char*>(&c), 1))) table[c] = kPlainName;
  }
  table['='] = kPlainEquals;
  table[';'] = kPlainSemicolon;
  return table;
}

const std::array<uint8_t, 256> kPlainParamClass = make_plain_param_classes();

// The first offset from `i` whose byte is not a token byte, or `n`.
inline size_t skip_token_bytes(const unsigned char* p, size_t i, size_t n) {
  while (i < n && kPlainParamClass[p[i]] == kPlainName) ++i;
  return i;
}

}  // namespace

// Fills the private parts of a ParamListView.
struct ParamListReader {
  struct Kept {
    const char* name;
    uint32_t name_size;
    const char* value;
    uint32_t value_size;
    bool has_value;
  };

  static void store(ParamListView& out, std::string_view items_text, const Kept* kept, size_t count,
                    bool dropped, uint32_t resume) {
    out.text_ = items_text;
    out.count_ = static_cast<uint32_t>(count);
    out.separator_ = ';';
    out.drop_alias_repeats_ = dropped;
    out.has_value_ = 0;
    if (items_text.size() > 0xFFFF) {
      // Too long for the noted offsets: every parameter is found in the text.
      out.noted_count_ = 0;
      out.resume_ = 0;
      return;
    }
    out.noted_count_ = static_cast<uint8_t>(std::min(count, ParamListView::kNoted));
    out.resume_ = count > ParamListView::kNoted ? resume : static_cast<uint32_t>(items_text.size() + 1);
    for (size_t j = 0; j < out.noted_count_; ++j) {
      const Kept& k = kept[j];
      out.spans_[j] = {static_cast<uint16_t>(k.name - items_text.data()), static_cast<uint16_t>(k.name_size),
                       static_cast<uint16_t>(k.has_value ? k.value - items_text.data() : 0),
                       static_cast<uint16_t>(k.value_size)};
      if (k.has_value) out.has_value_ |= static_cast<uint8_t>(1u << j);
    }
  }

  // One pass over a plain list. False, with `out` untouched, for anything
  // else and for any fault: the general reading then gives the result.
  static bool read_plain(std::string_view items_text, ParamListView& out, const ByteSet* escapes) {
    constexpr size_t npos = std::string_view::npos;
    const size_t n = items_text.size();
    if (n == 0 || n > 65536) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(items_text.data());
    Kept kept[HeaderValueItems::kMax];  // filled up to `count`
    size_t count = 0;
    uint32_t resume = 0;
    size_t start = 0;
    for (;;) {
      size_t i = start;
      size_t eq = npos;
      for (;; ++i) {
        i = skip_token_bytes(p, i, n);
        if (i == n) break;
        const uint8_t k = kPlainParamClass[p[i]];
        if (k == kPlainSemicolon) break;
        if (k == kPlainEquals) {
          if (eq == npos) eq = i;
        } else if (p[i] == '"' && eq != npos && i == eq + 1) {
          // A quoted value without escapes or control bytes, ending the
          // parameter.
          size_t close = i + 1;
          while (close < n && p[close] != '"') {
            const unsigned char c = p[close];
            if (c == '\\' || c == 0x7F || (c < 0x20 && c != '\t')) return false;
            ++close;
          }
          if (close == n || (close + 1 < n && p[close + 1] != ';')) return false;
          i = close + 1;
          break;
        } else if (k != kPlainValue || eq == npos) {
          return false;
        }
      }
      if (i == start || eq == start || eq + 1 == i || count == HeaderValueItems::kMax) return false;
      const std::string_view name = items_text.substr(start, (eq == npos ? i : eq) - start);
      const std::string_view value = eq == npos ? std::string_view() : items_text.substr(eq + 1, i - eq - 1);
      for (size_t j = 0; j < count; ++j) {
        if (kept[j].name_size == name.size() &&
            equals_ignore_ascii_case(std::string_view(kept[j].name, kept[j].name_size), name)) {
          return false;
        }
      }
      if (escapes != nullptr &&
          (!is_escaped_text(name, *escapes) || (eq != npos && !is_escaped_text(value, *escapes)))) {
        return false;
      }
      kept[count++] = {name.data(), static_cast<uint32_t>(name.size()), value.data(),
                       static_cast<uint32_t>(value.size()), eq != npos};
      if (count == ParamListView::kNoted) resume = static_cast<uint32_t>(i + 1);
      if (i == n) break;
      start = i + 1;
    }
    store(out, items_text, kept, count, false, resume);
    return true;
  }

  // `escapes`, when set, is the set a URI parameter's name and value must
  // be escaped text of; checked after the whole list read, as its own fault.
  static bool read(std::string_view text, ParamListView& out, std::string& error, AddressParseMode mode,
                   const ByteSet* escapes) {
    error.clear();
    text = trim_blanks(text);
    if (text.empty()) {
      out = ParamListView{};
      return true;
    }
    if (text.front() != ';') return fail(error, "Expected semicolon before parameters.");
    const std::string_view items_text = text.substr(1);
    if (read_plain(items_text, out, escapes)) return true;
    HeaderValueItems items;
    if (!scan_header_values(items_text, ';', items, error)) return false;
    Kept kept[HeaderValueItems::kMax];  // filled up to `count`
    size_t count = 0;
    uint32_t kept_item_after_noted = 0;
    bool bad_escape = false;
    for (size_t i = 0; i < items.size(); ++i) {
      const std::string_view item = items[i];
      const size_t eq = find_byte(item, '=');
      const std::string_view name = trim_blanks(item.substr(0, eq));
      if (!is_token(name)) return fail(error, "Invalid or duplicate parameter.");
      std::string_view value;
      const bool has_value = eq != std::string_view::npos;
      if (has_value) {
        value = trim_blanks(item.substr(eq + 1));
        if (value.empty()) return fail(error, "Empty parameter value.");
        if (value.front() == '"') {
          if (value.size() < 2 || value.back() != '"') return fail(error, "Invalid quoted parameter value.");
        } else if (std::any_of(value.begin(), value.end(),
                               [](char c) { return kUnquotedStop[static_cast<unsigned char>(c)]; })) {
          return fail(error, "Invalid unquoted parameter value.");
        }
      }
      bool repeat = false;
      for (size_t j = 0; j < count; ++j) {
        const Kept& k = kept[j];
        if (k.name_size != name.size() || !equals_ignore_ascii_case(std::string_view(k.name, k.name_size), name)) {
          continue;
        }
        if (mode == AddressParseMode::registrar_contacts && equals_ignore_ascii_case(name, "alias") &&
            k.has_value && has_value && std::string_view(k.value, k.value_size) == value) {
          repeat = true;
          break;
        }
        return fail(error, "Invalid or duplicate parameter.");
      }
      if (repeat) continue;
      if (escapes != nullptr &&
          (!is_escaped_text(name, *escapes) || (has_value && !is_escaped_text(value, *escapes)))) {
        bad_escape = true;
      }
      kept[count++] = {name.data(), static_cast<uint32_t>(name.size()), value.data(),
                       static_cast<uint32_t>(value.size()), has_value};
      if (count == ParamListView::kNoted) {
        kept_item_after_noted = i + 1 < items.size()
                                    ? static_cast<uint32_t>(items[i + 1].data() - items_text.data())
                                    : static_cast<uint32_t>(items_text.size() + 1);
      }
    }
    if (bad_escape) return fail(error, "Invalid URI parameter escape.");
    store(out, items_text, kept, count, count != items.size(), kept_item_after_noted);
    return true;
  }

  static void set_headers(ParamListView& out, std::string_view text, int count) {
    out.text_ = text;
    out.count_ = static_cast<uint32_t>(count);
    out.separator_ = '&';
    out.drop_alias_repeats_ = false;
    out.noted_count_ = 0;
    out.has_value_ = 0;
    out.resume_ = 0;
  }
};

void ParamListView::Iterator::advance() {
  const ParamListView& list = *list_;
  if (index_ >= list.count_) {
    done_ = true;
    return;
  }
  if (index_ < list.noted_count_) {
    current_ = list.noted(index_++);
    if (list.drop_alias_repeats_ && equals_ignore_ascii_case(current_.name, "alias")) seen_alias_ = true;
    if (index_ == list.noted_count_) next_ = list.resume_;
    return;
  }
  const std::string_view text = list.text_;
  for (;;) {
    size_t end;
    if (list.separator_ == ';') {
      end = detail::header_value_item_end(text, next_, ';');
    } else {
      end = text.find(list.separator_, next_);
      if (end == std::string_view::npos) end = text.size();
    }
    const std::string_view item = trim_blanks(text.substr(next_, end - next_));
    next_ = end + 1;
    const size_t eq = find_byte(item, '=');
    current_.name = trim_blanks(item.substr(0, eq));
    current_.has_value = eq != std::string_view::npos;
    current_.value = current_.has_value ? trim_blanks(item.substr(eq + 1)) : std::string_view();
    if (list.drop_alias_repeats_ && equals_ignore_ascii_case(current_.name, "alias")) {
      if (seen_alias_) continue;
      seen_alias_ = true;
    }
    ++index_;
    return;
  }
}

ParamListView::Iterator ParamListView::begin() const {
  Iterator it;
  if (count_ == 0) return it;
  it.list_ = this;
  it.done_ = false;
  it.next_ = resume_;
  it.advance();
  return it;
}

std::optional<ParamView> ParamListView::find(std::string_view name) const {
  if (noted_count_ == count_) {
    // All of them are noted.
    for (size_t i = 0; i < noted_count_; ++i) {
      const Span& span = spans_[i];
      if (span.name_size == name.size() && equals_ignore_ascii_case(text_.substr(span.name_begin, span.name_size), name)) {
        return noted(i);
      }
    }
    return std::nullopt;
  }
  for (const ParamView& p : *this) {
    if (equals_ignore_ascii_case(p.name, name)) return p;
  }
  return std::nullopt;
}

std::vector<Parameter> ParamListView::to_params() const {
  std::vector<Parameter> out;
  out.reserve(count_);
  for (const ParamView& p : *this) out.push_back(Parameter{std::string(p.name), p.value_copy()});
  return out;
}

Uri UriView::to_uri() const {
  Uri uri;
  uri.secure = secure;
  if (escape_hash && user.find('#') != std::string_view::npos) {
    uri.user.reserve(user.size() + 8);
    for (char c : user) {
      if (c == '#') uri.user += "%23";
      else uri.user.push_back(c);
    }
  } else {
    uri.user.assign(user);
  }
  uri.host.assign(host);
  uri.port = port;
  uri.has_port = has_port;
  uri.params = params.to_params();
  uri.headers = headers.to_params();
  return uri;
}

std::string AddressView::display_name() const {
  if (display.empty() || display.front() != '"') return std::string(display);
  const std::string_view inside = display.substr(1, display.size() - 2);
  std::string out;
  out.reserve(inside.size());
  for (size_t i = 0; i < inside.size(); ++i) {
    if (inside[i] == '\\') ++i;
    out.push_back(inside[i]);
  }
  return out;
}

Address AddressView::to_address() const {
  Address address;
  address.display_name = display_name();
  address.uri = uri.to_uri();
  address.params = params.to_params();
  return address;
}

bool read_param_list(std::string_view text, ParamListView& out, std::string& error, AddressParseMode mode) {
  return ParamListReader::read(text, out, error, mode, nullptr);
}

namespace {

// Byte classes of the one pass over a URI. ">" and the bytes in kUriAside
// are plain URI bytes; read_address_plain stops at them.
enum UriByte : uint8_t { kUriPlain, kUriInvalid, kUriColon, kUriQuestion, kUriAt, kUriSemicolon, kUriClose, kUriAside };

constexpr std::array<uint8_t, 256> make_uri_classes() {
  std::array<uint8_t, 256> table{};
  for (int c = 0; c < 256; ++c) table[c] = c < 0x21 || c > 0x7E ? kUriInvalid : kUriPlain;
  for (char c : std::string_view("\"<,")) table[static_cast<unsigned char>(c)] = kUriAside;
  table[':'] = kUriColon;
  table['?'] = kUriQuestion;
  table['@'] = kUriAt;
  table[';'] = kUriSemicolon;
  table['>'] = kUriClose;
  return table;
}

constexpr std::array<uint8_t, 256> kUriClass = make_uri_classes();

// Offsets the URI steps look for, noted in one pass (npos when absent).
struct UriMarks {
  size_t colon = std::string_view::npos;     // first ":"
  size_t question = std::string_view::npos;  // first "?"
  size_t at = std::string_view::npos;        // first "@" before "?"
  size_t semicolon = std::string_view::npos;  // first ";" before "?"
  size_t semicolon_after_at = std::string_view::npos;
  int ats = 0;  // "@" before "?"
};

bool finish_uri(std::string_view text, UriMarks marks, UriView& uri, std::string& error, AddressParseMode mode);

// read_uri into `uri`, a default view that may be left half written on
// failure (the caller's own scratch).
bool read_uri_into(std::string_view text, UriView& uri, std::string& error, AddressParseMode mode) {
  constexpr size_t npos = std::string_view::npos;
  error.clear();
  if (text.empty() || text.size() > kMaxUriText) return fail(error, "Invalid SIP URI text.");
  // One pass checks the bytes and notes what the steps below look for: the
  // first ":" and "?", and before that "?" the first "@", how many "@" and
  // the first ";" (overall and after the first "@"). A valid scheme holds
  // none of them, so every offset after the scheme's colon is the one the
  // steps would find in the rest.
  UriMarks m;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    while (kUriClass[p[i]] == kUriPlain) {
      if (++i == n) break;
    }
    if (i == n) break;
    switch (kUriClass[p[i]]) {
      case kUriPlain:
      case kUriClose:
      case kUriAside:
        break;
      case kUriInvalid:
        return fail(error, "Invalid SIP URI text.");
      case kUriColon:
        if (m.colon == npos) m.colon = i;
        break;
      case kUriQuestion:
        if (m.question == npos) m.question = i;
        break;
      case kUriAt:
        if (m.question == npos) {
          if (m.at == npos) m.at = i;
          ++m.ats;
        }
        break;
      case kUriSemicolon:
        if (m.question == npos) {
          if (m.semicolon == npos) m.semicolon = i;
          if (m.at != npos && m.semicolon_after_at == npos) m.semicolon_after_at = i;
        }
        break;
    }
  }
  return finish_uri(text, m, uri, error, mode);
}

// The steps after the byte pass; `text` is non-empty, at most kMaxUriText
// bytes, and every byte is in 0x21-0x7E.
bool finish_uri(std::string_view text, UriMarks marks, UriView& uri, std::string& error, AddressParseMode mode) {
  constexpr size_t npos = std::string_view::npos;
  const size_t colon = marks.colon, question = marks.question, at = marks.at;
  const int ats = marks.ats;
  size_t semicolon = marks.semicolon;
  const size_t semicolon_after_at = marks.semicolon_after_at;
  if (colon == npos) return fail(error, "Expected sip or sips URI.");
  const std::string_view scheme = text.substr(0, colon);
  if (equals_ignore_ascii_case(scheme, "sips")) {
    uri.secure = true;
  } else if (!equals_ignore_ascii_case(scheme, "sip")) {
    return fail(error, "Expected sip or sips URI.");
  }
  size_t rest_end = text.size();
  if (question != npos) {
    const std::string_view header_text = text.substr(question + 1);
    const int count = check_uri_headers(header_text);
    if (count < 0) return fail(error, "Invalid SIP URI header.");
    ParamListReader::set_headers(uri.headers, header_text, count);
    rest_end = question;
  }

  size_t host_begin = colon + 1;
  if (at != npos) {
    const std::string_view user = text.substr(colon + 1, at - colon - 1);
    const bool lenient = mode == AddressParseMode::lenient;
    if (user.empty() || !is_escaped_text(user, lenient ? kLenientUserSet : kUserSet) || ats > 1) {
      return fail(error, "Invalid SIP URI user info.");
    }
    uri.user = user;
    uri.escape_hash = lenient;
    host_begin = at + 1;
    semicolon = semicolon_after_at;
  }

  if (semicolon != npos) {
    if (!ParamListReader::read(text.substr(semicolon, rest_end - semicolon), uri.params, error, mode, &kParamSet)) {
      return false;
    }
    rest_end = semicolon;
  }

  const std::string_view rest = text.substr(host_begin, rest_end - host_begin);
  if (!rest.empty() && rest.front() == '[') {
    const size_t close = rest.find(']');
    if (close == npos || !is_ip_literal(rest.substr(1, close - 1), AF_INET6)) {
      return fail(error, "Invalid IPv6 SIP host.");
    }
    uri.host = rest.substr(1, close - 1);
    const std::string_view suffix = rest.substr(close + 1);
    if (!suffix.empty()) {
      if (suffix.front() != ':') return fail(error, "Invalid SIP host suffix.");
      if (!read_port(suffix.substr(1), uri, error)) return false;
    }
  } else {
    const size_t port_colon = rest.find(':');
    const std::string_view host = rest.substr(0, port_colon);
    if (!is_valid_host(host)) return fail(error, "Invalid SIP host.");
    uri.host = host;
    if (port_colon != npos && !read_port(rest.substr(port_colon + 1), uri, error)) return false;
  }
  return true;
}

constexpr size_t kMaxAddressText = 65536;

inline bool is_blank_byte(unsigned char c) { return c == ' ' || c == '\t'; }

// The usual shapes of an address, each byte looked at once: an optional
// display name (quoted without escapes, or token words), then "<" URI ">"
// and a plain parameter list; or a bare URI without "?" and its plain
// parameters. False for anything else and for any fault: read_address then
// reads the text the general way, so results and error texts stay those of
// the general reading. Only shapes the one-address check passes get here.
bool read_address_plain(std::string_view t, AddressView& out, std::string& error, AddressParseMode mode) {
  constexpr size_t npos = std::string_view::npos;
  const size_t n = t.size();
  if (n == 0 || n > kMaxAddressText) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(t.data());
  AddressView address;
  size_t i = 0;
  bool bare = false;
  if (p[0] == '"') {
    for (i = 1;; ++i) {
      if (i == n) return false;
      const unsigned char c = p[i];
      if (c == '"') break;
      if (c == '\\' || c == 0x7F || (c < 0x20 && c != '\t')) return false;
    }
    address.display = t.substr(0, i + 1);
    ++i;
    while (i < n && is_blank_byte(p[i])) ++i;
    if (i == n || p[i] != '<') return false;
  } else if (p[0] == '<') {
    address.display = t.substr(0, 0);
  } else {
    while (i < n && detail::kTokenTable[p[i]]) ++i;
    if (i == 0 || i == n) return false;
    if (p[i] == ':') {
      bare = true;  // the scheme of a bare URI
    } else {
      for (;;) {
        const size_t word_end = i;
        while (i < n && is_blank_byte(p[i])) ++i;
        if (i == n) return false;
        if (p[i] == '<') {
          address.display = t.substr(0, word_end);
          break;
        }
        if (i == word_end) return false;
        const size_t start = i;
        while (i < n && detail::kTokenTable[p[i]]) ++i;
        if (i == start) return false;
      }
    }
  }
  // The URI: after "<" up to the first ">", or a bare one up to the first
  // ";". Offsets in `marks` are from its start.
  const size_t u0 = bare ? 0 : i + 1;
  UriMarks marks;
  size_t j = u0;
  for (;; ++j) {
    while (j < n && kUriClass[p[j]] == kUriPlain) ++j;
    if (j == n) {
      if (!bare) return false;
      break;
    }
    const uint8_t k = kUriClass[p[j]];
    if (k == kUriInvalid || k == kUriQuestion || k == kUriAside) return false;
    if (k == kUriClose) {
      if (bare) return false;
      break;
    }
    if (k == kUriSemicolon) {
      if (bare) break;
      if (marks.semicolon == npos) marks.semicolon = j - u0;
      if (marks.at != npos && marks.semicolon_after_at == npos) marks.semicolon_after_at = j - u0;
    } else if (k == kUriColon) {
      if (marks.colon == npos) marks.colon = j - u0;
    } else {
      if (marks.at == npos) marks.at = j - u0;
      ++marks.ats;
    }
  }
  const std::string_view uri_text = t.substr(u0, j - u0);
  if (uri_text.empty() || uri_text.size() > kMaxUriText) return false;
  if (!finish_uri(uri_text, marks, address.uri, error, mode)) return false;
  const size_t rest = bare ? j : j + 1;
  if (rest < n) {
    if (p[rest] != ';' || !ParamListReader::read_plain(t.substr(rest + 1), address.params, nullptr)) return false;
  }
  out = address;
  error.clear();
  return true;
}

}  // namespace

bool read_uri(std::string_view text, UriView& out, std::string& error, AddressParseMode mode) {
  UriView uri;
  if (!read_uri_into(text, uri, error, mode)) return false;
  out = uri;
  return true;
}

bool read_address(std::string_view text, AddressView& out, std::string& error, AddressParseMode mode) {
  constexpr size_t npos = std::string_view::npos;
  text = trim_blanks(text);
  if (read_address_plain(text, out, error, mode)) return true;
  detail::SingleValueMarks marks;
  if (!detail::is_single_header_value(text, ',', marks)) return fail(error, "Expected one SIP address.");
  AddressView address;
  std::string_view uri_text;
  std::string_view param_text;
  const size_t open = marks.first_open;
  if (open == npos) {
    const size_t semicolon = marks.first_semicolon;
    uri_text = text.substr(0, semicolon);
    if (semicolon != npos) param_text = text.substr(semicolon);
  } else {
    const size_t close = marks.close_after_open;
    if (close == npos) return fail(error, "Unterminated SIP address.");
    uri_text = trim_blanks(text.substr(open + 1, close - open - 1));
    param_text = text.substr(close + 1);
    address.display = trim_blanks(text.substr(0, open));
    if (!check_display_name(address.display, mode, error)) return false;
  }
  if (!read_uri_into(uri_text, address.uri, error, mode)) return false;
  if (!read_param_list(param_text, address.params, error, AddressParseMode::strict)) return false;
  out = address;
  error.clear();
  return true;
}

bool parse_param_list(std::string_view text, std::vector<Parameter>& out, std::string& error,
                      AddressParseMode mode) {
  out.clear();
  ParamListView view;
  if (!read_param_list(text, view, error, mode)) return false;
  out = view.to_params();
  return true;
}

bool parse_params(std::string_view text, std::vector<Parameter>& out, std::string& error) {
  return parse_param_list(text, out, error, AddressParseMode::strict);
}

const Parameter* find_param(const std::vector<Parameter>& list, std::string_view name) {
  for (const Parameter& p : list) {
    if (equals_ignore_ascii_case(p.name, name)) return &p;
  }
  return nullptr;
}

Parameter* find_param(std::vector<Parameter>& list, std::string_view name) {
  for (Parameter& p : list) {
    if (equals_ignore_ascii_case(p.name, name)) return &p;
  }
  return nullptr;
}

bool parse_uri(std::string_view text, Uri& out, std::string& error, AddressParseMode mode) {
  UriView view;
  if (!read_uri(text, view, error, mode)) return false;
  out = view.to_uri();
  return true;
}

bool parse_address(std::string_view text, Address& out, std::string& error, AddressParseMode mode) {
  AddressView view;
  if (!read_address(text, view, error, mode)) return false;
  out = view.to_address();
  return true;
}

std::string Uri::to_string() const {
  std::string out = secure ? "sips:" : "sip:";
  if (!user.empty()) {
    out += user;
    out.push_back('@');
  }
  if (host.find(':') != std::string::npos) {
    out.push_back('[');
    out += host;
    out.push_back(']');
  } else {
    out += host;
  }
  if (has_port) {
    out.push_back(':');
    out += std::to_string(port);
  }
  append_params(out, params);
  for (size_t i = 0; i < headers.size(); ++i) {
    out.push_back(i == 0 ? '?' : '&');
    out += headers[i].name;
    if (headers[i].value) {
      out.push_back('=');
      out += *headers[i].value;
    }
  }
  Uri check;
  std::string error;
  if (!parse_uri(out, check, error, AddressParseMode::strict)) throw std::invalid_argument(error);
  return out;
}

std::string Address::to_string() const {
  std::string out;
  if (!display_name.empty()) {
    if (has_control_chars(display_name, false)) throw std::invalid_argument("Invalid display name.");
    out.push_back('"');
    for (char c : display_name) {
      if (c == '"' || c == '\\') out.push_back('\\');
      out.push_back(c);
    }
    out += "\" ";
  }
  const std::string uri_text = uri.to_string();
  // A bare URI holding ";", "?" or "," (possible in the user part) would read
  // back cut short, so it is bracketed as well (RFC 3261 section 20.10).
  if (display_name.empty() && params.empty() && uri.params.empty() && uri.headers.empty() &&
      uri_text.find_first_of(";?,") == std::string::npos) {
    out += uri_text;
  } else {
    out.push_back('<');
    out += uri_text;
    out.push_back('>');
  }
  append_params(out, params);
  Address check;
  std::string error;
  if (!parse_address(out, check, error, AddressParseMode::strict)) {
    throw std::invalid_argument(error);
  }
  return out;
}

std::string tag_param_of(std::string_view header_value) {
  AddressView address;
  std::string error;
  if (!read_address(header_value, address, error, AddressParseMode::strict)) return {};
  const std::optional<ParamView> tag = address.params.find("tag");
  return tag && tag->has_value ? std::string(tag->value) : std::string();
}

}  // namespace quillon::sip
