#include "engines/media/sdp/sdp_writer.h"

#include <charconv>
#include <optional>
#include <type_traits>

#include "engines/media/sdp/sdp_text.h"
#include "sip/core/text.h"

namespace quillon::media {
namespace {

constexpr std::string_view kEol = "\r\n";

void add(std::string& out, std::string_view text) { out.append(text); }

// Numbers in decimal, written in place.
template <typename Number>
  requires std::is_integral_v<Number>
void add(std::string& out, Number number) {
  char digits[24];
  const auto written = std::to_chars(digits, digits + sizeof digits, +number);
  out.append(digits, written.ptr);
}

// Appends the parts one after the other (numbers in decimal).
template <typename... Parts>
void append(std::string& out, const Parts&... parts) {
  (add(out, parts), ...);
}

std::string_view direction_line(MediaDirection direction) {
  switch (direction) {
    case MediaDirection::sendonly:
      return "a=sendonly";
    case MediaDirection::recvonly:
      return "a=recvonly";
    case MediaDirection::inactive:
      return "a=inactive";
    default:
      return "a=sendrecv";
  }
}

template <typename Payload>
void write_media_line(std::string& out, std::string_view type, uint16_t rtp_port,
                      const std::vector<Payload>& payloads, bool secure) {
  append(out, "m=", type, " ", rtp_port, secure ? " RTP/SAVP" : " RTP/AVP");
  for (const auto& payload : payloads) append(out, " ", payload.payload_type);
  out += kEol;
}

void write_transport_lines(std::string& out, uint16_t rtp_port, uint16_t rtcp_port, bool rtcp_mux,
                           MediaDirection direction) {
  if (rtcp_mux) {
    out += "a=rtcp-mux";
    out += kEol;
  }
  if (rtcp_port != 0 && (!rtcp_mux || rtcp_port != rtp_port)) {
    append(out, "a=rtcp:", rtcp_port, kEol);
  }
  out += direction_line(direction);
  out += kEol;
}

void write_fmtp(std::string& out, uint8_t payload_type, std::string_view parameters) {
  if (parameters.empty()) return;
  append(out, "a=fmtp:", payload_type, " ", parameters, kEol);
}

void write_crypto_lines(std::string& out, const std::vector<SdesCryptoLine>& crypto_lines) {
  for (const auto& line : crypto_lines) {
    append(out, "a=crypto:", line.tag, " ", line.suite_name, " inline:", line.key_parameters,
           kEol);
  }
}

bool is_safe_connection(const SdpConnection& connection) {
  return !sip::has_control_chars(connection.address, false) &&
         !sip::has_control_chars(connection.address_type, false);
}

bool is_printable_word(std::string_view text) { return sip::is_visible_ascii(text); }

// write_attribute_lines; with `check_controls` unset, names and values are
// written as they are and the caller looks at the whole text instead.
// `lines` counts the lines added.
bool write_level_attributes(std::string& out, const std::vector<SdpAttribute>& attributes,
                            const std::optional<std::string>& direction, bool check_controls,
                            size_t& lines) {
  bool direction_written = false;
  for (const auto& attribute : attributes) {
    if (check_controls && (sip::has_control_chars(attribute.name, false) ||
                           (attribute.value && sip::has_control_chars(*attribute.value, true)))) {
      return false;
    }
    out += "a=";
    out += attribute.name;
    if (attribute.value) {
      out += ':';
      out += *attribute.value;
    }
    out += kEol;
    ++lines;
    direction_written = direction_written || (direction && attribute.name == *direction);
  }
  if (direction && !direction_written) {
    // Only the four direction names can come back as a direction.
    if (!is_direction_name(*direction)) return false;
    out += "a=";
    out += *direction;
    out += kEol;
    ++lines;
  }
  return true;
}

}  // namespace

bool write_attribute_lines(std::string& out, const std::vector<SdpAttribute>& attributes,
                           const std::optional<std::string>& direction) {
  size_t lines = 0;
  return write_level_attributes(out, attributes, direction, true, lines);
}

std::string write_audio_sdp(std::string_view address, uint16_t rtp_port, uint16_t rtcp_port,
                            const std::vector<AudioPayload>& payloads, MediaDirection direction,
                            bool rtcp_mux, const std::vector<SdesCryptoLine>& crypto_lines,
                            uint64_t session_id, uint64_t session_version) {
  const std::string_view type = address.find(':') != std::string_view::npos ? "IP6" : "IP4";
  std::string out = "v=0\r\n";
  append(out, "o=Quillon ", session_id, " ", session_version, " IN ", type, " ", address, kEol);
  out += "s=Quillon\r\n";
  append(out, "c=IN ", type, " ", address, kEol);
  out += "t=0 0\r\n";
  write_media_line(out, "audio", rtp_port, payloads, !crypto_lines.empty());
  write_transport_lines(out, rtp_port, rtcp_port, rtcp_mux, direction);
  for (const auto& payload : payloads) {
    append(out, "a=rtpmap:", payload.payload_type, " ", payload.encoding_name, "/",
           payload.clock_rate);
    if (payload.channels > 1) append(out, "/", payload.channels);
    out += kEol;
    write_fmtp(out, payload.payload_type, payload.format_parameters);
  }
  write_crypto_lines(out, crypto_lines);
  return out;
}

std::string write_video_sdp(std::string_view text, uint16_t rtp_port, uint16_t rtcp_port,
                            const std::vector<VideoPayload>& payloads, MediaDirection direction,
                            bool rtcp_mux, const std::vector<SdesCryptoLine>& crypto_lines) {
  std::string out(text);
  write_media_line(out, "video", rtp_port, payloads, !crypto_lines.empty());
  write_transport_lines(out, rtp_port, rtcp_port, rtcp_mux, direction);
  for (const auto& payload : payloads) {
    const uint8_t pt = payload.payload_type;
    append(out, "a=rtpmap:", pt, " ", payload.encoding_name, "/", payload.clock_rate, kEol);
    write_fmtp(out, pt, payload.format_parameters);
    append(out, "a=rtcp-fb:", pt, " nack", kEol);
    append(out, "a=rtcp-fb:", pt, " nack pli", kEol);
    append(out, "a=rtcp-fb:", pt, " ccm fir", kEol);
  }
  write_crypto_lines(out, crypto_lines);
  return out;
}

namespace {

// The text of `description`, or the sentence of the first field refused.
// With `check_controls` unset the control-byte checks of the fields are
// left out; `lines` counts the lines written.
const char* write_description(const SessionDescription& description, bool check_controls,
                              std::string& text, size_t& lines) {
  // Room for the whole text, so that it is written without growing.
  size_t size = 128 + description.origin_user_name.size() + description.session_name.size() +
                32 * description.timings.size();
  const auto add_attributes = [&size](const std::vector<SdpAttribute>& attributes) {
    for (const auto& attribute : attributes) {
      size += 5 + attribute.name.size() + (attribute.value ? attribute.value->size() : 0);
    }
  };
  add_attributes(description.session_attributes);
  for (const auto& section : description.media) {
    size += 96 + section.media_type.size() + section.protocol.size();
    for (const auto& format : section.formats) size += 1 + format.size();
    add_attributes(section.attributes);
  }
  text.clear();
  text.reserve(size);
  text += "v=0\r\n";
  append(text, "o=", description.origin_user_name, " ", description.session_id, " ",
         description.session_version, " IN ", description.origin_address.address_type, " ",
         description.origin_address.address, kEol);
  append(text, "s=", description.session_name, kEol);
  lines = 3;
  if (description.session_connection) {
    append(text, "c=IN ", description.session_connection->address_type, " ",
           description.session_connection->address, kEol);
    ++lines;
  }
  for (const auto& timing : description.timings) {
    append(text, "t=", timing.start, " ", timing.stop, kEol);
    ++lines;
  }
  bool user_ok = true;
  for (const char c : description.origin_user_name) {
    const auto byte = static_cast<unsigned char>(c);
    user_ok = user_ok && byte > 0x20 && byte != 0x7F;
  }
  const auto safe = [check_controls](const SdpConnection& connection) {
    return !check_controls || is_safe_connection(connection);
  };
  if (!user_ok || (check_controls && sip::has_control_chars(description.session_name, false)) ||
      !safe(description.origin_address) ||
      (description.session_connection && !safe(*description.session_connection))) {
    return "Unsafe SDP session field.";
  }
  if (!write_level_attributes(text, description.session_attributes, description.session_direction,
                              check_controls, lines)) {
    return "Unsafe SDP session field.";
  }
  for (const auto& section : description.media) {
    if (!sip::is_token(section.media_type) || !is_printable_word(section.protocol) ||
        (section.connection && !safe(*section.connection))) {
      return "Unsafe SDP media field.";
    }
    append(text, "m=", section.media_type, " ", section.port);
    if (section.port_count != 1) append(text, "/", section.port_count);
    append(text, " ", section.protocol);
    for (const auto& format : section.formats) {
      if (!sip::is_token(format)) return "Invalid SDP format.";
      append(text, " ", format);
    }
    text += kEol;
    ++lines;
    if (section.connection) {
      append(text, "c=IN ", section.connection->address_type, " ", section.connection->address,
             kEol);
      ++lines;
    }
    if (!write_level_attributes(text, section.attributes, section.direction, check_controls,
                                lines)) {
      return "Unsafe SDP attribute.";
    }
  }
  return nullptr;
}

}  // namespace

bool serialize_session_description(const SessionDescription& description, std::string& out,
                                   std::string& error) {
  out.clear();
  error.clear();
  std::string text;
  size_t lines = 0;
  // Most descriptions hold no control byte at all: then one look at the
  // whole text stands for the checks of every field. A field with CR or LF
  // would add an LF of its own or a CR without LF after it.
  if (write_description(description, false, text, lines) == nullptr) {
    const SdpTextShape shape = sdp_text_shape(text);
    if (shape.free_of_controls && !shape.has_tab && shape.line_feeds == lines) {
      if (!check_session_description(text, shape, error, kSdpLimits)) return false;
      out = std::move(text);
      return true;
    }
  }
  if (const char* failure = write_description(description, true, text, lines)) {
    error = failure;
    return false;
  }
  if (!check_session_description(text, error, kSdpLimits)) return false;
  out = std::move(text);
  return true;
}

}  // namespace quillon::media
