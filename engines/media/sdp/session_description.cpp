#include "engines/media/sdp/session_description.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "sip/core/headers.h"
#include "engines/media/sdp/sdp_text.h"
#include "sip/core/text.h"

namespace quillon::media {
namespace {

// The bytes sip::is_token accepts, taken from it once.
const std::array<bool, 256> kTokenByte = [] {
  std::array<bool, 256> table{};
  for (size_t c = 0; c < table.size(); ++c) {
    const char byte = static_cast<char>(c);
    table[c] = sip::is_token(std::string_view(&byte, 1));
  }
  return table;
}();

// The readers below check one line's value and, when `Store` is set, keep
// it in the description. The checking half is the same in both modes, so a
// check-only pass refuses exactly what a parse refuses, with the same text.

bool read_connection(std::string_view value, std::string_view& type, std::string_view& address) {
  const auto tokens = split_sdp_tokens(value);
  if (tokens.size() != 3 || tokens[0] != "IN" || (tokens[1] != "IP4" && tokens[1] != "IP6") ||
      sip::has_control_chars(tokens[2], false)) {
    return false;
  }
  type = tokens[1];
  address = tokens[2];
  return true;
}

template <bool Store>
bool read_origin(std::string_view value, SessionDescription& sdp) {
  const auto tokens = split_sdp_tokens(value);
  uint64_t id = 0;
  uint64_t version = 0;
  if (tokens.size() != 6 || !parse_sdp_u64(tokens[1], id) || !parse_sdp_u64(tokens[2], version) ||
      tokens[3] != "IN" || (tokens[4] != "IP4" && tokens[4] != "IP6")) {
    return false;
  }
  if constexpr (Store) {
    sdp.origin_user_name.assign(tokens[0]);
    sdp.session_id = id;
    sdp.session_version = version;
    sdp.origin_address.address_type.assign(tokens[4]);
    sdp.origin_address.address.assign(tokens[5]);
  }
  return true;
}

bool read_timing(std::string_view value, SdpTiming& out) {
  const auto tokens = split_sdp_tokens(value);
  return tokens.size() == 2 && parse_sdp_u64(tokens[0], out.start) &&
         parse_sdp_u64(tokens[1], out.stop);
}

// A set of payload numbers 0-127.
class PayloadSet {
 public:
  bool test(size_t n) const { return (words_[n >> 6] >> (n & 63)) & 1u; }
  void set(size_t n) {
    count_ += test(n) ? 0 : 1;
    words_[n >> 6] |= uint64_t{1} << (n & 63);
  }
  size_t count() const { return count_; }
  // Calls `f` with each number held, in rising order.
  template <typename F>
  void each(F&& f) const {
    for (size_t w = 0; w < 2; ++w) {
      for (uint64_t bits = words_[w]; bits != 0; bits &= bits - 1) {
        f(64 * w + static_cast<size_t>(__builtin_ctzll(bits)));
      }
    }
  }

