#include "engines/media/sdp/offer_answer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engines/media/sdp/media_section.h"
#include "engines/media/sdp/sdp_text.h"
#include "sip/core/headers.h"
#include "sip/core/ip_literal.h"
#include "sip/core/text.h"

namespace quillon::media {

using namespace std::string_view_literals;
namespace {

enum class Profile { plain, sdes, dtls, other };

Profile profile_of(std::string_view protocol) {
  if (protocol == "RTP/AVP" || protocol == "RTP/AVPF") return Profile::plain;
  if (protocol == "RTP/SAVP" || protocol == "RTP/SAVPF") return Profile::sdes;
  if (protocol == "UDP/TLS/RTP/SAVP" || protocol == "UDP/TLS/RTP/SAVPF") return Profile::dtls;
  return Profile::other;
}

// Value of each byte in the standard base64 alphabet; -1 outside it, and
// for "=", which the decoder handles itself.
constexpr std::array<int8_t, 256> kBase64 = [] {
  std::array<int8_t, 256> table{};
  table.fill(-1);
  constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (size_t i = 0; i < alphabet.size(); ++i) {
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
  }
  return table;
}();

// Standard alphabet, strict padding, unused bits zero. Length is a
// multiple of 4 here.
// Writes at most text.size() / 4 * 3 bytes to `out` and sets `size`.
bool decode_base64(std::string_view text, uint8_t* out, size_t& size) {
  size = 0;
  const auto value_at = [&text](size_t i) { return kBase64[static_cast<unsigned char>(text[i])]; };
  const size_t n = text.size();
  // Every group but the last holds four alphabet characters. The count is
  // kept in a local: a store through `out` could alias `size`.
  size_t written = 0;
  for (size_t group = 0; group + 4 < n; group += 4) {
    const int a = value_at(group), b = value_at(group + 1), c = value_at(group + 2),
              d = value_at(group + 3);
    if ((a | b | c | d) < 0) {
      size = written;
      return false;
    }
    const uint32_t bits = (static_cast<uint32_t>(a) << 18) | (static_cast<uint32_t>(b) << 12) |
                          (static_cast<uint32_t>(c) << 6) | static_cast<uint32_t>(d);
    out[written] = static_cast<uint8_t>(bits >> 16);
    out[written + 1] = static_cast<uint8_t>(bits >> 8);
    out[written + 2] = static_cast<uint8_t>(bits);
    written += 3;
  }
  size = written;
  if (n == 0) return true;
  // The last group: "=" only as its 4th or its 3rd and 4th character.
  const size_t group = n - 4;
  const int a = value_at(group), b = value_at(group + 1);
  const bool pad3 = text[group + 2] == '=';
  const bool pad4 = text[group + 3] == '=';
  if (a < 0 || b < 0 || (pad3 && !pad4)) return false;
  const int c = pad3 ? 0 : value_at(group + 2);
  const int d = pad4 ? 0 : value_at(group + 3);
  if (c < 0 || d < 0) return false;
  const int padding = (pad3 ? 1 : 0) + (pad4 ? 1 : 0);
  if (padding == 2 && (b & 0x0F) != 0) return false;
  if (padding == 1 && (c & 0x03) != 0) return false;
  const uint32_t bits = (static_cast<uint32_t>(a) << 18) | (static_cast<uint32_t>(b) << 12) |
                        (static_cast<uint32_t>(c) << 6) | static_cast<uint32_t>(d);
  out[size++] = static_cast<uint8_t>(bits >> 16);
  if (padding < 2) out[size++] = static_cast<uint8_t>(bits >> 8);
  if (padding < 1) out[size++] = static_cast<uint8_t>(bits);
  return true;
}

#if defined(__SSE2__)
// A bit for each of the 16 bytes at `p` outside the base64 alphabet.
inline unsigned non_base64_bytes(const char* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // low <= c <= high as one signed comparison: c - low + 0x80 falls below
  // high - low + 1 - 0x80 exactly for those bytes.
  const auto in_range = [&v](int low, int high) {
    return _mm_cmplt_epi8(_mm_add_epi8(v, _mm_set1_epi8(static_cast<char>(0x80 - low))),
                          _mm_set1_epi8(static_cast<char>(high - low + 1 - 0x80)));
  };
  const __m128i ok = _mm_or_si128(
      _mm_or_si128(_mm_or_si128(in_range('A', 'Z'), in_range('a', 'z')), in_range('0', '9')),
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('+')), _mm_cmpeq_epi8(v, _mm_set1_epi8('/'))));
  return ~static_cast<unsigned>(_mm_movemask_epi8(ok)) & 0xFFFFu;
}
#endif

