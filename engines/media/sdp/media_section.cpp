#include "engines/media/sdp/media_section.h"

#include <cstring>
#include <map>
#include <optional>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engines/media/sdp/session_description.h"
#include "engines/media/sdp/sdp_text.h"
#include "sip/core/headers.h"
#include "sip/core/ip_literal.h"
#include "sip/core/text.h"

namespace quillon::media {

using namespace std::string_view_literals;

bool secure_rtp_profile(std::string_view protocol) {
  return protocol == "RTP/SAVP" || protocol == "RTP/SAVPF" || protocol == "UDP/TLS/RTP/SAVP" ||
         protocol == "UDP/TLS/RTP/SAVPF";
}

namespace {

bool is_secure_for_choice(std::string_view protocol) {
  return protocol == "RTP/SAVP" || protocol == "RTP/SAVPF" || protocol.starts_with("UDP/TLS/");
}

bool read_profile(std::string_view protocol, bool& secure) {
  if (protocol == "RTP/AVP" || protocol == "RTP/AVPF") {
    secure = false;
    return true;
  }
  if (secure_rtp_profile(protocol)) {
    secure = true;
    return true;
  }
  return false;
}

const MediaDescription* choose_section(const SessionDescription& sdp, std::string_view type,
                                       SdpSectionSelector selector) {
  const MediaDescription* first_rejected = nullptr;
  for (const auto& section : sdp.media) {
    if (section.media_type != type) continue;
    if (selector.match_security && is_secure_for_choice(section.protocol) != selector.secure_wanted) {
      continue;
    }
    if (section.port != 0) return &section;
    if (first_rejected == nullptr) first_rejected = &section;
  }
  return first_rejected;
}

// The section's attributes that the media engine reads: a=rtcp-mux, a=rtcp
// and a=crypto, in one walk.
template <typename Section>
bool read_section_attributes(const MediaDescription& section, Section& out, std::string& error) {
  bool mux = false;
  bool rtcp_seen = false;
  uint16_t rtcp_port = 0;
  for (const auto& attribute : section.attributes) {
    // Most names match none of the three by length alone.
    const size_t length = attribute.name.size();
    if (length == 8) {
      if (attribute.name == "rtcp-mux"sv) mux = true;
    } else if (length == 4) {
      if (attribute.name != "rtcp"sv) continue;
      if (!attribute.value) {
        error = "Empty SDP RTCP attribute.";
        return false;
      }
      // One token, or four; only the first is read.
      const std::string_view value = *attribute.value;
      size_t pos = 0;
      std::string_view first;
      std::string_view more;
      size_t count = 0;
      if (next_sdp_token(value, pos, first)) {
        count = 1;
        while (count < 5 && next_sdp_token(value, pos, more)) ++count;
      }
      uint32_t port = 0;
      if ((count != 1 && count != 4) || !parse_sdp_uint(first, 65535, port)) {
        error = "Invalid SDP RTCP port.";
        return false;
      }
      rtcp_seen = true;
      rtcp_port = static_cast<uint16_t>(port);
    } else if (length == 6) {
      if (attribute.name != "crypto"sv) continue;
      if (!attribute.value) {
        error = "Empty SDP crypto attribute.";
        return false;
      }
      // "<tag> <suite> inline:<key>", more tokens allowed after.
      const std::string_view value = *attribute.value;
      size_t pos = 0;
      std::string_view tag_text;
      std::string_view suite;
      std::string_view key;
      uint32_t tag = 0;
      if (!next_sdp_token(value, pos, tag_text) || !next_sdp_token(value, pos, suite) ||
          !next_sdp_token(value, pos, key) || !parse_nonzero_uint(tag_text, 2147483647u, tag) ||
          key.size() < 8 || !key.starts_with("inline:")) {
        error = "Invalid SDP crypto attribute.";
        return false;
      }
      // Offers carry a few keys per section: room for them at once.
      if (out.crypto_lines.empty()) out.crypto_lines.reserve(4);
      emplace_members(out.crypto_lines, static_cast<int>(tag), suite, std::string(key.substr(7)));
    }
  }
  // With rtcp-mux anywhere in the section, RTCP shares the RTP port and
  // a=rtcp is only checked; else the last a=rtcp, or the port above RTP.
  out.rtcp_mux = mux;
  out.rtcp_port = mux          ? out.rtp_port
                  : rtcp_seen ? rtcp_port
                              : static_cast<uint16_t>(out.rtp_port + 1);
  return true;
}

// Steps common to audio and video up to the payloads.
template <typename Section>
bool read_section_frame(const SessionDescription& sdp, std::string_view type, SdpSectionSelector selector,
                        const MediaDescription*& chosen, Section& out, std::string& error) {
  chosen = choose_section(sdp, type, selector);
  if (chosen == nullptr) {
    error = type == "audio" ? "SDP has no audio media." : "SDP has no video media.";
    return false;
  }
  const SdpConnection* connection = chosen->connection   ? &*chosen->connection
                                    : sdp.session_connection ? &*sdp.session_connection
                                                             : nullptr;
  // Only numeric addresses: a host name here would make us resolve names
  // that the peer picks and send media wherever they point.
  if (connection == nullptr || sdp_ip_family(connection->address) == 0) {
    error = "SDP media has no connection address.";
    return false;
  }
  out.connection_address = connection->address;
  if (!read_profile(chosen->protocol, out.secure_profile)) {
    error = "Unsupported SDP RTP profile.";
    return false;
  }
  out.direction =
      direction_from_text(chosen->direction ? chosen->direction : sdp.session_direction);
  out.rtp_port = chosen->port;
  return true;
}

// The encoding of a static audio payload, or empty.
std::string_view static_encoding(int payload_type) {
  switch (payload_type) {
    case 0:
      return "PCMU";
    case 8:
      return "PCMA";
    case 9:
      return "G722";
    case 18:
      return "G729";
    default:
      return {};
  }
}

}  // namespace

AudioPayload static_payload_defaults(int payload_type) {
  AudioPayload payload;
  payload.payload_type = static_cast<uint8_t>(payload_type);
  payload.channels = 1;
  payload.encoding_name = static_encoding(payload_type);
  if (!payload.encoding_name.empty()) payload.clock_rate = 8000;
  return payload;
}

namespace {

// Where each payload number 0-127 sits in a payload map, so that a
// section's formats are looked up without a search each. A map's keys are
// unique and in order, so those from 0 to 127 lie together.
template <typename Map>
class PayloadIndex {
 public:
  explicit PayloadIndex(const Map& map) {
    std::memset(slot_, 0xff, sizeof slot_);
    auto it = map.begin();
    while (it != map.end() && it->first < 0) ++it;
    first_ = it;
    for (uint8_t i = 0; it != map.end() && it->first < 128; ++it, ++i) {
      slot_[it->first] = i;
    }
  }
  // The entry of `number` (0-127), or null.
  const auto* find(uint32_t number) const {
    const uint8_t slot = slot_[number];
    return slot == 0xff ? nullptr : &first_[slot].second;
  }

