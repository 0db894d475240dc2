#include "platform/secure_random.h"

#include <array>
#include <set>

#include <gtest/gtest.h>

namespace quillon::platform {
namespace {

TEST(SecureRandom, DrawsDistinctValues) {
  std::set<std::array<uint8_t, 16>> seen;
  for (int i = 0; i < 64; ++i) {
    std::array<uint8_t, 16> v{};
    ASSERT_TRUE(secure_random_bytes(v.data(), v.size()));
    seen.insert(v);
  }
  EXPECT_EQ(seen.size(), 64u);
}

TEST(SecureRandom, RefusesNullBuffer) {
  EXPECT_FALSE(secure_random_bytes(nullptr, 4));
  EXPECT_TRUE(secure_random_bytes(nullptr, 0));
}

}  // namespace
}  // namespace quillon::platform