// The longest key text read: 128 base64 characters.
constexpr size_t kMaxKeyBytes = 96;

template <size_t N>
bool same_text(const char* text, const char (&literal)[N]) {
  return std::memcmp(text, literal, N - 1) == 0;
}

// Sections hold many attributes; the size is checked before the bytes.
bool is_crypto(const SdpAttribute& attribute) {
  return attribute.name.size() == 6 && same_text(attribute.name.data(), "crypto");
}

// The suite that `text` starts with when a single SP follows it, with its
// length in `name` and its key size; 0 when it is none of them. Suite names
// are 16, 18 or 23 bytes long and hold no SP.
size_t leading_suite(std::string_view text, size_t& name) {
  for (const size_t length : {size_t{23}, size_t{16}, size_t{18}}) {
    if (text.size() > length && text[length] == ' ') {
      name = length;
      return sdes_key_and_salt_length(text.substr(0, length));
    }
  }
  return 0;
}

// Length of the run of base64 alphabet characters that starts `text`.
size_t base64_run(std::string_view text) {
  const char* p = text.data();
  const size_t n = text.size();
  size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16) {
    if (const unsigned bad = non_base64_bytes(p + i)) return i + static_cast<size_t>(__builtin_ctz(bad));
  }
  // The tail: the last 16 bytes, less those already seen.
  if (i < n && n >= 16) {
    const unsigned bad = non_base64_bytes(p + n - 16) >> (16 - (n - i));
    return bad != 0 ? i + static_cast<size_t>(__builtin_ctz(bad)) : n;
  }
#endif
  while (i < n && kBase64[static_cast<unsigned char>(p[i])] >= 0) ++i;
  return i;
}

// The usual shape of a crypto line, read in one pass: "<tag> <suite>
// inline:<key>[|...]" with single spaces, a known suite and a key of the
// suite's length in strict base64. Sets the tag, suite and key text when
// the line has that shape; anything else is left to the full reading, which
// then gives the line's failure.
bool read_usual_sdes_crypto(std::string_view value, uint32_t& tag, std::string_view& suite,
                            std::string_view& key_text, size_t& key_size) {
  const char* p = value.data();
  const size_t n = value.size();
  // The tag: 1 to 10 digits, up to 2^31 - 1.
  size_t i = 0;
  uint64_t number = 0;
  while (i < n && i < 11 && static_cast<unsigned>(p[i] - '0') <= 9) {
    number = number * 10 + static_cast<unsigned>(p[i++] - '0');
  }
  if (i == 0 || i > 10 || i == n || p[i] != ' ' || number == 0 || number > 2147483647u) return false;
  ++i;
  size_t name = 0;
  const size_t wanted = leading_suite(std::string_view(p + i, n - i), name);
  if (wanted == 0) return false;
  const size_t suite_at = i;
  i += name + 1;
  if (n - i < 7 || !same_text(p + i, "inline:")) return false;
  i += 7;
  const size_t key_at = i;
  i += base64_run(std::string_view(p + i, n - i));
  size_t padding = 0;
  while (i < n && p[i] == '=' && padding < 2) ++i, ++padding;
  const size_t key_end = i;
  // What may follow the key: the end, or "|" and more of the token.
  if (i < n && p[i] == '|') {
    while (i < n && p[i] != ' ' && p[i] != '\t') ++i;
  }
  if (i != n) return false;
  const size_t length = key_end - key_at;
  if (length < 4 || length > 128 || length % 4 != 0) return false;
  // Unused bits of the last character before the padding are zero.
  const int last = kBase64[static_cast<unsigned char>(p[key_end - 1 - padding])];
  if ((padding == 2 && (last & 0x0F) != 0) || (padding == 1 && (last & 0x03) != 0)) return false;
  key_size = length / 4 * 3 - padding;
  if (key_size != wanted) return false;
  tag = static_cast<uint32_t>(number);
  suite = std::string_view(p + suite_at, name);
  key_text = std::string_view(p + key_at, length);
  return true;
}

