#include "engines/media/rtp/rtp_send_history.h"

#include <gtest/gtest.h>

namespace quillon::media {
namespace {

std::vector<uint8_t> rtp(uint16_t seq, size_t size = 100, uint8_t fill = 0) {
  std::vector<uint8_t> p(size, fill);
  p[0] = 0x80;
  p[1] = 96;
  p[2] = static_cast<uint8_t>(seq >> 8);
  p[3] = static_cast<uint8_t>(seq);
  return p;
}

TEST(RtpSendHistory, EvictsByCountAndBytes) {
  auto history = RtpSendHistory::create(512, 1048576);
  for (uint16_t seq = 0; seq < 513; ++seq) ASSERT_TRUE(history->store(rtp(seq).data(), 100));
  EXPECT_EQ(history->size(), 512u);
  EXPECT_TRUE(history->lookup({0}).empty());
  EXPECT_EQ(history->lookup({1}).size(), 1u);

  // 1,048,576 - 51,200 bytes held: a 1,000,000-byte packet pushes out 464+ entries.
  std::vector<uint8_t> big = rtp(2000, 1000000);
  ASSERT_TRUE(history->store(big.data(), big.size()));
  EXPECT_LE(history->held_bytes(), 1048576u);
  EXPECT_EQ(history->held_bytes(), 1000000u + 100u * (history->size() - 1));
  EXPECT_EQ(history->lookup({2000}).size(), 1u);
  EXPECT_TRUE(history->lookup({1}).empty());
}

TEST(RtpSendHistory, ReplacesSameSequenceAndCopiesRepeats) {
  auto history = RtpSendHistory::create(512, 1048576);
  ASSERT_TRUE(history->store(rtp(5, 40, 0xAA).data(), 40));
  ASSERT_TRUE(history->store(rtp(5, 50, 0xBB).data(), 50));
  EXPECT_EQ(history->size(), 1u);
  auto found = history->lookup({5, 9, 5});
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].size(), 50u);
  EXPECT_EQ(found[0].back(), 0xBB);
  EXPECT_EQ(found[1], found[0]);
  history->clear();
  EXPECT_TRUE(history->lookup({5}).empty());
  EXPECT_EQ(history->held_bytes(), 0u);
}

TEST(RtpSendHistory, RefusesWhatItCannotHold) {
  auto history = RtpSendHistory::create(4, 64);
  ASSERT_TRUE(history->store(rtp(1, 64).data(), 64));
  std::vector<uint8_t> too_long = rtp(2, 65);
  std::vector<uint8_t> not_rtp(20, 0);
  EXPECT_FALSE(history->store(too_long.data(), too_long.size()));
  EXPECT_FALSE(history->store(not_rtp.data(), not_rtp.size()));
  EXPECT_FALSE(history->store(nullptr, 10));
  EXPECT_EQ(history->size(), 1u);
  EXPECT_EQ(history->held_bytes(), 64u);
  auto disabled = RtpSendHistory::create(0, 64);
  EXPECT_FALSE(disabled->store(rtp(1, 20).data(), 20));
}

}  // namespace
}  // namespace quillon::media
