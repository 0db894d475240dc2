/*
 * Does the arithmetic behind the theme's colours on packed 0xAARRGGBB values: opacity,
 * compositing, lightness, interpolation and contrast. The functions hold no state. Channels
 * computed in floating point pass through channel, which rounds and clamps them, while over stays
 * in integers and cuts fractions off.
 */
#include "ui/theme/color.h"

#include <algorithm>
#include <cmath>

namespace quillon::ui {
namespace {

// Clamping keeps a value past 255 from spilling into the neighbouring channel when argb packs it.
uint32_t channel(double v) { return static_cast<uint32_t>(std::clamp(std::lround(v), 0L, 255L)); }

double linear(uint32_t c) {
  const double s = c / 255.0;
  return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
}

}  // namespace

Argb with_opacity(Argb color, double opacity) {
  // Replaces the old alpha rather than multiplying it: opacity 0.5 gives 0x80 whatever the colour
  // had.
  return (color & 0x00FFFFFF) | (channel(std::clamp(opacity, 0.0, 1.0) * 255.0) << 24);
}

Argb over(Argb top, Argb bottom) {
  // Integer blending, as the toolkit's own alpha blend does it.
  const uint32_t alpha = alpha_of(top);
  // Also keeps out below from being 0 when both colours are fully transparent.
  if (alpha == 0) return bottom;
  const uint32_t inverse = 255 - alpha;
  uint32_t back = alpha_of(bottom);
  if (back == 255) {
    auto mix = [&](uint32_t t, uint32_t b) { return (alpha * t + inverse * b) / 255; };
    return argb(255, mix(red_of(top), red_of(bottom)), mix(green_of(top), green_of(bottom)),
                mix(blue_of(top), blue_of(bottom)));
  }
  // Two layers of alpha 128 leave the lower one 128 × 127 / 255 = 63, so out is 191.
  back = back * inverse / 255;
  const uint32_t out = alpha + back;
  auto mix = [&](uint32_t t, uint32_t b) { return (t * alpha + b * back) / out; };
  return argb(out, mix(red_of(top), red_of(bottom)), mix(green_of(top), green_of(bottom)),
              mix(blue_of(top), blue_of(bottom)));
}

Argb scale_lightness(Argb color, double factor) {
  const double r = red_of(color) / 255.0, g = green_of(color) / 255.0, b = blue_of(color) / 255.0;
  const double max = std::max({r, g, b}), min = std::min({r, g, b});
  const double delta = max - min;
  double hue = 0;
  if (delta > 0) {
    if (max == r) {
      hue = 60 * std::fmod((g - b) / delta, 6.0);
    } else if (max == g) {
      hue = 60 * ((b - r) / delta + 2);
    } else {
      hue = 60 * ((r - g) / delta + 4);
    }
    // fmod keeps the sign, so a red with more blue than green comes out negative: -30 becomes 330.
    if (hue < 0) hue += 360;
  }
  const double lightness = (max + min) / 2;
  // At lightness 0 or 1 the divisor would be 0; black and white have no saturation anyway.
  const double saturation = lightness == 1.0 || lightness == 0.0 ? 0.0 : delta / (1 - std::abs(2 * lightness - 1));
  const double l = std::clamp(lightness * factor, 0.0, 1.0);
  const double chroma = (1 - std::abs(2 * l - 1)) * saturation;
  const double secondary = chroma * (1 - std::abs(std::fmod(hue / 60, 2.0) - 1));
  const double m = l - chroma / 2;
  double r1 = 0, g1 = 0, b1 = 0;
  if (hue < 60) {
    r1 = chroma, g1 = secondary;
  } else if (hue < 120) {
    r1 = secondary, g1 = chroma;
  } else if (hue < 180) {
    g1 = chroma, b1 = secondary;
  } else if (hue < 240) {
    g1 = secondary, b1 = chroma;
  } else if (hue < 300) {
    r1 = secondary, b1 = chroma;
  } else {
    r1 = chroma, b1 = secondary;
  }
  return argb(alpha_of(color), channel((r1 + m) * 255), channel((g1 + m) * 255), channel((b1 + m) * 255));
}

double relative_luminance(Argb color) {
  return 0.2126 * linear(red_of(color)) + 0.7152 * linear(green_of(color)) + 0.0722 * linear(blue_of(color));
}

double contrast_ratio(Argb a, Argb b) {
  const double la = relative_luminance(a), lb = relative_luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Argb foreground_on(Argb surface) {
  constexpr Argb kInk = 0xFF010205, kWhite = 0xFFFFFFFF;
  // A tie goes to the ink.
  return contrast_ratio(surface, kInk) >= contrast_ratio(surface, kWhite) ? kInk : kWhite;
}

Argb lerp_color(Argb a, Argb b, double t) {
  // The cast comes before the subtraction because y - x in unsigned would wrap when y is smaller.
  auto mix = [t](uint32_t x, uint32_t y) { return channel(x + (static_cast<double>(y) - x) * t); };
  return argb(mix(alpha_of(a), alpha_of(b)), mix(red_of(a), red_of(b)), mix(green_of(a), green_of(b)),
              mix(blue_of(a), blue_of(b)));
}

}  // namespace quillon::ui
