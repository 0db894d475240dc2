#pragma once

// Small text helpers shared by the SDP readers and writers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engines/media/sdp/media_section.h"
#include "engines/media/sdp/session_description.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillon::media {

// A-Z folded to a-z; other bytes as they are.
std::string ascii_lower(std::string_view text);

// Cuts `text` at its first "/": `text` keeps what is before it and `rest`
// receives what follows. False, with both unchanged, when there is none.
// The texts cut here are a few bytes long ("opus/48000/2").
inline bool cut_at_slash(std::string_view& text, std::string_view& rest) {
  size_t slash = 0;
  while (slash < text.size() && text[slash] != '/') ++slash;
  if (slash == text.size()) return false;
  rest = text.substr(slash + 1);
  text = text.substr(0, slash);
  return true;
}

// SP or TAB, the blanks that separate an SDP value's tokens.
inline bool is_sdp_blank(char c) { return c == ' ' || c == '\t'; }

// The first blank at or after `pos` of the `n` bytes at `p`, or `n`. Inline:
// it is called for nearly every token read. Nothing outside the bytes is
// read.
inline size_t find_sdp_blank(const char* p, size_t pos, size_t n) {
#if defined(__SSE2__)
  const __m128i space = _mm_set1_epi8(' ');
  const __m128i tab = _mm_set1_epi8('\t');
  for (; pos + 16 <= n; pos += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + pos));
    const unsigned mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, space), _mm_cmpeq_epi8(v, tab))));
    if (mask != 0) return pos + static_cast<size_t>(__builtin_ctz(mask));
  }
  // The tail: one load that ends at the end of the bytes.
  if (pos < n && n >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(
                              _mm_or_si128(_mm_cmpeq_epi8(v, space), _mm_cmpeq_epi8(v, tab)))) >>
                          (16 - (n - pos));
    return mask != 0 ? pos + static_cast<size_t>(__builtin_ctz(mask)) : n;
  }
#endif
  while (pos < n && !is_sdp_blank(p[pos])) ++pos;
  return pos;
}

// The next token of `text` from `pos` on, at runs of SP and TAB as
// split_sdp_tokens splits; false when none is left. `pos` ends past it.
inline bool next_sdp_token(std::string_view text, size_t& pos, std::string_view& token) {
  const char* p = text.data();
  const size_t n = text.size();
  while (pos < n && is_sdp_blank(p[pos])) ++pos;
  if (pos == n) return false;
  const size_t end = find_sdp_blank(p, pos + 1, n);
  token = std::string_view(p + pos, end - pos);
  pos = end;
  return true;
}

// sip::parse_bounded_uint, inline: an offer holds some fifty numbers, most
// of one to three digits. Digits only, at most `bound`; `value` is 0 on
// failure.
inline bool parse_sdp_uint(std::string_view text, uint32_t bound, uint32_t& value) {
  value = 0;
  if (text.empty()) return false;
  uint64_t v = 0;
  for (const char c : text) {
    const unsigned digit = static_cast<unsigned char>(c) - static_cast<unsigned>('0');
    if (digit > 9) return false;
    v = v * 10 + digit;
    if (v > bound) return false;
  }
  value = static_cast<uint32_t>(v);
  return true;
}

// A bounded number (parse_sdp_uint) that is not 0.
inline bool parse_nonzero_uint(std::string_view text, uint32_t bound, uint32_t& value) {
  return parse_sdp_uint(text, bound, value) && value != 0;
}

// sip::ip_literal_family, with the common dotted quad read here: four
// numbers of 1-3 digits up to 255, no leading zero, which inet_pton takes
// exactly. Anything else goes to sip::ip_literal_family.
int sdp_ip_family(std::string_view text);

// "sendrecv", "sendonly", "recvonly" or "inactive".
bool is_direction_name(std::string_view name);

// The direction a level's direction text stands for; sendrecv when absent.
MediaDirection direction_from_text(const std::optional<std::string>& text);

// One pass over an SDP text: its LF count, whether it is all ASCII, whether
// it holds a TAB, and whether no line of it can hold a control byte (every
// byte below 0x20 is TAB, LF, or a CR right before LF, and there is no DEL).
struct SdpTextShape {
  size_t line_feeds = 0;
  bool ascii = true;
  bool has_tab = false;
  bool free_of_controls = true;
};

SdpTextShape sdp_text_shape(std::string_view text);

// The quick form of sdp_text_shape for a received body: true, with the LF
// count set, when the text is all ASCII and free of controls (has_tab is
// not looked at); false, with `line_feeds` unset, otherwise.
bool sdp_plain_text(std::string_view text, size_t& line_feeds);

// The byte at `i` of a text of `n` bytes is one a plain text refuses: DEL,
// a high byte, or a byte below 0x20 other than TAB, LF and a CR before LF.
inline bool sdp_unplain_byte(const unsigned char* p, size_t i, size_t n) {
  const unsigned char c = p[i];
  return c >= 0x7F || (c < 0x20 && c != '\t' && c != '\n' && !(c == '\r' && i + 1 < n && p[i + 1] == '\n'));
}

#if defined(__SSE2__)
// The same for the 16 bytes `v`, whose next bytes (one further on) are
// `next`, with the block's LFs `is_lf`: all ones where a byte is refused.
inline __m128i sdp_unplain_bytes(__m128i v, __m128i next, __m128i is_lf) {
  const __m128i lf_byte = _mm_set1_epi8('\n');
  const __m128i cr_lf = _mm_and_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(next, lf_byte));
  const __m128i allowed = _mm_or_si128(_mm_or_si128(is_lf, cr_lf), _mm_cmpeq_epi8(v, _mm_set1_epi8('\t')));
  // As signed bytes, high bytes are below 0x20 too.
  return _mm_or_si128(_mm_andnot_si128(allowed, _mm_cmplt_epi8(v, _mm_set1_epi8(0x20))),
                      _mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F)));
}
#endif

// check_session_description with the shape of `text` already taken.
bool check_session_description(std::string_view text, const SdpTextShape& shape, std::string& error,
                               const SdpLimits& limits);

}  // namespace quillon::media
