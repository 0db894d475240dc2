/*
 * Reads the rtcp-mux, ICE and DTLS attributes that apply to one SDP media section into a checked
 * structure, and writes such a structure back as attribute lines. Reading walks the session's and
 * the section's lists once each into a lookup of pointers, from which the ICE step and then the
 * DTLS step take what they need; a section's attribute takes precedence over the session's. Those
 * pointers lead into the caller's lists, which must stay unchanged while the lookup lives. A
 * failed step returns false with a message in `error`, and the public readers then drop the partly
 * filled result. Writing appends to a copy of the section and puts that copy through the reader
 * before the original is replaced.
 */
#include "engines/media/sdp/transport_attributes.h"

#include <array>
#include <cstring>
#include <iterator>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engines/media/sdp/sdp_text.h"
#include "sip/core/headers.h"
#include "sip/core/ip_literal.h"
#include "sip/core/text.h"

namespace quillon::media {

using namespace std::string_view_literals;
namespace {

// The last attribute of that name in one list; notes a repeat.
const SdpAttribute* last_named(const std::vector<SdpAttribute>& list, std::string_view name,
                               bool& duplicate) {
  const SdpAttribute* found = nullptr;
  for (const auto& attribute : list) {
    // `duplicate` is only ever raised here, not cleared, so one flag can gather repeats over
    // several calls; the caller sets it to false first.
    if (attribute.name != name) continue;
    if (found != nullptr) duplicate = true;
    found = &attribute;
  }
  return found;
}

std::vector<const SdpAttribute*> collect_named(const std::vector<SdpAttribute>& list,
                                               std::string_view name) {
  std::vector<const SdpAttribute*> found;
  for (const auto& attribute : list) {
    if (attribute.name == name) found.push_back(&attribute);
  }
  return found;
}

// N counts the literal's closing NUL, so "typ" has N = 4 and matches texts of 3 bytes. The size is
// compared first, which keeps memcmp within `text`.
template <size_t N>
bool is_text(std::string_view text, const char (&literal)[N]) {
  return text.size() == N - 1 && std::memcmp(text.data(), literal, N - 1) == 0;
}

// The comparison is case-sensitive, unlike the one for the transport "UDP" in
// read_candidate_tokens.
bool is_candidate_type(std::string_view type) {
  return is_text(type, "host") || is_text(type, "srflx") || is_text(type, "prflx") ||
         is_text(type, "relay");
}

// The tokens of `text` when single spaces part them, with no TAB and no
// blank at either end, as split_sdp_tokens would give them; false for any
// other text, for one over 128 bytes and for more than `max` tokens.
bool split_single_spaced(std::string_view text, std::string_view* tokens, size_t max,
                         size_t& count) {
  const char* p = text.data();
  const size_t n = text.size();
  if (n == 0 || n > 128) return false;
  // One bit per byte of text, set where a space stands: bit i % 64 of word i / 64. Two words cover
  // the 128 bytes admitted above.
  uint64_t spaces[2] = {0, 0};
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i space = _mm_set1_epi8(' ');
  const __m128i tab = _mm_set1_epi8('\t');
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(v, tab)) != 0) return false;
    spaces[i / 64] |= static_cast<uint64_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, space))) << (i % 64);
  }
  // The tail: the last 16 bytes, less those already seen.
  if (i < n && n >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16));
    // With n = 40 the loop stops at i = 32, and the load covers bytes 24 to 39. The first 16 - 8 =
    // 8 of them were seen before, so the shift drops their bits and bit 0 then stands for byte 32.
    // As i is a multiple of 16 and fewer than 16 bits remain, they fit in one word of `spaces`.
    const unsigned shift = static_cast<unsigned>(16 - (n - i));
    if ((static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, tab))) >> shift) != 0) return false;
    spaces[i / 64] |=
        static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, space))) >> shift)
        << (i % 64);
    i = n;
  }
