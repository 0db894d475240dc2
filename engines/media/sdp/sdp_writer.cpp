#include "engines/media/sdp/sdp_writer.h"

#include <optional>

#include "engines/media/sdp/sdp_text.h"
#include "sip/core/text.h"

namespace quillon::media {
namespace {

constexpr std::string_view kEol = "\r\n";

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
  out += "m=";
  out += type;
  out += ' ';
  out += std::to_string(rtp_port);
  out += secure ? " RTP/SAVP" : " RTP/AVP";
  for (const auto& payload : payloads) {
    out += ' ';
    out += std::to_string(static_cast<unsigned>(payload.payload_type));
  }
  out += kEol;
}

void write_transport_lines(std::string& out, uint16_t rtp_port, uint16_t rtcp_port, bool rtcp_mux,
                           MediaDirection direction) {
  if (rtcp_mux) {
    out += "a=rtcp-mux";
    out += kEol;
  }
  if (rtcp_port != 0 && (!rtcp_mux || rtcp_port != rtp_port)) {
    out += "a=rtcp:" + std::to_string(rtcp_port);
    out += kEol;
  }
  out += direction_line(direction);
  out += kEol;
}

void write_fmtp(std::string& out, uint8_t payload_type, const std::string& parameters) {
  if (parameters.empty()) return;
  out += "a=fmtp:" + std::to_string(static_cast<unsigned>(payload_type)) + " " + parameters;
  out += kEol;
}

void write_crypto_lines(std::string& out, const std::vector<SdesCryptoLine>& crypto_lines) {
  for (const auto& line : crypto_lines) {
    out += "a=crypto:" + std::to_string(line.tag) + " " + line.suite_name + " inline:" +
           line.key_parameters;
    out += kEol;
  }
}

bool is_safe_connection(const SdpConnection& connection) {
  return !sip::has_control_chars(connection.address, false) &&
         !sip::has_control_chars(connection.address_type, false);
}

// The a= lines of one level, then the direction when no attribute names it.
bool write_attribute_lines(std::string& out, const std::vector<SdpAttribute>& attributes,
                           const std::optional<std::string>& direction) {
  bool direction_written = false;
  for (const auto& attribute : attributes) {
    if (sip::has_control_chars(attribute.name, false) ||
        (attribute.value && sip::has_control_chars(*attribute.value, true))) {
      return false;
    }
    out += "a=";
    out += attribute.name;
    if (attribute.value) {
      out += ':';
      out += *attribute.value;
    }
    out += kEol;
    direction_written = direction_written || (direction && attribute.name == *direction);
  }
  if (direction && !direction_written) {
    // Only the four direction names can come back as a direction.
    if (!is_direction_name(*direction)) return false;
    out += "a=";
    out += *direction;
    out += kEol;
  }
  return true;
}

bool is_printable_word(std::string_view text) { return sip::is_visible_ascii(text); }

}  // namespace

std::string write_audio_sdp(std::string_view address, uint16_t rtp_port, uint16_t rtcp_port,
                            const std::vector<AudioPayload>& payloads, MediaDirection direction,
                            bool rtcp_mux, const std::vector<SdesCryptoLine>& crypto_lines,
                            uint64_t session_id, uint64_t session_version) {
  const std::string_view type = address.find(':') != std::string_view::npos ? "IP6" : "IP4";
  std::string out = "v=0\r\n";
  out += "o=Quillon " + std::to_string(session_id) + " " + std::to_string(session_version) +
         " IN " + std::string(type) + " " + std::string(address) + "\r\n";
  out += "s=Quillon\r\n";
  out += "c=IN " + std::string(type) + " " + std::string(address) + "\r\n";
  out += "t=0 0\r\n";
  write_media_line(out, "audio", rtp_port, payloads, !crypto_lines.empty());
  write_transport_lines(out, rtp_port, rtcp_port, rtcp_mux, direction);
  for (const auto& payload : payloads) {
    out += "a=rtpmap:" + std::to_string(static_cast<unsigned>(payload.payload_type)) + " " +
           payload.encoding_name + "/" + std::to_string(payload.clock_rate);
    if (payload.channels > 1) out += "/" + std::to_string(static_cast<unsigned>(payload.channels));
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
    const std::string pt = std::to_string(static_cast<unsigned>(payload.payload_type));
    out += "a=rtpmap:" + pt + " " + payload.encoding_name + "/" +
           std::to_string(payload.clock_rate) + "\r\n";
    write_fmtp(out, payload.payload_type, payload.format_parameters);
    out += "a=rtcp-fb:" + pt + " nack\r\n";
    out += "a=rtcp-fb:" + pt + " nack pli\r\n";
    out += "a=rtcp-fb:" + pt + " ccm fir\r\n";
  }
  write_crypto_lines(out, crypto_lines);
  return out;
}

bool serialize_session_description(const SessionDescription& description, std::string& out,
                                   std::string& error) {
  out.clear();
  error.clear();
  const auto fail = [&out, &error](const char* sentence) {
    out.clear();
    error = sentence;
    return false;
  };
  std::string text = "v=0\r\n";
  text += "o=" + description.origin_user_name + " " + std::to_string(description.session_id) +
          " " + std::to_string(description.session_version) + " IN " +
          description.origin_address.address_type + " " + description.origin_address.address +
          "\r\n";
  text += "s=" + description.session_name + "\r\n";
  if (description.session_connection) {
    text += "c=IN " + description.session_connection->address_type + " " +
            description.session_connection->address + "\r\n";
  }
  for (const auto& timing : description.timings) {
    text += "t=" + std::to_string(timing.start) + " " + std::to_string(timing.stop) + "\r\n";
  }
  bool user_ok = true;
  for (const char c : description.origin_user_name) {
    const auto byte = static_cast<unsigned char>(c);
    user_ok = user_ok && byte > 0x20 && byte != 0x7F;
  }
  if (!user_ok || sip::has_control_chars(description.session_name, false) ||
      !is_safe_connection(description.origin_address) ||
      (description.session_connection && !is_safe_connection(*description.session_connection))) {
    return fail("Unsafe SDP session field.");
  }
  if (!write_attribute_lines(text, description.session_attributes,
                             description.session_direction)) {
    return fail("Unsafe SDP session field.");
  }
  for (const auto& section : description.media) {
    if (!sip::is_token(section.media_type) || !is_printable_word(section.protocol) ||
        (section.connection && !is_safe_connection(*section.connection))) {
      return fail("Unsafe SDP media field.");
    }
    text += "m=" + section.media_type + " " + std::to_string(section.port);
    if (section.port_count != 1) text += "/" + std::to_string(section.port_count);
    text += " " + section.protocol;
    for (const auto& format : section.formats) {
      if (!sip::is_token(format)) return fail("Invalid SDP format.");
      text += " " + format;
    }
    text += kEol;
    if (section.connection) {
      text += "c=IN " + section.connection->address_type + " " + section.connection->address +
              "\r\n";
    }
    if (!write_attribute_lines(text, section.attributes, section.direction)) {
      return fail("Unsafe SDP attribute.");
    }
  }
  SessionDescription check;
  if (!parse_session_description(text, check, error, kSdpLimits)) {
    out.clear();
    return false;
  }
  out = std::move(text);
  return true;
}

}  // namespace quillon::media