// parse_sdes_crypto without building its result: the failure sentence, or
// null with the tag, suite and key size set, and the key bytes when `key`
// is not null.
const char* read_sdes_crypto(const SdpAttribute& attribute, uint32_t& tag, std::string_view& suite,
                             uint8_t* key, size_t& key_size) {
  if (!is_crypto(attribute) || !attribute.value) return "Expected SDES crypto attribute.";
  std::string_view key_text;
  if (read_usual_sdes_crypto(*attribute.value, tag, suite, key_text, key_size)) {
    if (key != nullptr) decode_base64(key_text, key, key_size);
    return nullptr;
  }
  const auto tokens = split_sdp_tokens(*attribute.value);
  if (tokens.size() != 3 || !parse_nonzero_uint(tokens[0], 2147483647u, tag) ||
      tokens[2].size() < 7 || !tokens[2].starts_with("inline:")) {
    return "Unsupported SDES key parameters.";
  }
  const size_t wanted = sdes_key_and_salt_length(tokens[1]);
  if (wanted == 0) return "Unsupported SDES suite.";
  std::string_view text = tokens[2].substr(7);
  // A lifetime and an MKI may follow the key after "|".
  text = text.substr(0, text.find('|'));
  if (text.size() < 4 || text.size() > 128 || text.size() % 4 != 0) {
    return "Invalid SDES base64 length.";
  }
  // Lines of an unusual shape are rare: the check decodes them as well.
  uint8_t scratch[kMaxKeyBytes];
  if (!decode_base64(text, key != nullptr ? key : scratch, key_size)) {
    return "Invalid SDES base64 encoding.";
  }
  if (key_size != wanted) return "SDES key length does not match the suite.";
  suite = tokens[1];
  return nullptr;
}

bool same_rtp_map(const RtpMap& a, const RtpMap& b) {
  return sip::equals_ignore_ascii_case(a.encoding_name, b.encoding_name) &&
         a.clock_rate == b.clock_rate && a.channels == b.channels;
}

bool static_payloads_kept(const MediaDescription& section) {
  // The maps go in payload order, so the static ones come first.
  for (const auto& [type, map] : section.rtp_maps) {
    if (type > 9) break;
    std::string_view name;
    if (type == 0) {
      name = "PCMU";
    } else if (type == 8) {
      name = "PCMA";
    } else if (type == 9) {
      name = "G722";
    } else {
      continue;
    }
    if (!sip::equals_ignore_ascii_case(map.encoding_name, name) || map.clock_rate != 8000 ||
        map.channels != 1) {
      return false;
    }
  }
  return true;
}

bool check_sdes_lines(const MediaDescription& section, std::string& error) {
  if (section.attributes.empty()) {
    error = "No supported SDES suite.";
    return false;
  }
  // The tags of the readable lines; offers carry a few, so the first are
  // kept in place.
  uint32_t held[8];
  size_t count = 0;
  std::vector<uint32_t> more;
  for (const auto& attribute : section.attributes) {
    if (!is_crypto(attribute)) continue;
    uint32_t tag = 0;
    std::string_view suite;
    size_t key_size = 0;
    if (const char* line_error = read_sdes_crypto(attribute, tag, suite, nullptr, key_size)) {
      if (std::string_view(line_error) == "Unsupported SDES suite.") continue;
      error = line_error;
      return false;
    }
    const uint32_t* held_end = held + std::min(count, std::size(held));
    if (std::find(static_cast<const uint32_t*>(held), held_end, tag) != held_end ||
        std::find(more.begin(), more.end(), tag) != more.end()) {
      error = "Duplicate SDES crypto tag.";
      return false;
    }
    if (count < std::size(held)) {
      held[count] = tag;
    } else {
      more.push_back(tag);
    }
    ++count;
  }
  if (count == 0) {
    error = "No supported SDES suite.";
    return false;
  }
  return true;
}

MediaDirection effective_direction(const MediaDescription& section,
                                   const SessionDescription& session) {
  return direction_from_text(section.direction ? section.direction : session.session_direction);
}