#endif
  // Handles texts under 16 bytes, and all lengths where SSE2 is missing. After the vector tail i
  // equals n and nothing is left to do.
  for (; i < n; ++i) {
    if (p[i] == '\t') return false;
    if (p[i] == ' ') spaces[i / 64] |= uint64_t{1} << (i % 64);
  }
  count = 0;
  size_t start = 0;
  for (size_t word = 0; word < 2; ++word) {
    // Visits the spaces from left to right: ctz gives the lowest set bit and `bits & (bits - 1)`
    // clears it. For "ab c" bit 2 is set, so the first token is bytes 0 to 1 and the next one
    // starts at 3.
    for (uint64_t bits = spaces[word]; bits != 0; bits &= bits - 1) {
      const size_t at = word * 64 + static_cast<size_t>(__builtin_ctzll(bits));
      // A space right at the start of a token means a leading blank or two spaces in a row.
      if (at == start || count == max) return false;
      tokens[count++] = std::string_view(p + start, at - start);
      start = at + 1;
    }
  }
  // The last token has no space after it, so it is added here. `start` equals n when the text ends
  // in a space.
  if (start >= n || count == max) return false;
  tokens[count++] = std::string_view(p + start, n - start);
  return true;
}

// `out` is a fresh candidate of the caller's, which drops it on failure:
// it is filled in place.
bool read_candidate_tokens(const std::string_view* tokens, size_t count, IceCandidate& out,
                           std::string& error) {
  uint32_t component = 0;
  uint32_t priority = 0;
  uint32_t port = 0;
  // The count is tested first, since the tokens past it may be unset. Eight fixed tokens come
  // first and the extensions follow as name and value pairs, so the total must be even.
  if (count < 8 || count % 2 != 0 || !sip::is_token(tokens[0]) ||
      !parse_nonzero_uint(tokens[1], 256, component) ||
      !sip::equals_ignore_ascii_case(tokens[2], "UDP") ||
      !parse_nonzero_uint(tokens[3], 4294967295u, priority) ||
      !parse_nonzero_uint(tokens[5], 65535, port) || !is_text(tokens[6], "typ") ||
      !is_candidate_type(tokens[7])) {
    error = "Invalid ICE candidate.";
    return false;
  }
  if (sdp_ip_family(tokens[4]) == 0) {
    error = "ICE candidate requires an IP address.";
    return false;
  }
  IceCandidate& candidate = out;
  candidate.foundation.assign(tokens[0]);
  candidate.component = component;
  candidate.priority = priority;
  candidate.address.assign(tokens[4]);
  candidate.port = static_cast<uint16_t>(port);
  candidate.type.assign(tokens[7]);
  bool has_raddr = false;
  bool has_rport = false;
  for (size_t i = 8; i < count; i += 2) {
    // Compares extension names only, against the earlier names at even positions; equal values are
    // allowed. Unknown names are checked for repeats too, but are otherwise skipped and not kept
    // in the candidate.
    for (size_t j = 8; j < i; j += 2) {
      if (tokens[j] == tokens[i]) {
        error = "Duplicate ICE extension.";
        return false;
      }
    }
    if (is_text(tokens[i], "raddr")) {
      has_raddr = true;
      candidate.related_address.assign(tokens[i + 1]);
    } else if (is_text(tokens[i], "rport")) {
      uint32_t related = 0;
      if (!parse_nonzero_uint(tokens[i + 1], 65535, related)) {
        error = "Invalid related ICE port.";
        return false;
      }
      has_rport = true;
      candidate.related_port = static_cast<uint16_t>(related);
    }
  }
  // raddr and rport go together: either both or neither. A type other than host must have them,
  // while a host candidate may.
  if (has_raddr != has_rport || (!is_text(candidate.type, "host") && !has_raddr)) {
    error = "Incomplete related ICE endpoint.";
    return false;
  }
  // Checked after the loop, so that a raddr without rport is reported as incomplete before its
  // address is looked at.
  if (has_raddr && sdp_ip_family(candidate.related_address) == 0) {
    error = "Invalid related ICE address.";
    return false;
  }
  return true;
}

bool read_candidate(const SdpAttribute& attribute, IceCandidate& out, std::string& error) {
  if (!attribute.value) {
    error = "Empty ICE candidate.";
    return false;
  }
  // Candidate lines are single-spaced and hold a few extensions at most.
  // The room is left unset: the split writes each token it gives.
  union Held {
    // The empty body is required: std::string_view has a non-trivial default constructor, so the
    // union would otherwise have no usable one.
    Held() {}
    std::string_view tokens[16];
  } held;
  size_t count = 0;
  // False here is no verdict on the candidate. Tabs, doubled spaces, long texts or more than 16
  // tokens just send the text to the general splitter below, and whatever was already written to
  // `held` is ignored.
  if (split_single_spaced(*attribute.value, held.tokens, std::size(held.tokens), count)) {
    return read_candidate_tokens(held.tokens, count, out, error);
  }
  const auto tokens = split_sdp_tokens(*attribute.value);
  return read_candidate_tokens(tokens.begin(), tokens.size(), out, error);
}