 private:
  uint64_t words_[2] = {0, 0};
  size_t count_ = 0;
};

// The rtpmap and fmtp lines of one section, as views into the text, by
// payload number; an entry is only read while its number is in the
// section's set. They are stored when the section ends, in payload order,
// so that the maps are filled without moving an entry.
struct PayloadLines {
  struct Map {
    const char* encoding;
    size_t encoding_size;
    uint32_t clock;
    uint32_t channels;
  };
  struct Text {
    const char* data;
    size_t size;
  };
  Map map[128];
  Text fmtp[128];
};

// What the checks of one media section need, as views into the text.
struct SectionCheck {
  SdpTokens formats;
  // Payload numbers 0-127 listed as written without leading zeros.
  PayloadSet listed;
  PayloadSet mapped;
  PayloadSet fmtp;
  size_t attributes = 0;
  bool direction = false;
  bool connection = false;
};

struct SessionCheck {
  size_t attributes = 0;
  bool direction = false;
};

template <bool Store>
bool read_media_line(std::string_view value, size_t media_so_far, const SdpLimits& limits,
                     SectionCheck& check, MediaDescription* out, std::string& error) {
  const auto tokens = split_sdp_tokens(value);
  if (tokens.size() < 4 || tokens.size() - 3 > limits.format_count ||
      media_so_far >= limits.media_count) {
    error = "Invalid SDP media or format count.";
    return false;
  }
  std::string_view port_text = tokens[1];
  std::string_view count_text;
  const bool has_count = cut_at_slash(port_text, count_text);
  uint32_t port = 0;
  uint32_t count = 1;
  if (!parse_sdp_uint(port_text, 65535, port) ||
      (has_count && !parse_nonzero_uint(count_text, 65535, count)) || !sip::is_token(tokens[0])) {
    error = "Invalid SDP media port.";
    return false;
  }
  check = SectionCheck{};
  for (size_t i = 3; i < tokens.size(); ++i) {
    // A payload number 0-127 written without leading zeros has one spelling,
    // so it repeats exactly when its bit is set; other formats are compared
    // with every earlier one.
    uint32_t number = 0;
    const bool canonical = (tokens[i].size() == 1 || tokens[i][0] != '0') &&
                           parse_sdp_uint(tokens[i], 127, number);
    bool repeated = false;
    if (canonical) {
      repeated = check.listed.test(number);
    } else {
      for (const auto seen : check.formats) repeated = repeated || seen == tokens[i];
    }
    if (!sip::is_token(tokens[i]) || repeated) {
      error = "Invalid or duplicate SDP format.";
      return false;
    }
    check.formats.push_back(tokens[i]);
    if (canonical) check.listed.set(number);
  }
  if constexpr (Store) {
    out->media_type.assign(tokens[0]);
    out->port = static_cast<uint16_t>(port);
    out->port_count = static_cast<uint16_t>(count);
    out->protocol.assign(tokens[2]);
    out->formats.reserve(check.formats.size());
    for (const auto format : check.formats) out->formats.emplace_back(format);
  }
  return true;
}

// rtpmap and fmtp: "<payload> <mapping text>", the payload one of the
// section's formats as written without leading zeros.
bool read_payload_reference(std::string_view value, const SectionCheck& section, int& payload,
                            std::string_view& mapping) {
  // The digits are read up to the blank that must follow them: any other
  // byte, or a number past 127, fails as a payload not listed would.
  size_t cut = 0;
  uint32_t number = 0;
  for (; cut < value.size(); ++cut) {
    const unsigned digit = static_cast<unsigned char>(value[cut]) - static_cast<unsigned>('0');
    if (digit > 9) break;
    number = number * 10 + digit;
    if (number > 127) return false;
  }
  if (cut == 0 || cut == value.size() || !is_sdp_blank(value[cut])) return false;
  if (!section.listed.test(number)) return false;
  payload = static_cast<int>(number);
  mapping = sip::trim_blanks(value.substr(cut + 1));
  return true;
}

// "<encoding>/<clock>[/<channels>]". The encoding's bytes are checked in
// the loop that finds its slash.
bool read_rtpmap(std::string_view mapping, std::string_view& encoding, uint32_t& clock,
                 uint32_t& channels) {
  size_t slash = 0;
  bool token = true;
  for (; slash < mapping.size() && mapping[slash] != '/'; ++slash) {
    token = token & kTokenByte[static_cast<unsigned char>(mapping[slash])];
  }
  if (slash == mapping.size()) return false;
  encoding = mapping.substr(0, slash);
  std::string_view clock_text = mapping.substr(slash + 1);
  std::string_view channel_text;
  const bool has_channels = cut_at_slash(clock_text, channel_text);
  channels = 1;
  return token && !encoding.empty() && parse_nonzero_uint(clock_text, 4294967295u, clock) &&
         (!has_channels || parse_nonzero_uint(channel_text, 65535, channels));
}

// The common case of an attribute line, 16 bytes at a time: its colon, or
// its end, within the first 16 bytes and a name of lower-case letters,
// digits and "-". The bytes are read up to `text_end`, the end of the
// whole text, so short lines are read this way too. False, with nothing
// set, when the line is not of that kind.
inline bool find_attribute_colon(std::string_view value, const char* text_end, size_t& colon,
                                 bool& name_ok) {
#if defined(__SSE2__)
  if (value.size() < 16 && text_end - value.data() < 16) return false;
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(value.data()));
  const unsigned in_value = value.size() < 16 ? (1u << value.size()) - 1 : 0xFFFFu;
  const unsigned colons =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(':')))) & in_value;
  if (colons == 0 && value.size() >= 16) return false;
  const auto in_range = [&v](char low, char high) {
    return _mm_and_si128(_mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(low)), v),
                         _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(high)), v));
  };
  const __m128i plain = _mm_or_si128(_mm_or_si128(in_range('a', 'z'), in_range('0', '9')),
                                     _mm_cmpeq_epi8(v, _mm_set1_epi8('-')));
  const unsigned at =
      colons != 0 ? static_cast<unsigned>(__builtin_ctz(colons)) : static_cast<unsigned>(value.size());
  const unsigned name_bits = (1u << at) - 1;
  if ((static_cast<unsigned>(_mm_movemask_epi8(plain)) & name_bits) != name_bits) return false;
  colon = at;
  name_ok = true;
  return true;