bool direction_compatible(MediaDirection offered, MediaDirection answered) {
  switch (offered) {
    case MediaDirection::sendonly:
      return answered == MediaDirection::recvonly || answered == MediaDirection::inactive;
    case MediaDirection::recvonly:
      return answered == MediaDirection::sendonly || answered == MediaDirection::inactive;
    case MediaDirection::inactive:
      return answered == MediaDirection::inactive;
    default:
      return true;
  }
}

std::vector<SdesCrypto> readable_crypto(const MediaDescription& section) {
  std::vector<SdesCrypto> found;
  for (const auto& attribute : section.attributes) {
    if (attribute.name != "crypto"sv) continue;
    SdesCrypto crypto;
    std::string ignored;
    if (parse_sdes_crypto(attribute, crypto, ignored)) found.push_back(std::move(crypto));
  }
  return found;
}

bool answer_selected_offered_keying(const MediaDescription& offer,
                                    const MediaDescription& answer) {
  const auto offered = readable_crypto(offer);
  for (const auto& chosen : readable_crypto(answer)) {
    for (const auto& candidate : offered) {
      if (candidate.tag == chosen.tag && candidate.suite_name == chosen.suite_name) return true;
    }
  }
  return false;
}

bool check_answer_section(const MediaDescription& offer, const SessionDescription& offer_session,
                          const MediaDescription& answer, const SessionDescription& answer_session,
                          std::string& error) {
  if (offer.media_type != answer.media_type || offer.protocol != answer.protocol) {
    error = "SDP answer changed media type or security profile.";
    return false;
  }
  if (answer.port == 0) return true;
  if (offer.port == 0) {
    error = "SDP answer enabled rejected media.";
    return false;
  }
  if (!direction_compatible(effective_direction(offer, offer_session),
                            effective_direction(answer, answer_session))) {
    error = "SDP answer changed media direction incompatibly.";
    return false;
  }
  for (const auto& format : answer.formats) {
    bool offered = false;
    for (const auto& candidate : offer.formats) offered = offered || candidate == format;
    if (!offered) {
      error = "SDP answer selected an unoffered payload.";
      return false;
    }
    uint32_t number = 0;
    if (!parse_sdp_uint(format, 127, number)) continue;
    const auto offered_map = offer.rtp_maps.find(static_cast<int>(number));
    const auto answered_map = answer.rtp_maps.find(static_cast<int>(number));
    if (offered_map != offer.rtp_maps.end() && answered_map != answer.rtp_maps.end() &&
        !same_rtp_map(offered_map->second, answered_map->second)) {
      error = "SDP answer changed an offered RTP mapping.";
      return false;
    }
  }
  if (answer.find_attribute("rtcp-mux") != nullptr && offer.find_attribute("rtcp-mux") == nullptr) {
    error = "SDP answer enabled unoffered RTCP mux.";
    return false;
  }
  if ((answer.protocol == "RTP/SAVP"sv || answer.protocol == "RTP/SAVPF"sv) &&
      !answer_selected_offered_keying(offer, answer)) {
    error = "SDP answer did not select offered SDES keying.";
    return false;
  }
  return true;
}

}  // namespace

size_t sdes_key_and_salt_length(std::string_view suite) {
  static constexpr std::pair<std::string_view, size_t> kSuites[] = {
      {"AES_CM_128_HMAC_SHA1_80", 30}, {"AES_CM_128_HMAC_SHA1_32", 30},
      {"AES_256_CM_HMAC_SHA1_80", 46}, {"AES_256_CM_HMAC_SHA1_32", 46},
      {"AEAD_AES_128_GCM", 28},        {"AEAD_AES_128_GCM_8", 28},
      {"AEAD_AES_256_GCM", 44},        {"AEAD_AES_256_GCM_8", 44},
  };
  for (const auto& [name, length] : kSuites) {
    if (name == suite) return length;
  }
  return 0;
}

bool parse_sdes_crypto(const SdpAttribute& attribute, SdesCrypto& out, std::string& error) {
  error.clear();
  uint32_t tag = 0;
  std::string_view suite;
  uint8_t key[kMaxKeyBytes];
  size_t key_size = 0;
  if (const char* failure = read_sdes_crypto(attribute, tag, suite, key, key_size)) {
    error = failure;
    return false;
  }
  out.tag = static_cast<int>(tag);
  out.suite_name = std::string(suite);
  out.master_key_and_salt.assign(key, key + key_size);
  return true;
}