// The single transport attributes, in the order the reader looks them up.
enum Single : size_t { kRtcpMux, kIceUfrag, kIcePwd, kIceLite, kIceOptions, kEndOfCandidates, kSetup,
                       // The values index the arrays of TransportLookup, and this one sizes them,
                       // so it must stay last. read_into tests the range from kRtcpMux to
                       // kEndOfCandidates for repeats; a new entry placed before kSetup falls in
                       // that range, one placed after it does not.
                       kSingleCount };

// What an attribute name means to the walk: `single` comes with an index from Single, while the
// other kinds leave the index unset.
enum class Kind { single, candidate, fingerprint, other };

Kind kind_of(const SdpName& attribute_name, size_t& single) {
  // Most names of a section (rtpmap, fmtp, crypto) have none of these
  // lengths and are passed over before any comparison.
  constexpr uint32_t kLengths = 1u << 5 | 1u << 7 | 1u << 8 | 1u << 9 | 1u << 11 | 1u << 17;
  const size_t size = attribute_name.size();
  // The size test must come first, because shifting a 32-bit value by 32 or more is undefined.
  // "rtpmap" has length 6, whose bit is clear, so it leaves here. A new name needs its length in
  // kLengths as well as a case below.
  if (size >= 32 || ((kLengths >> size) & 1u) == 0) return Kind::other;
  const std::string_view name = attribute_name.view();
  switch (size) {
    case 5:
      // The comma expression stores the index first and then returns the kind.
      if (is_text(name, "setup")) return single = kSetup, Kind::single;
      break;
    case 7:
      if (is_text(name, "ice-pwd")) return single = kIcePwd, Kind::single;
      break;
    case 8:
      if (is_text(name, "rtcp-mux")) return single = kRtcpMux, Kind::single;
      if (is_text(name, "ice-lite")) return single = kIceLite, Kind::single;
      break;
    case 9:
      if (is_text(name, "ice-ufrag")) return single = kIceUfrag, Kind::single;
      if (is_text(name, "candidate")) return Kind::candidate;
      break;
    case 11:
      if (is_text(name, "ice-options")) return single = kIceOptions, Kind::single;
      if (is_text(name, "fingerprint")) return Kind::fingerprint;
      break;
    case 17:
      if (is_text(name, "end-of-candidates")) return single = kEndOfCandidates, Kind::single;
      break;
  }
  return Kind::other;
}

// What the reader needs of the session's and the section's attribute lists,
// taken in one walk of each: what find_transport_attribute gives for every
// single attribute, the section's candidates, and the fingerprint lines that
// collect_fingerprint_attributes gives.
struct TransportLookup {
  // Once constructed, holds for each name the last one in the section, or else the last one in the
  // session, or null.
  std::array<const SdpAttribute*, kSingleCount> single{};
  // Set when a name occurs twice within one list. One in the session and one in the section is an
  // override, not a repeat.
  std::array<bool, kSingleCount> repeated{};
  std::array<const SdpAttribute*, kMaxIceCandidates> candidates;  // the first candidate_count
  // Counts every candidate line of the section and so may exceed kMaxIceCandidates, while the
  // array holds no more than that. Compare it with the limit before using it as a bound.
  size_t candidate_count = 0;
  // Points to the whole list holding the fingerprints, not to a filtered one, so its reader must
  // pick the lines by name again. Null when neither list has any.
  const std::vector<SdpAttribute>* fingerprint_list = nullptr;

