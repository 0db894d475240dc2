#include "engines/media/sdp/sdp_body.h"

#include <string_view>

#include "sip/core/text.h"

namespace quillon::media {

bool sdp_body(const sip::Message& message, SessionDescription& out, std::string& error,
              const SdpLimits& limits) {
  error.clear();
  const sip::Header* content_type = nullptr;
  std::string lookup_error;
  if (!message.find_single_header("Content-Type", content_type, lookup_error) ||
      content_type == nullptr) {
    error = "Expected exactly one application/sdp Content-Type.";
    return false;
  }
  const std::string_view value = content_type->value;
  const std::string_view media_type = sip::trim_blanks(value.substr(0, value.find(';')));
  if (!sip::equals_ignore_ascii_case(media_type, "application/sdp")) {
    error = "Expected exactly one application/sdp Content-Type.";
    return false;
  }
  const std::string_view body(reinterpret_cast<const char*>(message.body.data()),
                              message.body.size());
  return parse_session_description(body, out, error, limits);
}

}  // namespace quillon::media
