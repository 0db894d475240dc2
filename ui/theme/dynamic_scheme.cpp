#include "ui/theme/dynamic_scheme.h"

namespace quillon::ui {

Hct Hct::from_argb(Argb) { return {}; }
Argb Hct::solve(double, double, double) { return 0xFF000000; }
ColorScheme tonal_spot_scheme(Argb seed, bool) {
  ColorScheme s{};
  s.primary = seed;
  return s;
}
Argb vibrant_dark_primary(Argb seed) { return seed; }

}  // namespace quillon::ui