  TransportLookup(const SessionDescription& session, const MediaDescription& section) {
    std::array<const SdpAttribute*, kSingleCount> in_session{};
    bool session_fingerprints = false;
    bool section_fingerprints = false;
    // The null third argument makes the walk pass over session-level candidates. The session's
    // singles go to an array of their own, so that the section's walk does not take them for
    // repeats.
    walk(session.session_attributes, in_session, nullptr, session_fingerprints);
    walk(section.attributes, single, this, section_fingerprints);
    for (size_t i = 0; i < kSingleCount; ++i) {
      if (single[i] == nullptr) single[i] = in_session[i];
    }
    // A single fingerprint in the section replaces all those of the session; the two lists are not
    // merged.
    if (section_fingerprints) {
      fingerprint_list = &section.attributes;
    } else if (session_fingerprints) {
      fingerprint_list = &session.session_attributes;
    }
  }

  // Both ends of the range are included.
  bool duplicate(size_t first, size_t last) const {
    for (size_t i = first; i <= last; ++i) {
      if (repeated[i]) return true;
    }
    return false;
  }

 private:
  void walk(const std::vector<SdpAttribute>& list, std::array<const SdpAttribute*, kSingleCount>& last,
            TransportLookup* section, bool& fingerprints) {
    for (const auto& attribute : list) {
      size_t index = 0;
      switch (kind_of(attribute.name, index)) {
        case Kind::single:
          if (last[index] != nullptr) repeated[index] = true;
          last[index] = &attribute;
          break;
        case Kind::candidate:
          if (section != nullptr) {
            // Lines beyond the limit are counted but not stored, which lets read_ice report the
            // excess.
            if (candidate_count < kMaxIceCandidates) candidates[candidate_count] = &attribute;
            ++candidate_count;
          }
          break;
        case Kind::fingerprint:
          fingerprints = true;
          break;
        case Kind::other:
          break;
      }
    }
  }
};

#if defined(__SSE2__)
// Whether the 16 bytes at `p` are all ASCII letters and digits.
bool letters_and_digits(const char* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // low <= c <= high as one signed comparison, as in the base64 check.
  const auto in_range = [&v](int low, int high) {
    // The addition moves `low` to -128, so one signed test covers both ends. For 'A' to 'Z' it
    // adds 63: 'A' becomes -128 and 'Z' -103, both below the bound 26 - 128 = -102. '[' gives -102
    // and '@' gives 127, so both fail.
    return _mm_cmplt_epi8(_mm_add_epi8(v, _mm_set1_epi8(static_cast<char>(0x80 - low))),
                          _mm_set1_epi8(static_cast<char>(high - low + 1 - 0x80)));
  };
  const __m128i ok =
      _mm_or_si128(_mm_or_si128(in_range('A', 'Z'), in_range('a', 'z')), in_range('0', '9'));
  return _mm_movemask_epi8(ok) == 0xFFFF;
}
#endif

// sip::is_token. Credentials are mostly letters and digits, which are
// token bytes: those of 16 bytes and more are passed 16 at a time.
bool is_credential_token(std::string_view text) {
#if defined(__SSE2__)
  const size_t n = text.size();
  if (n >= 16) {
    bool plain = true;
    for (size_t i = 0; plain && i + 16 <= n; i += 16) plain = letters_and_digits(text.data() + i);
    // The last block may overlap the one before it, as testing a byte twice does no harm. With n =
    // 22 the loop takes bytes 0 to 15 and this takes 6 to 21.
    if (plain && n % 16 != 0) plain = letters_and_digits(text.data() + n - 16);
    // Another kind of byte does not reject the text: the whole of it then goes to sip::is_token,
    // which decides.
    if (plain) return true;
  }
#endif
  return sip::is_token(text);
}

