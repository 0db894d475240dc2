/*
 * Parses a short XML text into a tree by recursive descent, in one forward pass. XmlReader holds
 * the position and the element count; read_document handles what surrounds the root, and
 * read_element calls itself for each child, handing down the namespace bindings in force.
 * Attribute values and plain character data pass through decode_text, which resolves references,
 * while CDATA is copied as it stands. There is no recovery: the first violation throws through
 * throw_malformed_document, so a caller gets a complete tree or none.
 */
#include "sip/simple/xml_reader.h"

#include <cstdint>
#include <stdexcept>

namespace quillon::sip {
namespace {

// In bytes, checked before any parsing.
constexpr size_t kMaxDocument = 65536;
// The root is depth 0, so 24 levels below it pass and the 25th throws. This bounds the recursion
// of read_element.
constexpr int kMaxDepth = 24;
// Counts the root as well.
constexpr size_t kMaxElements = 2048;
constexpr size_t kMaxReference = 12;  // ";" at most this far after "&"

// Written out instead of using isspace, so the answer does not depend on the locale or on the sign
// of char.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// ASCII only. The colon is included so that a prefixed name is read in one piece and split
// afterwards.
bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == ':' || c == '_';
}

// Encodes one code point in one to four bytes: 0xE9 becomes C3 A9, 0x1F600 becomes F0 9F 98 80. It
// checks nothing itself; decode_text has already ruled out surrogates and values above 0x10FFFF.
void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Gives -1 for anything that is not a digit of the base.
int digit_value(char c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (!hex) return -1;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The number of a character reference after "#" or "#x": leading white
// space, a sign, in hexadecimal an optional "0x", then digits to the end.
uint32_t reference_number(std::string_view rest, bool hex) {
  size_t i = 0;
  while (i < rest.size() && is_space(rest[i])) ++i;
  bool negative = false;
  if (i < rest.size() && (rest[i] == '+' || rest[i] == '-')) {
    negative = rest[i] == '-';
    ++i;
  }
  // The "0x" is skipped only if a hexadecimal digit follows: "0x41" reads as 0x41, while in a bare
  // "0x" the 0 counts as a digit and the x then throws.
  if (hex && i + 1 < rest.size() && rest[i] == '0' && (rest[i + 1] == 'x' || rest[i + 1] == 'X') &&
      i + 2 < rest.size() && digit_value(rest[i + 2], true) >= 0) {
    i += 2;
  }
  // A sign or white space without digits is not a number.
  if (i >= rest.size()) throw_malformed_document();
  uint64_t value = 0;
  for (; i < rest.size(); ++i) {
    const int d = digit_value(rest[i], hex);
    if (d < 0) throw_malformed_document();
    value = value * (hex ? 16 : 10) + static_cast<uint64_t>(d);
    // Tested after each digit, so the 64-bit value cannot overflow however many digits follow.
    if (value > 0xFFFFFFFFull) throw_malformed_document();
  }
  // A negative reference wraps far out of the code point range.
  if (negative && value != 0) throw_malformed_document();
  // Zero, also written as "-0", gets through here and is refused by the range check in
  // decode_text.
  return static_cast<uint32_t>(value);
}

// Works in a single pass and does not look at its own output again, so "&amp;lt;" gives the text
// "&lt;" and not "<".
std::string decode_text(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '&') {
      out += raw[i];
      continue;
    }
    const size_t end = raw.find(';', i + 1);
    // Refuses a missing or distant ";" and the empty "&;". The latter also guarantees that name[0]
    // below exists.
    if (end == std::string_view::npos || end - i > kMaxReference || end == i + 1) throw_malformed_document();
    const std::string_view name = raw.substr(i + 1, end - i - 1);
    i = end;
    if (name == "amp") { out += '&'; continue; }
    if (name == "lt") { out += '<'; continue; }
    if (name == "gt") { out += '>'; continue; }
    if (name == "quot") { out += '"'; continue; }
    if (name == "apos") { out += '\''; continue; }
    if (name[0] != '#') throw_malformed_document();
    // Only a small x selects hexadecimal. "&#X41;" is read as decimal and throws at the X.
    const bool hex = name.size() > 1 && name[1] == 'x';
    const uint32_t cp = reference_number(name.substr(hex ? 2 : 1), hex);
    // Leaves out 0 and the surrogates 0xD800 to 0xDFFF. Of the control characters below 32, the
    // next line lets only tab, line feed and carriage return through.
    const bool in_range = (cp >= 1 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0x10FFFF);
    if (!in_range || (cp < 32 && cp != 9 && cp != 10 && cp != 13)) throw_malformed_document();
    append_utf8(out, cp);
  }
  return out;
}

// Reads one document once. It keeps a view, so the text must outlive the reader; the finished tree
// owns its strings. The position never passes the end of the text, which the substr in looking_at
// relies on.
class XmlReader {
 public:
  explicit XmlReader(std::string_view document) : doc_(document) {}

  XmlElement read_document() {
    if (doc_.size() > kMaxDocument) throw_malformed_document();
    skip_space();
    // The declaration is skipped up to "?>" without looking at its content, so the version and
    // encoding named there have no effect.
    if (doc_.size() - pos_ > 4 && looking_at("<?xml")) {
      const size_t end = doc_.find("?>", pos_);
      if (end == std::string_view::npos) throw_malformed_document();
      pos_ = end + 2;
      skip_space();
    }
    XmlElement root = read_element(0, {});
    skip_space();
    // After the root only white space may follow; even a comment there throws.
    if (pos_ != doc_.size()) throw_malformed_document();
    return root;
  }