 private:
  typename Map::const_iterator first_;
  uint8_t slot_[128];
};

struct PayloadLookup {
  PayloadIndex<decltype(MediaDescription::rtp_maps)> maps;
  PayloadIndex<decltype(MediaDescription::format_parameters)> formats;
};

// The fmtp text of `type`, or empty.
std::string_view format_text(const PayloadLookup& lookup, uint32_t type) {
  const auto* fmtp = lookup.formats.find(type);
  return fmtp ? std::string_view(*fmtp) : std::string_view();
}

// Audio: the rtpmap, else the static defaults; a dynamic payload without
// rtpmap is left out. The payloads are made in their place in `out`.
bool read_payload(const PayloadLookup& lookup, uint32_t type, ParsedMediaSection& out,
                  std::string& error) {
  const auto* map = lookup.maps.find(type);
  if (map == nullptr) {
    const std::string_view encoding = static_encoding(static_cast<int>(type));
    if (encoding.empty()) return true;
    emplace_members(out.payloads, static_cast<uint8_t>(type), encoding, 8000u, uint8_t{1},
                    format_text(lookup, type));
    return true;
  }
  if (map->channels > 255) {
    error = "Unsupported audio channel count.";
    return false;
  }
  if (map->encoding_name.empty()) return true;
  emplace_members(out.payloads, static_cast<uint8_t>(type), std::string_view(map->encoding_name),
                  map->clock_rate, static_cast<uint8_t>(map->channels), format_text(lookup, type));
  return true;
}

// Video: only payloads with an rtpmap.
bool read_payload(const PayloadLookup& lookup, uint32_t type, ParsedVideoSection& out,
                  std::string&) {
  const auto* map = lookup.maps.find(type);
  if (map == nullptr) return true;
  emplace_members(out.payloads, static_cast<uint8_t>(type), std::string_view(map->encoding_name),
                  map->clock_rate, format_text(lookup, type));
  return true;
}

// A payload number as parse_sdp_uint(format, 127) reads it; the usual one
// to three digits without a loop.
bool read_format_number(std::string_view format, uint32_t& number) {
  const size_t n = format.size();
  if (n == 0 || n > 3) return parse_sdp_uint(format, 127, number);
  uint32_t value = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t digit = static_cast<unsigned char>(format[i]) - static_cast<uint32_t>('0');
    if (digit > 9) return false;
    value = value * 10 + digit;
  }
  if (value > 127) return false;
  number = value;
  return true;
}

template <typename Section>
bool read_section(const SessionDescription& sdp, std::string_view type, Section& out, std::string& error,
                  SdpSectionSelector selector) {
  error.clear();
  const MediaDescription* section = nullptr;
  Section result;
  if (!read_section_frame(sdp, type, selector, section, result, error)) return false;
  result.payloads.reserve(section->formats.size());
  const PayloadLookup lookup{PayloadIndex<decltype(MediaDescription::rtp_maps)>(section->rtp_maps),
                                      PayloadIndex<decltype(MediaDescription::format_parameters)>(
                                          section->format_parameters)};
  for (const auto& format : section->formats) {
    uint32_t number = 0;
    if (!read_format_number(format, number)) {
      error = "Invalid SDP RTP payload.";
      return false;
    }
    if (!read_payload(lookup, number, result, error)) return false;
  }
  if (!read_section_attributes(*section, result, error)) return false;
  out = std::move(result);
  return true;
}

}  // namespace