// `out` is empty and belongs to a result the caller drops on failure: it
// is filled in place.
bool read_ice(const TransportLookup& lookup, std::optional<IceAttributes>& out, std::string& error) {
  const SdpAttribute* ufrag = lookup.single[kIceUfrag];
  const SdpAttribute* pwd = lookup.single[kIcePwd];
  const SdpAttribute* lite = lookup.single[kIceLite];
  const SdpAttribute* options = lookup.single[kIceOptions];
  const SdpAttribute* end = lookup.single[kEndOfCandidates];
  // Without a ufrag the section may have no other ICE attribute either. If it has none, `out`
  // stays empty and the call succeeds, which means no ICE.
  if (ufrag == nullptr) {
    if (pwd != nullptr || lookup.candidate_count != 0) {
      error = "Invalid or incomplete ICE credentials.";
      return false;
    }
    if (lite != nullptr || options != nullptr || end != nullptr) {
      error = "ICE flags without credentials.";
      return false;
    }
    return true;
  }
  // The order guards the dereferences: both attributes must exist and have values before any
  // length is read. Lengths run from 4 to 256 for the ufrag and from 22 to 256 for the password.
  if (pwd == nullptr || !ufrag->value || !pwd->value || ufrag->value->size() < 4 ||
      ufrag->value->size() > 256 || pwd->value->size() < 22 || pwd->value->size() > 256 ||
      !is_credential_token(*ufrag->value) || !is_credential_token(*pwd->value)) {
    error = "Invalid or incomplete ICE credentials.";
    return false;
  }
  if ((lite != nullptr && lite->value) || (end != nullptr && end->value)) {
    error = "Invalid ICE flag value.";
    return false;
  }
  bool trickle = false;
  if (options != nullptr) {
    if (!options->value) {
      error = "Empty ICE options.";
      return false;
    }
    for (const auto token : split_sdp_tokens(*options->value)) {
      // Options other than "trickle" are accepted and not recorded, so they are lost when the
      // attributes are written back.
      trickle = trickle || token == "trickle";
    }
  }
  // Must precede the loop below, which would otherwise index past the stored candidates.
  if (lookup.candidate_count > kMaxIceCandidates) {
    error = "Too many ICE candidates.";
    return false;
  }
  IceAttributes& ice = out.emplace();
  for (size_t i = 0; i < lookup.candidate_count; ++i) {
    // Each candidate is parsed straight into its new element. A failure leaves `out` engaged and
    // incomplete, for the caller to discard.
    if (!read_candidate(*lookup.candidates[i], ice.candidates.emplace_back(), error)) return false;
  }
  ice.user_fragment = ufrag->value->view();
  ice.password = pwd->value->view();
  ice.ice_lite = lite != nullptr;
  ice.end_of_candidates = end != nullptr;
  ice.trickle = trickle;
  return true;
}

