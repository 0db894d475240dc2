#include "engines/media/sdp/sdp_text.h"

namespace quillon::media {

std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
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