bool parse_audio_sdp(std::string_view text, ParsedMediaSection& out, std::string& error,
                     SdpSectionSelector selector) {
  SessionDescription sdp;
  if (!parse_session_description(text, sdp, error, kSdpLimits)) return false;
  return read_audio_sdp(sdp, out, error, selector);
}

bool parse_video_sdp(std::string_view text, ParsedVideoSection& out, std::string& error,
                     SdpSectionSelector selector) {
  SessionDescription sdp;
  if (!parse_session_description(text, sdp, error, kSdpLimits)) return false;
  return read_video_sdp(sdp, out, error, selector);
}

bool read_audio_sdp(const SessionDescription& sdp, ParsedMediaSection& out, std::string& error,
                    SdpSectionSelector selector) {
  return read_section(sdp, "audio", out, error, selector);
}

bool read_video_sdp(const SessionDescription& sdp, ParsedVideoSection& out, std::string& error,
                    SdpSectionSelector selector) {
  return read_section(sdp, "video", out, error, selector);
}

namespace {

// "name=value; name=value", names lower-cased; one trailing ";" allowed.
bool read_fmtp_map(std::string_view text, std::map<std::string, std::string>& out) {
  if (text.empty()) return true;
  if (text.back() == ';') text.remove_suffix(1);
  size_t start = 0;
  while (true) {
    const size_t semicolon = text.find(';', start);
    const std::string_view piece = sip::trim_blanks(
        text.substr(start, semicolon == std::string_view::npos ? std::string_view::npos
                                                               : semicolon - start));
    const size_t equals = piece.find('=');
    if (piece.empty() || equals == std::string_view::npos) return false;
    std::string name = ascii_lower(sip::trim_blanks(piece.substr(0, equals)));
    std::string value(sip::trim_blanks(piece.substr(equals + 1)));
    if (!out.emplace(std::move(name), std::move(value)).second) return false;
    if (semicolon == std::string_view::npos) return true;
    start = semicolon + 1;
  }
}

bool read_mode_set(std::string_view value, int highest, int& result) {
  if (value.empty()) return false;
  int largest = -1;
  size_t start = 0;
  while (true) {
    const size_t comma = value.find(',', start);
    std::string_view item = sip::trim_blanks(value.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    const bool negative = !item.empty() && item.front() == '-';
    if (negative) item.remove_prefix(1);
    uint32_t magnitude = 0;
    if (!parse_sdp_uint(item, 4294967295u, magnitude)) return false;
    if ((negative && magnitude != 0) || magnitude > static_cast<uint32_t>(highest)) return false;
    if (static_cast<int>(magnitude) > largest) largest = static_cast<int>(magnitude);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  result = largest;
  return true;
}

}  // namespace

bool parse_codec_fmtp(const AudioPayload& payload, CodecParameters& parameters) {
  parameters = CodecParameters{};
  const bool ilbc = sip::equals_ignore_ascii_case(payload.encoding_name, "iLBC");
  const bool amr = sip::equals_ignore_ascii_case(payload.encoding_name, "AMR");
  const bool amr_wb = sip::equals_ignore_ascii_case(payload.encoding_name, "AMR-WB");
  if (!ilbc && !amr && !amr_wb) return true;
  if (payload.channels != 1) return false;
  std::map<std::string, std::string> values;
  if (!read_fmtp_map(payload.format_parameters, values)) return false;
  const auto value_of = [&values](const char* name) -> const std::string* {
    const auto it = values.find(name);
    return it == values.end() ? nullptr : &it->second;
  };
  if (ilbc) {
    const std::string* mode = value_of("mode");
    const std::string_view frame = mode ? std::string_view(*mode) : std::string_view("30");
    if (frame != "20" && frame != "30") return false;
    parameters.ilbc_frame_ms = frame == "20" ? 20 : 30;
    return true;
  }
  const int highest = amr ? 7 : 8;
  const std::string* octet_align = value_of("octet-align");
  if (octet_align && *octet_align != "0"sv && *octet_align != "1"sv) return false;
  parameters.amr_octet_aligned = octet_align && *octet_align == "1"sv;
  for (const char* name : {"crc", "robust-sorting", "interleaving"}) {
    const std::string* value = value_of(name);
    if (value && *value != "0"sv) return false;
  }
  const std::string* mode_set = value_of("mode-set");
  if (!mode_set) {
    parameters.highest_amr_mode = highest;
    return true;
  }
  int largest = -1;
  if (!read_mode_set(*mode_set, highest, largest)) return false;
  parameters.highest_amr_mode = largest;
  return true;
}

}  // namespace quillon::media
