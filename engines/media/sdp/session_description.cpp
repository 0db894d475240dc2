#include "engines/media/sdp/session_description.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "sip/core/headers.h"
#include "engines/media/sdp/sdp_text.h"
#include "sip/core/text.h"

namespace quillon::media {
namespace {

inline bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool read_connection(std::string_view value, SdpConnection& out) {
  const auto tokens = split_sdp_tokens(value);
  if (tokens.size() != 3 || tokens[0] != "IN" || (tokens[1] != "IP4" && tokens[1] != "IP6") ||
      sip::has_control_chars(tokens[2], false)) {
    return false;
  }
  out.address_type = std::string(tokens[1]);
  out.address = std::string(tokens[2]);
  return true;
}

bool read_origin(std::string_view value, SessionDescription& sdp) {
  const auto tokens = split_sdp_tokens(value);
  uint64_t id = 0;
  uint64_t version = 0;
  if (tokens.size() != 6 || !parse_sdp_u64(tokens[1], id) || !parse_sdp_u64(tokens[2], version) ||
      tokens[3] != "IN" || (tokens[4] != "IP4" && tokens[4] != "IP6")) {
    return false;
  }
  sdp.origin_user_name = std::string(tokens[0]);
  sdp.session_id = id;
  sdp.session_version = version;
  sdp.origin_address.address_type = std::string(tokens[4]);
  sdp.origin_address.address = std::string(tokens[5]);
  return true;
}

bool read_timing(std::string_view value, SdpTiming& out) {
  const auto tokens = split_sdp_tokens(value);
  return tokens.size() == 2 && parse_sdp_u64(tokens[0], out.start) &&
         parse_sdp_u64(tokens[1], out.stop);
}

bool read_media_line(std::string_view value, size_t media_so_far, const SdpLimits& limits,
                     MediaDescription& out, std::string& error) {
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
  if (!sip::parse_bounded_uint(port_text, 65535, port) ||
      (has_count && !parse_nonzero_uint(count_text, 65535, count)) || !sip::is_token(tokens[0])) {
    error = "Invalid SDP media port.";
    return false;
  }
  MediaDescription section;
  section.media_type = std::string(tokens[0]);
  section.port = static_cast<uint16_t>(port);
  section.port_count = static_cast<uint16_t>(count);
  section.protocol = std::string(tokens[2]);
  for (size_t i = 3; i < tokens.size(); ++i) {
    bool repeated = false;
    for (const auto& seen : section.formats) repeated = repeated || seen == tokens[i];
    if (!sip::is_token(tokens[i]) || repeated) {
      error = "Invalid or duplicate SDP format.";
      return false;
    }
    section.formats.emplace_back(tokens[i]);
  }
  out = std::move(section);
  return true;
}

// rtpmap and fmtp: "<payload> <mapping text>", the payload one of the
// section's formats as written without leading zeros.
bool read_payload_reference(std::string_view value, const MediaDescription& section, int& payload,
                            std::string_view& mapping) {
  size_t cut = 0;
  while (cut < value.size() && !is_blank(value[cut])) ++cut;
  if (cut == value.size()) return false;
  uint32_t number = 0;
  if (!sip::parse_bounded_uint(value.substr(0, cut), 127, number)) return false;
  const std::string canonical = std::to_string(number);
  bool listed = false;
  for (const auto& format : section.formats) listed = listed || format == canonical;
  if (!listed) return false;
  payload = static_cast<int>(number);
  mapping = sip::trim_blanks(value.substr(cut + 1));
  return true;
}

bool read_rtpmap(std::string_view mapping, int payload, RtpMap& out) {
  std::string_view encoding = mapping;
  std::string_view clock_text;
  if (!cut_at_slash(encoding, clock_text)) return false;
  std::string_view channel_text;
  const bool has_channels = cut_at_slash(clock_text, channel_text);
  uint32_t clock = 0;
  uint32_t channels = 1;
  if (!sip::is_token(encoding) || !parse_nonzero_uint(clock_text, 4294967295u, clock) ||
      (has_channels && !parse_nonzero_uint(channel_text, 65535, channels))) {
    return false;
  }
  out.payload_type = payload;
  out.encoding_name = std::string(encoding);
  out.clock_rate = clock;
  out.channels = static_cast<int>(channels);
  return true;
}

struct Level {
  std::vector<SdpAttribute>* attributes;
  std::optional<std::string>* direction;
  MediaDescription* section;  // null on the session level
};

bool read_attribute(std::string_view value, const Level& level, const SdpLimits& limits,
                    std::string& error) {
  const size_t colon = value.find(':');
  SdpAttribute attribute;
  attribute.name = std::string(value.substr(0, colon));
  if (colon != std::string_view::npos) attribute.value = std::string(value.substr(colon + 1));
  if (!sip::is_token(attribute.name)) {
    error = "Invalid SDP attribute name.";
    return false;
  }
  if (level.attributes->size() >= limits.attribute_count) {
    error = "Too many SDP attributes.";
    return false;
  }
  if (is_direction_name(attribute.name)) {
    if (level.direction->has_value() || attribute.value.has_value()) {
      error = "Conflicting or invalid SDP direction.";
      return false;
    }
    *level.direction = attribute.name;
  } else if (attribute.name == "rtpmap" || attribute.name == "fmtp") {
    if (level.section == nullptr || !attribute.value.has_value()) {
      error = "SDP payload attribute outside media.";
      return false;
    }
    int payload = 0;
    std::string_view mapping;
    if (!read_payload_reference(*attribute.value, *level.section, payload, mapping)) {
      error = "SDP mapping references an unlisted payload.";
      return false;
    }
    if (attribute.name == "fmtp") {
      if (mapping.empty() || level.section->format_parameters.count(payload) != 0) {
        error = "Duplicate or invalid SDP fmtp.";
        return false;
      }
      level.section->format_parameters.emplace(payload, std::string(mapping));
    } else {
      RtpMap map;
      if (!read_rtpmap(mapping, payload, map)) {
        error = "Invalid SDP RTP mapping.";
        return false;
      }
      if (level.section->rtp_maps.count(payload) != 0) {
        error = "Duplicate SDP RTP mapping.";
        return false;
      }
      level.section->rtp_maps.emplace(payload, std::move(map));
    }
  }
  level.attributes->push_back(std::move(attribute));
  return true;
}

// Walks the text line by line, cutting at LF and dropping one CR before each
// LF. The caller refuses a CR at the very end first.
class LineCursor {
 public:
  explicit LineCursor(std::string_view text) : text_(text) {}

