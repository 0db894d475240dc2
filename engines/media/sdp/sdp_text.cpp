#include "engines/media/sdp/sdp_text.h"

#include "sip/core/headers.h"
#include "sip/core/ip_literal.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillon::media {

using namespace std::string_view_literals;

std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

int sdp_ip_family(std::string_view text) {
  size_t groups = 0;
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && groups < 4) {
    if (groups != 0) {
      if (text[i] != '.') break;
      ++i;
    }
    const size_t start = i;
    unsigned value = 0;
    while (i < n && i - start < 4 && text[i] >= '0' && text[i] <= '9') {
      value = value * 10 + static_cast<unsigned>(text[i] - '0');
      ++i;
    }
    const size_t digits = i - start;
    if (digits == 0 || digits > 3 || value > 255 || (digits > 1 && text[start] == '0')) break;
    ++groups;
  }
  if (groups == 4 && i == n) return 4;
  return sip::ip_literal_family(text);
}

bool is_direction_name(std::string_view name) {
  return name == "sendrecv" || name == "sendonly" || name == "recvonly" || name == "inactive";
}

MediaDirection direction_from_text(const std::optional<std::string>& text) {
  if (!text) return MediaDirection::sendrecv;
  if (*text == "sendonly"sv) return MediaDirection::sendonly;
  if (*text == "recvonly"sv) return MediaDirection::recvonly;
  if (*text == "inactive"sv) return MediaDirection::inactive;
  return MediaDirection::sendrecv;
}

#if defined(__SSE2__)
namespace {

// LFs counted per byte lane of 16-byte blocks, the lanes added up before
// any can pass 255.
class LineFeedLanes {
 public:
  // `is_lf`: all ones where a block's byte is LF.
  void add(__m128i is_lf) {
    lanes_ = _mm_sub_epi8(lanes_, is_lf);
    if (++blocks_ == 255) flush();
  }
  size_t total() {
    flush();
    return total_;
  }

 private:
  void flush() {
    const __m128i sums = _mm_sad_epu8(lanes_, _mm_setzero_si128());
    total_ += static_cast<size_t>(_mm_cvtsi128_si32(sums)) +
              static_cast<size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    lanes_ = _mm_setzero_si128();
    blocks_ = 0;
  }

  __m128i lanes_ = _mm_setzero_si128();
  size_t blocks_ = 0;
  size_t total_ = 0;
};

}  // namespace
#endif

SdpTextShape sdp_text_shape(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  SdpTextShape shape;
  size_t i = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time, kept in vectors until the end: the bytes below
  // 0x20 other than TAB, LF and CR, DEL, and every CR whose next byte (read
  // from one byte further on) is not LF. The last block, whose next
  // byte lies past the text, is left to the byte loop.
  const __m128i space = _mm_set1_epi8(0x20);
  const __m128i tab_byte = _mm_set1_epi8('\t');
  const __m128i lf_byte = _mm_set1_epi8('\n');
  const __m128i cr_byte = _mm_set1_epi8('\r');
  const __m128i del_byte = _mm_set1_epi8(0x7F);
  __m128i bad = _mm_setzero_si128();
  __m128i high = _mm_setzero_si128();
  __m128i tab = _mm_setzero_si128();
  LineFeedLanes lanes;
  for (; i + 17 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1));
    const __m128i below_space = _mm_andnot_si128(_mm_cmpeq_epi8(_mm_max_epu8(v, space), v),
                                                 _mm_set1_epi8(-1));
    const __m128i is_tab = _mm_cmpeq_epi8(v, tab_byte);
    const __m128i is_lf = _mm_cmpeq_epi8(v, lf_byte);
    const __m128i is_cr = _mm_cmpeq_epi8(v, cr_byte);
    const __m128i allowed = _mm_or_si128(_mm_or_si128(is_tab, is_lf), is_cr);
    const __m128i bare_cr = _mm_andnot_si128(_mm_cmpeq_epi8(next, lf_byte), is_cr);
    bad = _mm_or_si128(bad, _mm_or_si128(_mm_andnot_si128(allowed, below_space),
                                         _mm_or_si128(_mm_cmpeq_epi8(v, del_byte), bare_cr)));
    high = _mm_or_si128(high, v);
    tab = _mm_or_si128(tab, is_tab);
    lanes.add(is_lf);
  }
  shape.line_feeds += lanes.total();
  shape.free_of_controls = _mm_movemask_epi8(bad) == 0;
  shape.ascii = _mm_movemask_epi8(high) == 0;
  shape.has_tab = _mm_movemask_epi8(tab) != 0;
#endif
  for (; i < n; ++i) {
    const unsigned char c = p[i];
    if (c == '\n') {
      ++shape.line_feeds;
    } else if (c == '\t') {
      shape.has_tab = true;
    } else if (c >= 0x80) {
      shape.ascii = false;
    } else if (c >= 0x20 ? c == 0x7F
                         : c != '\t' && !(c == '\r' && i + 1 < n && p[i + 1] == '\n')) {
      shape.free_of_controls = false;
    }
  }
  return shape;
}

bool sdp_plain_text(std::string_view text, size_t& line_feeds) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t feeds = 0;
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i lf_byte = _mm_set1_epi8('\n');
  __m128i bad = _mm_setzero_si128();
  LineFeedLanes lanes;
  for (; i + 17 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1));
    const __m128i is_lf = _mm_cmpeq_epi8(v, lf_byte);
    bad = _mm_or_si128(bad, sdp_unplain_bytes(v, next, is_lf));
    lanes.add(is_lf);
  }
  feeds += lanes.total();
  if (_mm_movemask_epi8(bad) != 0) return false;
#endif
  for (; i < n; ++i) {
    if (p[i] == '\n') {
      ++feeds;
    } else if (sdp_unplain_byte(p, i, n)) {
      return false;
    }
  }
  line_feeds = feeds;
  return true;
}

}  // namespace quillon::media