#else
  (void)value;
  (void)text_end;
  (void)colon;
  (void)name_ok;
  return false;
#endif
}

// One a= line. `section` is null on the session level; `attributes` and
// `direction` are the level's, and are only written when storing.
template <bool Store>
bool read_attribute(std::string_view value, size_t& count, bool& direction_seen,
                    SectionCheck* section, std::vector<SdpAttribute>* attributes,
                    std::optional<std::string>* direction, PayloadLines* lines,
                    const char* text_end, const SdpLimits& limits, std::string& error) {
  // One loop finds the colon and checks the name's bytes: every line of a
  // body is read here, and most of its names are a few bytes long.
  size_t colon = 0;
  bool name_ok = true;
  if (!find_attribute_colon(value, text_end, colon, name_ok)) {
    for (; colon < value.size() && value[colon] != ':'; ++colon) {
      name_ok = name_ok & kTokenByte[static_cast<unsigned char>(value[colon])];
    }
  }
  const std::string_view name = value.substr(0, colon);
  const bool has_value = colon != value.size();
  const std::string_view text = has_value ? value.substr(colon + 1) : std::string_view();
  if (!name_ok || name.empty()) {
    error = "Invalid SDP attribute name.";
    return false;
  }
  if (count >= limits.attribute_count) {
    error = "Too many SDP attributes.";
    return false;
  }
  if (name.size() == 8 && is_direction_name(name)) {
    if (direction_seen || has_value) {
      error = "Conflicting or invalid SDP direction.";
      return false;
    }
    direction_seen = true;
    if constexpr (Store) direction->emplace(name);
  } else if (name == "rtpmap" || name == "fmtp") {
    if (section == nullptr || !has_value) {
      error = "SDP payload attribute outside media.";
      return false;
    }
    int payload = 0;
    std::string_view mapping;
    if (!read_payload_reference(text, *section, payload, mapping)) {
      error = "SDP mapping references an unlisted payload.";
      return false;
    }
    if (name == "fmtp") {
      if (mapping.empty() || section->fmtp.test(static_cast<size_t>(payload))) {
        error = "Duplicate or invalid SDP fmtp.";
        return false;
      }
      section->fmtp.set(static_cast<size_t>(payload));
      if constexpr (Store) lines->fmtp[payload] = {mapping.data(), mapping.size()};
    } else {
      std::string_view encoding;
      uint32_t clock = 0;
      uint32_t channels = 1;
      if (!read_rtpmap(mapping, encoding, clock, channels)) {
        error = "Invalid SDP RTP mapping.";
        return false;
      }
      if (section->mapped.test(static_cast<size_t>(payload))) {
        error = "Duplicate SDP RTP mapping.";
        return false;
      }
      section->mapped.set(static_cast<size_t>(payload));
      if constexpr (Store) lines->map[payload] = {encoding.data(), encoding.size(), clock, channels};
    }
  }
  ++count;
  if constexpr (Store) {
    SdpAttribute& attribute = attributes->emplace_back();
    attribute.name.assign(name);
    if (has_value) attribute.value.emplace(text);
  }
  return true;
}

