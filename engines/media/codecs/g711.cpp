#include "engines/media/codecs/g711.h"

namespace quillon::media {
namespace {

constexpr int kClip = 32635;

// Index of the highest set bit among bits 14..8, minus 7; 0 when none is set.
int segment_of(int value) {
  for (int bit = 14; bit >= 8; --bit) {
    if (value & (1 << bit)) return bit - 7;
  }
  return 0;
}

int magnitude_of(int16_t sample) {
  int magnitude = sample < 0 ? -static_cast<int>(sample) : sample;
  return magnitude > kClip ? kClip : magnitude;
}

}  // namespace

uint8_t linear_to_ulaw(int16_t sample) {
  const int sign = sample < 0 ? 1 : 0;
  const int v = magnitude_of(sample) + 132;
  const int exponent = segment_of(v);
  const int mantissa = (v >> (exponent + 3)) & 15;
  return static_cast<uint8_t>(~(sign * 128 + exponent * 16 + mantissa));
}

int16_t ulaw_to_linear(uint8_t code) {
  const int u = static_cast<uint8_t>(~code);
  int t = ((u & 0x0F) << 3) + 132;
  t <<= (u & 0x70) >> 4;
  return static_cast<int16_t>((u & 0x80) ? 132 - t : t - 132);
}

uint8_t linear_to_alaw(int16_t sample) {
  const int magnitude = magnitude_of(sample);
  const int exponent = segment_of(magnitude);
  const int mantissa = exponent == 0 ? (magnitude >> 4) & 15 : (magnitude >> (exponent + 3)) & 15;
  const int code = exponent * 16 + mantissa;
  return static_cast<uint8_t>(sample < 0 ? code ^ 0x55 : code ^ 0xD5);
}

int16_t alaw_to_linear(uint8_t code) {
  const int a = code ^ 0x55;
  int t = (a & 0x0F) << 4;
  const int segment = (a & 0x70) >> 4;
  if (segment == 0) {
    t += 8;
  } else {
    t = (t + 0x108) << (segment - 1);
  }
  return static_cast<int16_t>((a & 0x80) ? t : -t);
}

}  // namespace quillon::media
