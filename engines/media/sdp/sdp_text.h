#pragma once

// Small text helpers shared by the SDP readers and writers.

#include <optional>
#include <string>
#include <string_view>

#include "engines/media/sdp/media_section.h"

namespace quillon::media {

// A-Z folded to a-z; other bytes as they are.
std::string ascii_lower(std::string_view text);

// "sendrecv", "sendonly", "recvonly" or "inactive".
bool is_direction_name(std::string_view name);

// The direction a level's direction text stands for; sendrecv when absent.
MediaDirection direction_from_text(const std::optional<std::string>& text);

}  // namespace quillon::media