// Stores the payload maps of a section whose lines have all been read.
void store_payload_lines(const SectionCheck& check, const PayloadLines& lines, MediaDescription& media) {
  if (const size_t maps = check.mapped.count(); maps != 0) {
    media.rtp_maps.reserve(maps);
    check.mapped.each([&](size_t payload) {
      const PayloadLines::Map& map = lines.map[payload];
      const int type = static_cast<int>(payload);
      media.rtp_maps.append_in_order(type, type, std::string_view(map.encoding, map.encoding_size), map.clock,
                                     static_cast<int>(map.channels));
    });
  }
  if (const size_t fmtps = check.fmtp.count(); fmtps != 0) {
    media.format_parameters.reserve(fmtps);
    check.fmtp.each([&](size_t payload) {
      const PayloadLines::Text& text = lines.fmtp[payload];
      media.format_parameters.append_in_order(static_cast<int>(payload), text.data, text.size);
    });
  }
}

// Walks the text line by line, cutting at LF and dropping one CR before each
// LF. The caller refuses a CR at the very end first. With `Checking` set,
// the bytes scanned for LFs are also checked as sdp_plain_text checks them
// (saw_unplain), and the line count is not known ahead.
template <bool Checking>
class LineCursor {
 public:
  LineCursor(std::string_view text, size_t line_feeds) : text_(text), line_feeds_(line_feeds) {}

  // False at the end of the text.
  bool next(std::string_view& line) {
    if (start_ >= text_.size()) return false;
    const size_t lf = find_line_feed(start_);
    if (lf == text_.size()) {
      line = text_.substr(start_);
      start_ = text_.size();
      return true;
    }
    line = text_.substr(start_, lf - start_);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    start_ = lf + 1;
    ++feeds_taken_;
    return true;
  }

 private:
  // Index of the next LF at or after `pos`, or the text size; `pos` is the
  // start of the line, so every LF before it has been taken. The text is
  // read 64 bytes at a time into a mask of its LFs, which serves the short
  // lines of a body one bit each; the bytes after the last whole block are
  // read one at a time.
  size_t find_line_feed(size_t pos) {
    const char* p = text_.data();
    const size_t n = text_.size();
#if defined(__SSE2__)
    // When checking, a block's next byte is read one byte further on, for
    // the CR test.
    constexpr size_t kReach = Checking ? 65 : 64;
    while (lf_bits_ == 0 && scanned_ + kReach <= n) {
      lf_bits_ = scan_block(p + scanned_);
      block_ = scanned_;
      scanned_ += 64;
    }
    if (lf_bits_ != 0) {
      const size_t lf = block_ + static_cast<size_t>(__builtin_ctzll(lf_bits_));
      lf_bits_ &= lf_bits_ - 1;
      return lf;
    }
    if (pos < scanned_) pos = scanned_;
#endif
    if constexpr (Checking) {
      for (; pos < n; ++pos) {
        if (p[pos] == '\n') return pos;
        if (sdp_unplain_byte(reinterpret_cast<const unsigned char*>(p), pos, n)) unplain_tail_ = true;
      }
      return pos;
    }
    while (pos < n && p[pos] != '\n') ++pos;
    return pos;
  }

#if defined(__SSE2__)
  // The LFs of the 64 bytes at `block`, one bit each; when checking, the
  // block's refused bytes are added to unplain_.
  uint64_t scan_block(const char* block) {
    const __m128i lf = _mm_set1_epi8('\n');
    uint64_t bits = 0;
    for (int i = 0; i < 4; ++i) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i));
      const __m128i is_lf = _mm_cmpeq_epi8(v, lf);
      if constexpr (Checking) {
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i + 1));
        unplain_ = _mm_or_si128(unplain_, sdp_unplain_bytes(v, next, is_lf));
      }
      bits |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(is_lf))) << (16 * i);
    }
    return bits;
  }