namespace {

// validate_offer into `read`, which holds one empty entry per section.
bool check_offer(const SessionDescription& offer, bool allow_plain_rtp, OfferTransports& read,
                 std::string& error) {
  for (size_t i = 0; i < offer.media.size(); ++i) {
    const MediaDescription& section = offer.media[i];
    if (section.port == 0 || (section.media_type != "audio"sv && section.media_type != "video"sv)) {
      continue;
    }
    if (!static_payloads_kept(section)) {
      error = "Static RTP payload was remapped.";
      return false;
    }
    const Profile profile = profile_of(section.protocol);
    if (profile == Profile::other || (profile == Profile::plain && !allow_plain_rtp)) {
      error = "RTP profile is disallowed.";
      return false;
    }
    if (profile == Profile::sdes && !check_sdes_lines(section, error)) return false;
    if (!read_transport_attributes(offer, section, read[i], error)) return false;
  }
  return true;
}

}  // namespace

bool validate_offer(const SessionDescription& offer, bool allow_plain_rtp,
                    OfferTransports& transports, std::string& error) {
  error.clear();
  if (!transports.empty()) {
    OfferTransports read;
    read.reset(offer.media.size());
    if (!check_offer(offer, allow_plain_rtp, read, error)) return false;
    transports = std::move(read);
    return true;
  }
  // An empty `transports` is filled in place, and emptied again on failure.
  transports.reset(offer.media.size());
  if (check_offer(offer, allow_plain_rtp, transports, error)) return true;
  transports.clear();
  return false;
}

bool transport_attributes_of(const SessionDescription& offer, const OfferTransports& transports,
                             const MediaDescription& section, TransportAttributes& out,
                             std::string& error) {
  const size_t at = static_cast<size_t>(&section - offer.media.data());
  if (at < offer.media.size() && transports.size() == offer.media.size() && transports[at]) {
    out = *transports[at];
    error.clear();
    return true;
  }
  return parse_transport_attributes(offer, section, out, error);
}

bool SessionDescription::validate_offer(bool allow_plain_rtp, std::string& error) const {
  OfferTransports transports;
  return media::validate_offer(*this, allow_plain_rtp, transports, error);
}

bool SessionDescription::validate_answer(const SessionDescription& answer,
                                         std::string& error) const {
  error.clear();
  if (answer.media.size() != media.size()) {
    error = "SDP answer changed the media count.";
    return false;
  }
  if (!answer.validate_offer(true, error)) return false;
  for (size_t i = 0; i < media.size(); ++i) {
    if (!check_answer_section(media[i], *this, answer.media[i], answer, error)) return false;
  }
  error.clear();
  return true;
}

bool check_ice_policy(const IceAttributes& peer, bool rtcp_mux, bool rtcp_mux_only,
                      int address_family, bool& rtcp_mux_used, std::string& error) {
  error.clear();
  rtcp_mux_used = false;
  if (address_family != 4 && address_family != 6) {
    error = "Unsupported reserved media address family.";
    return false;
  }
  if (peer.trickle) {
    error = "Trickle ICE is not enabled.";
    return false;
  }
  bool has_rtp = false;
  bool has_rtcp = false;
  for (const auto& candidate : peer.candidates) {
    has_rtp = has_rtp || candidate.component == 1;
    has_rtcp = has_rtcp || candidate.component == 2;
  }
  const bool muxed = rtcp_mux && !has_rtcp;
  if (rtcp_mux_only && !muxed) {
    error = "RTCP mux-only ICE contains a separate RTCP component.";
    return false;
  }
  if (!has_rtp || (!muxed && !has_rtcp)) {
    error = "Missing RTP/RTCP candidate component.";
    return false;
  }
  for (const auto& candidate : peer.candidates) {
    if (candidate.component != 1 && (candidate.component != 2 || muxed)) {
      error = "Unselected ICE component.";
      return false;
    }
    if (sdp_ip_family(candidate.address) != address_family ||
        (!candidate.related_address.empty() &&
         sdp_ip_family(candidate.related_address) != address_family)) {
      error = "Mixed-family ICE candidates are not enabled.";
      return false;
    }
  }
  rtcp_mux_used = muxed;
  return true;
}

}  // namespace quillon::media