// Digest size in bytes, or 0 for an unknown name. Expects lower case, which read_dtls provides.
size_t digest_length(std::string_view hash) {
  if (hash == "sha-1") return 20;
  if (hash == "sha-256") return 32;
  if (hash == "sha-384") return 48;
  if (hash == "sha-512") return 64;
  return 0;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool read_dtls(const MediaDescription& section, const TransportLookup& lookup,
               std::optional<DtlsAttributes>& out, bool& duplicate, std::string& error) {
  out.reset();
  // For these two profiles setup and fingerprint lines are ignored altogether, even when malformed
  // or repeated.
  if (section.protocol == "RTP/AVP"sv || section.protocol == "RTP/AVPF"sv) return true;
  const SdpAttribute* setup = lookup.single[kSetup];
  // Repeats of setup are counted here and not in read_into, so that they matter only for the
  // profiles that get this far.
  duplicate = duplicate || lookup.repeated[kSetup];
  if (setup == nullptr && lookup.fingerprint_list == nullptr) {
    // With neither attribute present, a protocol starting with "UDP/TLS/" fails, while others
    // simply have no DTLS. Having just one of the two is an error in every profile that reaches
    // the test below.
    if (section.protocol.starts_with("UDP/TLS/")) {
      error = "Incomplete DTLS attributes.";
      return false;
    }
    return true;
  }
  const bool valid_role = setup != nullptr && setup->value &&
                          (*setup->value == "actpass"sv || *setup->value == "active"sv ||
                           *setup->value == "passive"sv || *setup->value == "holdconn"sv);
  if (!valid_role || lookup.fingerprint_list == nullptr) {
    error = "Incomplete DTLS attributes.";
    return false;
  }
  DtlsAttributes dtls;
  dtls.setup_role = *setup->value;
  for (const auto& line : *lookup.fingerprint_list) {
    if (line.name != "fingerprint"sv) continue;
    const SdpAttribute* attribute = &line;
    if (!attribute->value) {
      error = "Empty DTLS fingerprint.";
      return false;
    }
    const auto tokens = split_sdp_tokens(*attribute->value);
    if (tokens.size() != 2) {
      error = "Malformed DTLS fingerprint.";
      return false;
    }
    std::string hash = ascii_lower(tokens[0]);
    const size_t length = digest_length(hash);
    const std::string_view digest_text = tokens[1];
    // Two hex digits per byte with a colon between bytes: sha-256 has 32 bytes, so 64 digits and
    // 31 colons, 95 = 3 * 32 - 1 characters.
    if (length == 0 || digest_text.size() != 3 * length - 1) {
      error = "Invalid DTLS fingerprint length.";
      return false;
    }
    std::vector<uint8_t> digest;
    digest.reserve(length);
    for (size_t i = 0; i < digest_text.size(); i += 3) {
      const int high = hex_value(digest_text[i]);
      const int low = hex_value(digest_text[i + 1]);
      // The length check above leaves the last pair ending exactly at the end of the text, so i +
      // 1 is always in range and only the last pair has no colon to test. "4A" gives 4 * 16 + 10 =
      // 74.
      if (high < 0 || low < 0 || (i + 2 < digest_text.size() && digest_text[i + 2] != ':')) {
        error = "Invalid DTLS fingerprint hex.";
        return false;
      }
      digest.push_back(static_cast<uint8_t>(high * 16 + low));
    }
    // Several fingerprints are allowed as long as each uses another hash; `second` is false when
    // the hash is already there. As names were lowered, "SHA-256" and "sha-256" collide.
    if (!dtls.fingerprints.emplace(std::move(hash), std::move(digest)).second) {
      error = "Duplicate DTLS fingerprint algorithm.";
      return false;
    }
  }
  out = std::move(dtls);
  return true;
}

// Writes the token order that read_candidate_tokens expects. An empty related address leaves out
// both raddr and rport, since the reader refuses one without the other.
std::string candidate_value(const IceCandidate& candidate) {
  std::string value = candidate.foundation + " " + std::to_string(candidate.component) + " UDP " +
                      std::to_string(candidate.priority) + " " + candidate.address + " " +
                      std::to_string(candidate.port) + " typ " + candidate.type;
  if (!candidate.related_address.empty()) {
    value += " raddr " + candidate.related_address + " rport " +
             std::to_string(candidate.related_port);
  }
  return value;
}

// Upper-case pairs joined by colons, the form read_dtls parses: the bytes 0x4A 0x0F become "4A:0F"
// after the hash and a space.
std::string fingerprint_value(const std::string& hash, const std::vector<uint8_t>& digest) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string value = hash + " ";
  for (size_t i = 0; i < digest.size(); ++i) {
    if (i != 0) value += ':';
    value += kHex[digest[i] >> 4];
    value += kHex[digest[i] & 0x0F];
  }
  return value;
}

}  // namespace

// Both lists are always searched, so a repeat in the session raises `duplicate` even when the
// section's attribute is the one returned. The flag is not cleared here, and the result points
// into the caller's lists.
const SdpAttribute* find_transport_attribute(const SessionDescription& session,
                                             const MediaDescription& section, std::string_view name,
                                             bool& duplicate) {
  const SdpAttribute* in_session = last_named(session.session_attributes, name, duplicate);
  const SdpAttribute* in_section = last_named(section.attributes, name, duplicate);
  return in_section != nullptr ? in_section : in_session;
}

// The session's lines count only when the section has none. The pointers stay valid only as long
// as the lists are unchanged.
std::vector<const SdpAttribute*> collect_fingerprint_attributes(const SessionDescription& session,
                                                                const MediaDescription& section) {
  auto found = collect_named(section.attributes, "fingerprint");
  if (found.empty()) found = collect_named(session.session_attributes, "fingerprint");
  return found;
}

namespace {

// `out` is empty; on failure it is left partly filled.
bool read_into(const SessionDescription& session, const MediaDescription& section,
               TransportAttributes& out, std::string& error) {
  const TransportLookup lookup(session, section);
  const SdpAttribute* mux = lookup.single[kRtcpMux];
  // For a flag, presence is the whole meaning, so a value is refused rather than ignored.
  if (mux != nullptr && mux->value) {
    error = "rtcp-mux must be valueless.";
    return false;
  }
  out.rtcp_mux = mux != nullptr;
  if (!read_ice(lookup, out.ice, error)) return false;
  // Leaves out kSetup, which read_dtls adds when the profile uses it. Repeats are reported last,
  // so a malformed ICE or DTLS attribute gives its own message first.
  bool duplicate = lookup.duplicate(kRtcpMux, kEndOfCandidates);
  if (!read_dtls(section, lookup, out.dtls, duplicate, error)) return false;
  if (duplicate) {
    error = "Duplicate transport attribute.";
    return false;
  }
  out.profile = section.protocol;
  return true;
}

}  // namespace