#endif

 public:
  // Lines not yet taken, counting a last one without LF; when checking, a
  // guess from the bytes left, for reserving room only.
  size_t lines_left() const {
    if constexpr (Checking) return (text_.size() - start_) / 24 + 1;
    const bool open_end = start_ < text_.size() && text_.back() != '\n';
    return line_feeds_ - feeds_taken_ + (open_end ? 1 : 0);
  }

  // Whether a byte scanned so far is one sdp_plain_text refuses.
  bool saw_unplain() const {
#if defined(__SSE2__)
    if (_mm_movemask_epi8(unplain_) != 0) return true;
#endif
    return unplain_tail_;
  }

 private:
  std::string_view text_;
  size_t start_ = 0;
  size_t line_feeds_ = 0;
  size_t feeds_taken_ = 0;
  // Bytes before scanned_ have been read; lf_bits_ holds the LFs not yet
  // taken of the block at block_.
  size_t scanned_ = 0;
  size_t block_ = 0;
  uint64_t lf_bits_ = 0;
#if defined(__SSE2__)
  __m128i unplain_ = _mm_setzero_si128();
#endif
  bool unplain_tail_ = false;
};

// With `Quick` set, the text is taken for plain (sdp_plain_text) without a
// pass of its own: `plain` tells afterwards whether it was. A quick scan is
// only trusted when it succeeds on a plain text; otherwise the caller scans
// again without it, so that errors keep their order.
template <bool Store, bool Quick = false>
bool scan_session_description(std::string_view text, const SdpTextShape* known_shape,
                              SessionDescription& sdp, std::string& error, const SdpLimits& limits,
                              bool* plain = nullptr) {
  error.clear();
  if (limits.text_size == 0 || limits.line_length == 0 || limits.line_count == 0 ||
      limits.media_count == 0 || limits.attribute_count == 0 || limits.format_count == 0 ||
      text.empty() || text.size() > limits.text_size) {
    error = "Invalid SDP size, encoding or limits.";
    return false;
  }
  SdpTextShape shape;
  if constexpr (!Quick) {
    if (known_shape != nullptr) {
      shape = *known_shape;
    } else if (!sdp_plain_text(text, shape.line_feeds)) {
      shape = sdp_text_shape(text);
    }
    if (!shape.ascii && !sip::is_valid_utf8(text)) {
      error = "Invalid SDP size, encoding or limits.";
      return false;
    }
  }
  if (text.back() == '\r') {
    error = "Bare SDP carriage return.";
    return false;
  }
  LineCursor<Quick> lines(text, shape.line_feeds);
  const char* const text_end = text.data() + text.size();
  const bool check_controls = !shape.free_of_controls;

  bool seen_version = false;
  bool seen_origin = false;
  bool seen_name = false;
  bool seen_timing = false;
  bool session_connection_seen = false;
  size_t media_count = 0;
  SessionCheck session;
  SectionCheck section;
  // Left unset: only the entries of payloads the section maps are read.
  PayloadLines payload_lines;
  size_t count = 0;
  std::string_view line;
  while (lines.next(line)) {
    ++count;
    if (line.size() < 2 || line[1] != '=' || line.size() > limits.line_length ||
        count > limits.line_count || (check_controls && sip::has_control_chars(line, true))) {
      error = "Invalid SDP line.";
      return false;
    }
    if (!seen_version) {
      if (line != "v=0") {
        error = "SDP must begin with v=0.";
        return false;
      }
      seen_version = true;
      continue;
    }
    const char type = line[0];
    const std::string_view value = line.substr(2);
    const bool in_media = media_count != 0;
    switch (type) {
      case 'v':
        error = "Invalid or duplicate SDP version.";
        return false;
      case 'o':
        if (seen_origin || in_media || !read_origin<Store>(value, sdp)) {
          error = "Invalid SDP origin.";
          return false;
        }
        seen_origin = true;
        break;
      case 's':
        if (seen_name || in_media || value.empty()) {
          error = "Invalid SDP session name.";
          return false;
        }
        if constexpr (Store) sdp.session_name.assign(value);
        seen_name = true;
        break;
      case 't': {
        SdpTiming timing;
        if (in_media || !read_timing(value, timing)) {
          error = "Invalid SDP timing.";
          return false;
        }
        if constexpr (Store) sdp.timings.push_back(timing);
        seen_timing = true;
        break;
      }
      case 'c': {
        bool& seen = in_media ? section.connection : session_connection_seen;
        std::string_view address_type;
        std::string_view address;
        if (seen || !read_connection(value, address_type, address)) {
          error = "Invalid or duplicate SDP connection.";
          return false;
        }
        seen = true;
        if constexpr (Store) {
          auto& connection = in_media ? sdp.media.back().connection : sdp.session_connection;
          connection.emplace();
          connection->address_type.assign(address_type);
          connection->address.assign(address);
        }
        break;
      }
      case 'm': {
        MediaDescription* media = nullptr;
        if constexpr (Store) {
          if (sdp.media.empty()) {
            sdp.media.reserve(std::min<size_t>(3, limits.media_count));
          } else {
            store_payload_lines(section, payload_lines, sdp.media.back());
          }
          media = &sdp.media.emplace_back();
        }
        if (!read_media_line<Store>(value, media_count, limits, section, media, error)) return false;
        // Most of what follows an m= line are its attributes.
        if constexpr (Store) {
          media->attributes.reserve(std::min(lines.lines_left(), limits.attribute_count));
        }
        ++media_count;
        break;
      }
      case 'a': {
        bool ok = false;
        if (in_media) {
          MediaDescription* media = nullptr;
          if constexpr (Store) media = &sdp.media.back();
          ok = read_attribute<Store>(value, section.attributes, section.direction, &section,
                                     Store ? &media->attributes : nullptr,
                                     Store ? &media->direction : nullptr, &payload_lines, text_end,
                                     limits, error);
        } else {
          ok = read_attribute<Store>(value, session.attributes, session.direction, nullptr,
                                     &sdp.session_attributes, &sdp.session_direction, nullptr,
                                     text_end, limits, error);
        }
        if (!ok) return false;
        break;
      }
      case 'b':
      case 'e':
      case 'i':
      case 'k':
      case 'p':
      case 'r':
      case 'u':
      case 'z':
        break;
      default:
        error = "Unknown SDP field type.";
        return false;
    }
  }
  if (!seen_version || !seen_origin || !seen_name || !seen_timing) {
    error = "SDP lacks version, origin, name or timing.";
    return false;
  }
  if constexpr (Store) {
    if (!sdp.media.empty()) store_payload_lines(section, payload_lines, sdp.media.back());
  }
  if constexpr (Quick) *plain = !lines.saw_unplain();
  return true;
}

}  // namespace