  // False at the end of the text.
  bool next(std::string_view& line) {
    if (start_ >= text_.size()) return false;
    const size_t lf = text_.find('\n', start_);
    if (lf == std::string_view::npos) {
      line = text_.substr(start_);
      start_ = text_.size();
      return true;
    }
    line = text_.substr(start_, lf - start_);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    start_ = lf + 1;
    return true;
  }
  // Lines not yet taken, counting a last one without LF.
  size_t lines_left() const {
    size_t count = 0;
    for (size_t at = start_; at < text_.size(); ++count) {
      const void* lf = std::memchr(text_.data() + at, '\n', text_.size() - at);
      if (lf == nullptr) return count + 1;
      at = static_cast<size_t>(static_cast<const char*>(lf) - text_.data()) + 1;
    }
    return count;
  }

 private:
  std::string_view text_;
  size_t start_ = 0;
};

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

void SdpTokens::push_back(std::string_view token) {
  if (count_ < held_.size()) {
    held_[count_++] = token;
    return;
  }
  if (heap_.empty()) heap_.assign(held_.begin(), held_.end());
  heap_.push_back(token);
  ++count_;
}

SdpTokens split_sdp_tokens(std::string_view text) {
  SdpTokens tokens;
  const size_t n = text.size();
  size_t pos = 0;
  while (true) {
    while (pos < n && is_blank(text[pos])) ++pos;
    if (pos == n) break;
    const size_t begin = pos;
    while (pos < n && !is_blank(text[pos])) ++pos;
    tokens.push_back(text.substr(begin, pos - begin));
  }
  return tokens;
}

bool parse_session_description(std::string_view text, SessionDescription& out, std::string& error,
                               const SdpLimits& limits) {
  error.clear();
  if (limits.text_size == 0 || limits.line_length == 0 || limits.line_count == 0 ||
      limits.media_count == 0 || limits.attribute_count == 0 || limits.format_count == 0 ||
      text.empty() || text.size() > limits.text_size || !sip::is_valid_utf8(text)) {
    error = "Invalid SDP size, encoding or limits.";
    return false;
  }
  if (text.back() == '\r') {
    error = "Bare SDP carriage return.";
    return false;
  }
  LineCursor lines(text);

  SessionDescription sdp;
  bool seen_version = false;
  bool seen_origin = false;
  bool seen_name = false;
  bool session_connection_seen = false;
  bool section_connection_seen = false;
  size_t count = 0;
  std::string_view line;
  while (lines.next(line)) {
    ++count;
    if (line.size() < 2 || line[1] != '=' || line.size() > limits.line_length ||
        count > limits.line_count || sip::has_control_chars(line, true)) {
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
    const bool in_media = !sdp.media.empty();
    switch (type) {
      case 'v':
        error = "Invalid or duplicate SDP version.";
        return false;
      case 'o':
        if (seen_origin || in_media || !read_origin(value, sdp)) {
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
        sdp.session_name = std::string(value);
        seen_name = true;
        break;
      case 't': {
        SdpTiming timing;
        if (in_media || !read_timing(value, timing)) {
          error = "Invalid SDP timing.";
          return false;
        }
        sdp.timings.push_back(timing);
        break;
      }
      case 'c': {
        bool& seen = in_media ? section_connection_seen : session_connection_seen;
        SdpConnection connection;
        if (seen || !read_connection(value, connection)) {
          error = "Invalid or duplicate SDP connection.";
          return false;
        }
        seen = true;
        if (in_media) {
          sdp.media.back().connection = std::move(connection);
        } else {
          sdp.session_connection = std::move(connection);
        }
        break;
      }
      case 'm': {
        MediaDescription section;
        if (!read_media_line(value, sdp.media.size(), limits, section, error)) return false;
        // Most of what follows an m= line are its attributes.
        section.attributes.reserve(std::min(lines.lines_left(), limits.attribute_count));
        sdp.media.push_back(std::move(section));
        section_connection_seen = false;
        break;
      }
      case 'a': {
        Level level = in_media ? Level{&sdp.media.back().attributes, &sdp.media.back().direction,
                                       &sdp.media.back()}
                               : Level{&sdp.session_attributes, &sdp.session_direction, nullptr};
        if (!read_attribute(value, level, limits, error)) return false;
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
  if (!seen_version || !seen_origin || !seen_name || sdp.timings.empty()) {
    error = "SDP lacks version, origin, name or timing.";
    return false;
  }
  out = std::move(sdp);
  return true;
}

}  // namespace quillon::media