 private:
  using Namespaces = std::map<std::string, std::string>;

  bool looking_at(std::string_view s) const { return doc_.substr(pos_, s.size()) == s; }
  bool at_end() const { return pos_ >= doc_.size(); }
  void skip_space() {
    while (pos_ < doc_.size() && is_space(doc_[pos_])) ++pos_;
  }
  std::string read_name() {
    const size_t start = pos_;
    while (pos_ < doc_.size() && is_name_char(doc_[pos_])) ++pos_;
    if (pos_ == start) throw_malformed_document();
    return std::string(doc_.substr(start, pos_ - start));
  }
  // Up to (not including) `end`; the position moves past it.
  std::string_view until(std::string_view end) {
    const size_t found = doc_.find(end, pos_);
    if (found == std::string_view::npos) throw_malformed_document();
    const std::string_view out = doc_.substr(pos_, found - pos_);
    pos_ = found + end.size();
    return out;
  }

  // Reads one element from its "<" to the end of its end tag. The scope is the parent's bindings
  // and is not modified.
  XmlElement read_element(int depth, const Namespaces& scope) {
    if (depth > kMaxDepth) throw_malformed_document();
    if (++elements_ > kMaxElements) throw_malformed_document();
    if (at_end() || doc_[pos_] != '<') throw_malformed_document();
    ++pos_;
    XmlElement element;
    const std::string qualified = read_name();
    const size_t colon = qualified.find(':');
    const std::string prefix = colon == std::string::npos ? std::string() : qualified.substr(0, colon);
    element.name = colon == std::string::npos ? qualified : qualified.substr(colon + 1);
    // A copy, so that declarations on this element reach its children but not its siblings.
    Namespaces names = scope;
    skip_space();
    while (true) {
      if (at_end()) throw_malformed_document();
      if (doc_[pos_] == '>' || looking_at("/>")) break;
      const std::string key = read_name();
      skip_space();
      if (at_end() || doc_[pos_] != '=') throw_malformed_document();
      ++pos_;
      skip_space();
      if (at_end() || (doc_[pos_] != '"' && doc_[pos_] != '\'')) throw_malformed_document();
      const char quote = doc_[pos_++];
      std::string value = decode_text(until(std::string_view(&quote, 1)));
      if (key == "xmlns") {
        names[""] = std::move(value);
      } else if (key.rfind("xmlns:", 0) == 0) {
        names[key.substr(6)] = std::move(value);
      } else if (!element.attributes.emplace(key, std::move(value)).second) {
        throw_malformed_document();
      }
      skip_space();
    }
    // Resolved only after all attributes are read, since the declaration may stand on the same
    // tag, as in <p:presence xmlns:p='...'>. An unprefixed name looks up "", the default
    // namespace, and stays without one if none is bound; an unbound prefix throws.
    const auto bound = names.find(prefix);
    if (bound != names.end()) {
      element.namespace_uri = bound->second;
    } else if (!prefix.empty()) {
      throw_malformed_document();
    }
    if (looking_at("/>")) {
      pos_ += 2;
      return element;
    }
    ++pos_;
    while (true) {
      if (at_end()) throw_malformed_document();
      if (looking_at("</")) {
        pos_ += 2;
        // Compared with the name as written, prefix included.
        if (read_name() != qualified) throw_malformed_document();
        skip_space();
        if (at_end() || doc_[pos_] != '>') throw_malformed_document();
        ++pos_;
        return element;
      }
      // Comments and CDATA must be tested before the general "<" below, which would take them for
      // elements. A comment adds nothing, so the text on both sides of it runs together.
      if (looking_at("<!--")) {
        pos_ += 4;
        until("-->");
      } else if (looking_at("<![CDATA[")) {
        pos_ += 9;
        element.text += until("]]>");
      } else if (doc_[pos_] == '<') {
        // Also reached by "<!DOCTYPE" and "<?": neither "!" nor "?" can begin a name, so read_name
        // throws.
        element.children.push_back(read_element(depth + 1, names));
      } else {
        const size_t next = doc_.find('<', pos_);
        // Text that runs to the end of the document means this element was never closed.
        if (next == std::string_view::npos) throw_malformed_document();
        element.text += decode_text(doc_.substr(pos_, next - pos_));
        pos_ = next;
      }
    }
  }

  std::string_view doc_;
  size_t pos_ = 0;
  size_t elements_ = 0;
};

}  // namespace

// One message for every cause, so callers cannot tell the violations apart.
void throw_malformed_document() { throw std::runtime_error("Malformed presence document"); }

std::string XmlElement::attribute(const std::string& key) const {
  const auto found = attributes.find(key);
  return found == attributes.end() ? std::string() : found->second;
}

// The pointer refers into this element's children, so it is valid only while the tree lives and
// that list is unchanged.
const XmlElement* XmlElement::child(std::string_view local_name, std::string_view ns) const {
  for (const XmlElement& c : children) {
    if (c.name == local_name && c.namespace_uri == ns) return &c;
  }
  return nullptr;
}

XmlElement parse_xml_document(std::string_view document) { return XmlReader(document).read_document(); }

}  // namespace quillon::sip
