#pragma once

// Test helper: how much of a signal's power sits at one frequency
// (Goertzel), 0..1; above 0.8 for a clean tone.

#include <cmath>
#include <cstdint>
#include <vector>

namespace quillon::media::testing {

inline double tone_share(const std::vector<int16_t>& x, double rate, double hz) {
  const double k = 2 * std::cos(2 * M_PI * hz / rate);
  double s1 = 0, s2 = 0, energy = 0;
  for (int16_t v : x) {
    const double s0 = v + k * s1 - s2;
    s2 = s1;
    s1 = s0;
    energy += static_cast<double>(v) * v;
  }
  const double power = s1 * s1 + s2 * s2 - k * s1 * s2;
  return energy > 0 ? 2 * power / (energy * static_cast<double>(x.size())) : 0;
}

}  // namespace quillon::media::testing