// Builds the result aside, so `out` keeps its old content on failure. `error` is empty after
// success.
bool parse_transport_attributes(const SessionDescription& session, const MediaDescription& section,
                                TransportAttributes& out, std::string& error) {
  error.clear();
  TransportAttributes result;
  if (!read_into(session, section, result, error)) return false;
  out = std::move(result);
  return true;
}

// Fills the slot in place, without the separate result and move of parse_transport_attributes.
// Whatever the slot held is destroyed at the start, and on failure it ends up empty.
bool read_transport_attributes(const SessionDescription& session, const MediaDescription& section,
                               std::optional<TransportAttributes>& slot, std::string& error) {
  error.clear();
  if (read_into(session, section, slot.emplace(), error)) return true;
  slot.reset();
  return false;
}

// Attributes already in the section are kept and the new ones appended, so a section that already
// has, say, rtcp-mux fails as a duplicate when it is added again. The protocol is taken from the
// section; the profile in `attributes` is not written.
bool write_transport_attributes(MediaDescription& section, const TransportAttributes& attributes,
                                std::string& error) {
  MediaDescription copy = section;
  auto& list = copy.attributes;
  const auto add = [&list](std::string name, std::optional<std::string> value = std::nullopt) {
    list.push_back(SdpAttribute{std::move(name), std::move(value)});
  };
  if (attributes.rtcp_mux) add("rtcp-mux");
  if (attributes.ice) {
    const IceAttributes& ice = *attributes.ice;
    add("ice-ufrag", ice.user_fragment);
    add("ice-pwd", ice.password);
    if (ice.ice_lite) add("ice-lite");
    if (ice.trickle) add("ice-options", "trickle");
    for (const auto& candidate : ice.candidates) add("candidate", candidate_value(candidate));
    if (ice.end_of_candidates) add("end-of-candidates");
  }
  if (attributes.dtls) {
    add("setup", attributes.dtls->setup_role);
    for (const auto& [hash, digest] : attributes.dtls->fingerprints) {
      add("fingerprint", fingerprint_value(hash, digest));
    }
  }
  TransportAttributes check;
  // The parsed copy is thrown away; only the verdict counts. The empty session makes the section
  // stand on its own, and on failure `section` is left untouched.
  if (!parse_transport_attributes(SessionDescription{}, copy, check, error)) return false;
  section = std::move(copy);
  return true;
}

// Applies the same length limits to the credentials as read_ice. An RTCP port of 0 is accepted
// only with rtcp_mux, where the port goes unused. `out` changes only on success.
bool make_host_ice_attributes(std::string_view user_fragment, std::string_view password,
                              std::string_view host_address, uint16_t rtp_port, uint16_t rtcp_port,
                              bool rtcp_mux, IceAttributes& out, std::string& error) {
  if (user_fragment.size() < 4 || user_fragment.size() > 256 || !sip::is_token(user_fragment) ||
      password.size() < 22 || password.size() > 256 || !sip::is_token(password) ||
      sdp_ip_family(host_address) == 0 || rtp_port == 0 || (rtcp_port == 0 && !rtcp_mux)) {
    error = "Invalid ICE host description.";
    return false;
  }
  IceAttributes ice;
  ice.user_fragment = std::string(user_fragment);
  ice.password = std::string(password);
  // The list is complete as built here, with one candidate or two, so its end is marked at once.
  ice.end_of_candidates = true;
  ice.candidates.push_back(
      IceCandidate{"1", std::string(host_address), "host", "", 1, 2130706431u, rtp_port, 0});
  // Without multiplexing RTCP gets its own candidate as component 2, with a priority one below
  // that of component 1. The empty related address and zero port mean none, which the reader
  // allows for type host.
  if (!rtcp_mux) {
    ice.candidates.push_back(
        IceCandidate{"1", std::string(host_address), "host", "", 2, 2130706430u, rtcp_port, 0});
  }
  out = std::move(ice);
  error.clear();
  return true;
}

}  // namespace quillon::media