const SdpAttribute* MediaDescription::find_attribute(std::string_view name) const {
  for (const auto& attribute : attributes) {
    if (attribute.name == name) return &attribute;
  }
  return nullptr;
}

bool parse_sdp_u64(std::string_view text, uint64_t& out) {
  uint64_t value = 0;
  if (!sip::parse_u64(text, value)) return false;
  out = value;
  return true;
}

void SdpTokens::grow(std::string_view token) {
  if (count_ == kHeld) heap_.assign(held_, held_ + kHeld);
  heap_.push_back(token);
  ++count_;
}

SdpTokens split_sdp_tokens(std::string_view text) {
  SdpTokens tokens;
  size_t pos = 0;
  std::string_view token;
  while (next_sdp_token(text, pos, token)) tokens.push_back(token);
  return tokens;
}

bool parse_session_description(std::string_view text, SessionDescription& out, std::string& error,
                               const SdpLimits& limits) {
  {
    // Most bodies are plain text and parse: one pass finds their lines and
    // checks their bytes.
    SessionDescription sdp;
    bool plain = false;
    if (scan_session_description<true, true>(text, nullptr, sdp, error, limits, &plain) && plain) {
      out = std::move(sdp);
      return true;
    }
  }
  SessionDescription sdp;
  if (!scan_session_description<true>(text, nullptr, sdp, error, limits)) return false;
  out = std::move(sdp);
  return true;
}

bool check_session_description(std::string_view text, std::string& error, const SdpLimits& limits) {
  SessionDescription unused;
  return scan_session_description<false>(text, nullptr, unused, error, limits);
}

bool check_session_description(std::string_view text, const SdpTextShape& shape, std::string& error,
                               const SdpLimits& limits) {
  SessionDescription unused;
  return scan_session_description<false>(text, &shape, unused, error, limits);
}

}  // namespace quillon::media
