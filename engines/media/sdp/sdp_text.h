#pragma once

// Small text helpers shared by the SDP readers and writers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engines/media/sdp/media_section.h"
#include "engines/media/sdp/session_description.h"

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

// check_session_description with the shape of `text` already taken.
bool check_session_description(std::string_view text, const SdpTextShape& shape, std::string& error,
                               const SdpLimits& limits);

}  // namespace quillon::media
