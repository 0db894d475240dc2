#pragma once

// What each mouth says and what is read back from the ears: a steady tone
// with a chirp laid over it every half second. The chirps time the path
// (found by normalised cross-correlation), the tone between them shows what
// was lost: each 20 ms frame is held against a least-squares fit of the
// tone, so silence, a level jump or a wrong or broken waveform all count.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quillon::bench {

constexpr int kRate = 8000;
constexpr int kFrame = kRate / 50;          // 20 ms
constexpr int kChirpEvery = kRate / 2;      // 500 ms
constexpr int kChirpLength = kRate / 25;    // 40 ms

// `seconds` of the mouth signal: `tone_hz` (whose 20 ms frame holds no whole
// number of periods, so a repeated frame is not the real thing) and the
// chirps, up and down in turn, starting with an up chirp at sample 0.
std::vector<int16_t> mouth_signal(double tone_hz, int seconds);

struct DirectionResult {
  int marks_sent = 0;   // chirps found at the mouth
  int marks_heard = 0;  // of those, found at the ear
  std::vector<double> delays_ms;
  double median_ms = -1, p95_ms = -1;
  int frames = 0;  // tone frames judged
  int broken = 0;  // of those, missing or broken
  double lost_share() const { return frames > 0 ? static_cast<double>(broken) / frames : 1.0; }
};

// Mouth and ear channels of one direction, on one sample clock; the first
// `skip` samples (call set-up) are not judged.
DirectionResult analyse_direction(const std::vector<int16_t>& mouth, const std::vector<int16_t>& ear, double tone_hz,
                                  size_t skip);

double percentile(std::vector<double> values, double p);

}  // namespace quillon::bench
