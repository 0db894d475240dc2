#pragma once

#include <cstdint>

namespace quillon::ui {

// Colours are 0xAARRGGBB.
using Argb = uint32_t;

inline constexpr uint32_t alpha_of(Argb c) { return c >> 24; }
inline constexpr uint32_t red_of(Argb c) { return (c >> 16) & 0xFF; }
inline constexpr uint32_t green_of(Argb c) { return (c >> 8) & 0xFF; }
inline constexpr uint32_t blue_of(Argb c) { return c & 0xFF; }
inline constexpr Argb argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
  return (a << 24) | (r << 16) | (g << 8) | b;
}

// The colour with alpha `opacity` (0..1).
Argb with_opacity(Argb color, double opacity);
// Source-over compositing of `top` onto `bottom`.
Argb over(Argb top, Argb bottom);
// The colour with its HSL lightness multiplied by `factor` (clamped to 0..1).
Argb scale_lightness(Argb color, double factor);
// WCAG relative luminance and contrast ratio.
double relative_luminance(Argb color);
double contrast_ratio(Argb a, Argb b);
// 0xFF010205 when it contrasts at least as well as white with `surface`.
Argb foreground_on(Argb surface);
// Field-by-field linear interpolation of the four channels.
Argb lerp_color(Argb a, Argb b, double t);

}  // namespace quillon::ui
