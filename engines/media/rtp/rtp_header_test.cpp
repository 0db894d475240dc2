#include "engines/media/rtp/rtp_header.h"

#include <gtest/gtest.h>

#include <vector>

namespace quillon::media {
namespace {

std::vector<uint8_t> packet(uint8_t byte0, size_t total, uint8_t last = 0) {
  std::vector<uint8_t> p(total, 0);
  p[0] = byte0;
  p[1] = 0x80 | 96;
  p[2] = 0x12;
  p[3] = 0x34;
  p[7] = 0x10;
  p[11] = 0x77;
  if (total > 12) p[total - 1] = last;
  return p;
}

TEST(RtpHeader, ParsesTableOfLayouts) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int result;
    size_t header_length;
    size_t payload_length;
  } kCases[] = {
      {"bare 12 bytes", packet(0x80, 12), 0, 12, 0},
      {"payload", packet(0x80, 32), 0, 12, 20},
      {"two CSRC", packet(0x82, 24), 0, 20, 4},
      {"CSRC beyond packet", packet(0x83, 20), kRtpMalformed, 0, 0},
      {"padding equals payload", packet(0xA0, 20, 8), 0, 12, 0},
      {"padding zero", packet(0xA0, 20, 0), kRtpMalformed, 0, 0},
      {"padding beyond payload", packet(0xA0, 20, 9), kRtpMalformed, 0, 0},
      {"padding without payload", packet(0xA0, 12), kRtpMalformed, 0, 0},
      {"version 1", packet(0x40, 20), kRtpMalformed, 0, 0},
      {"version 3", packet(0xC0, 20), kRtpMalformed, 0, 0},
      {"short", packet(0x80, 12), kRtpMalformed, 0, 0},
      {"extension header missing", packet(0x90, 14), kRtpMalformed, 0, 0},
  };
  kCases[10].bytes.resize(11);
  for (const Case& c : kCases) {
    RtpHeader h;
    h.ssrc = 99;
    EXPECT_EQ(parse_rtp_header(c.bytes.data(), c.bytes.size(), &h), c.result) << c.name;
    EXPECT_EQ(h.header_length, c.header_length) << c.name;
    EXPECT_EQ(h.payload_length, c.payload_length) << c.name;
    if (c.result == 0) {
      EXPECT_EQ(h.marker, 1) << c.name;
      EXPECT_EQ(h.payload_type, 96) << c.name;
      EXPECT_EQ(h.sequence, 0x1234) << c.name;
      EXPECT_EQ(h.timestamp, 0x10u) << c.name;
      EXPECT_EQ(h.ssrc, 0x77u) << c.name;
      EXPECT_EQ(h.payload, c.bytes.data() + c.header_length) << c.name;
    } else {
      EXPECT_EQ(h.ssrc, 0u) << c.name;
      EXPECT_EQ(h.payload, nullptr) << c.name;
    }
  }
}

TEST(RtpHeader, ReadsExtensionLength) {
  std::vector<uint8_t> p = packet(0x90, 12 + 4 + 8 + 3);
  p[12 + 3] = 2;  // two words of extension
  RtpHeader h;
  ASSERT_EQ(parse_rtp_header(p.data(), p.size(), &h), 0);
  EXPECT_EQ(h.header_length, 24u);
  EXPECT_EQ(h.payload_length, 3u);
  p[12 + 3] = 3;  // one word too many
  EXPECT_EQ(parse_rtp_header(p.data(), p.size(), &h), kRtpMalformed);
}

TEST(RtpHeader, MissingPointersAreRefused) {
  uint8_t b[12] = {0x80};
  RtpHeader h;
  EXPECT_EQ(parse_rtp_header(nullptr, 12, &h), kRtpMissingArgument);
  EXPECT_EQ(parse_rtp_header(b, 12, nullptr), kRtpMissingArgument);
}

}  // namespace
}  // namespace quillon::media
