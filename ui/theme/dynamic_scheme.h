#pragma once

// The standard dynamic colour algorithm: colours in the HCT space (hue,
// chroma, tone; CAM16 hue and chroma, L* tone), tonal palettes, and the roles
// of a colour scheme generated from one seed colour.

#include "ui/theme/color.h"

namespace quillon::ui {

struct Hct {
  double hue = 0;
  double chroma = 0;
  double tone = 0;

  static Hct from_argb(Argb color);
  // The colour nearest to the wanted hue and chroma at exactly that tone.
  static Argb solve(double hue, double chroma, double tone);
};

// The colour of a tonal palette (hue, chroma) at a tone 0..100.
inline Argb palette_tone(double hue, double chroma, double tone) { return Hct::solve(hue, chroma, tone); }

// The roles of a generated colour scheme.
struct ColorScheme {
  Argb primary, on_primary, primary_container, on_primary_container;
  Argb secondary, on_secondary, secondary_container, on_secondary_container;
  Argb tertiary, on_tertiary, tertiary_container, on_tertiary_container;
  Argb error, on_error, error_container, on_error_container;
  Argb surface, on_surface, on_surface_variant, surface_container_lowest, surface_container_low, surface_container,
      surface_container_high, surface_container_highest, outline, outline_variant, inverse_surface,
      on_inverse_surface, inverse_primary, shadow, scrim, surface_tint;
};

// The default ("tonal spot") scheme of a seed.
ColorScheme tonal_spot_scheme(Argb seed, bool dark);
// The primary colour of the dark "vibrant" scheme of a seed.
Argb vibrant_dark_primary(Argb seed);

}  // namespace quillon::ui
