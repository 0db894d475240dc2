#pragma once

// The pure rules behind the shared controls.

#include <cstdint>
#include <string>
#include <string_view>

namespace quillon::ui {

// Plain-letter initials: the first letters of the first and last words.
std::string contact_initials(std::string_view name);

struct AvatarMetrics {
  double radius = 0;
  double initials_size = 0;  // 0: the default text size
};
inline constexpr double kListAvatarDiameter = 44;
// Radius 25 is the list avatar: radius 22 and 16-point initials.
AvatarMetrics avatar_metrics(double radius, double initials_size);

// "" (hidden), "•" for the dot, or the count ("99+" from 100).
struct BadgeLook {
  bool visible = false;
  bool dot = false;
  std::string text;
};
BadgeLook unread_badge(int64_t count, bool show_when_zero);

// The logo cache file name stem: FNV-1a 64 of the URL as a signed number in
// hexadecimal, zero-padded to 16 characters ("-" and 16 digits when negative).
std::string image_cache_key(std::string_view url);

}  // namespace quillon::ui
