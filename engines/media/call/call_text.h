#pragma once

// Small helpers that the AudioCall files share.

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engines/media/call/audio_call.h"

namespace quillon::media::call_text {

inline bool iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

inline int family_of(const std::string& address) { return address.find(':') != std::string::npos ? 6 : 4; }

inline void wipe_lines(std::vector<SdesCryptoLine>& lines) {
  for (auto& line : lines) wipe(line.key_parameters);
  lines.clear();
}

inline void wipe_all(std::vector<std::vector<uint8_t>>& keys) {
  for (auto& key : keys) wipe(key);
  keys.clear();
}

}  // namespace quillon::media::call_text
