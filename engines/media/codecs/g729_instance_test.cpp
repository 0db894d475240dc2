#include "engines/media/codecs/g729_instance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace quillon::media {
namespace {

std::vector<int16_t> speechlike(size_t samples, size_t offset) {
  std::vector<int16_t> x(samples);
  for (size_t i = 0; i < samples; ++i) {
    const double t = static_cast<double>(i + offset) / 8000;
    x[i] = static_cast<int16_t>(6000 * std::sin(2 * M_PI * 300 * t) + 3000 * std::sin(2 * M_PI * 1100 * t));
  }
  return x;
}

TEST(G729Instance, InstancesAreIndependent) {
  const std::vector<int16_t> a = speechlike(80, 0);
  G729Instance first, second;
  uint8_t out1[10], out2[10];
  first.encode(a.data(), 80, out1);
  second.encode(a.data(), 80, out2);
  EXPECT_EQ(std::vector<uint8_t>(out1, out1 + 10), std::vector<uint8_t>(out2, out2 + 10));
  // A coder that has already coded frames gives other bytes for the same input.
  uint8_t again[10];
  first.encode(a.data(), 80, again);
  EXPECT_NE(std::vector<uint8_t>(out1, out1 + 10), std::vector<uint8_t>(again, again + 10));

  // Interleaving two streams gives each the bytes it gets alone.
  const std::vector<int16_t> x = speechlike(800, 0);
  const std::vector<int16_t> y = speechlike(800, 4000);
  std::vector<uint8_t> x_alone(100), y_alone(100), x_mixed(100), y_mixed(100);
  {
    G729Instance solo;
    solo.encode(x.data(), 800, x_alone.data());
  }
  {
    G729Instance solo;
    solo.encode(y.data(), 800, y_alone.data());
  }
  G729Instance p, q;
  for (size_t f = 0; f < 10; ++f) {
    p.encode(x.data() + 80 * f, 80, x_mixed.data() + 10 * f);
    q.encode(y.data() + 80 * f, 80, y_mixed.data() + 10 * f);
  }
  EXPECT_EQ(x_mixed, x_alone);
  EXPECT_EQ(y_mixed, y_alone);
}

TEST(G729Instance, WholeFramesOnly) {
  G729Instance coder;
  const std::vector<int16_t> x = speechlike(160, 0);
  std::vector<uint8_t> bytes(21, 0xEE);
  coder.encode(x.data(), 100, bytes.data());
  EXPECT_NE(bytes[9], 0xEE);
  EXPECT_EQ(bytes[10], 0xEE);  // the last 20 samples are ignored
  coder.encode(x.data(), 160, bytes.data());
  EXPECT_EQ(bytes[20], 0xEE);

  std::vector<int16_t> pcm(201, 12345);
  coder.decode(bytes.data(), 25, pcm.data());  // two frames, 5 bytes ignored
  EXPECT_EQ(pcm[160], 12345);
}

}  // namespace
}  // namespace quillon::media
