#include "engines/media/sdp/sdp_text.h"

#include "sip/core/headers.h"

namespace quillon::media {

std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

bool cut_at_slash(std::string_view& text, std::string_view& rest) {
  const size_t slash = text.find('/');
  if (slash == std::string_view::npos) return false;
  rest = text.substr(slash + 1);
  text = text.substr(0, slash);
  return true;
}

bool parse_nonzero_uint(std::string_view text, uint32_t bound, uint32_t& value) {
  return sip::parse_bounded_uint(text, bound, value) && value != 0;
}

bool is_direction_name(std::string_view name) {
  return name == "sendrecv" || name == "sendonly" || name == "recvonly" || name == "inactive";
}

MediaDirection direction_from_text(const std::optional<std::string>& text) {
  if (!text) return MediaDirection::sendrecv;
  if (*text == "sendonly") return MediaDirection::sendonly;
  if (*text == "recvonly") return MediaDirection::recvonly;
  if (*text == "inactive") return MediaDirection::inactive;
  return MediaDirection::sendrecv;
}

}  // namespace quillon::media
