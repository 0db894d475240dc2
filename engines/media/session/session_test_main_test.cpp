/*
 * Registers the PulseAudio environment during static initialisation, so gtest starts the daemon
 * before the first test, and rates recordings by their best window.
 */
#include <gtest/gtest.h>

#include "engines/media/codecs/test_tone.h"
#include "engines/media/session/session_test_support.h"

namespace quillon::media::testing {

// Windows overlap by half; input shorter than one window gives 0.
double best_tone_share(const std::vector<int16_t>& x, double rate, double hz, size_t window) {
  double best = 0;
  for (size_t at = 0; at + window <= x.size(); at += window / 2) {
    best = std::max(best, tone_share(std::vector<int16_t>(x.begin() + at, x.begin() + at + window), rate, hz));
  }
  return best;
}

// The daemon for the whole program.
const auto* const kPulse = ::testing::AddGlobalTestEnvironment(new PulseEnvironment);

}  // namespace quillon::media::testing
