#include "engines/media/rtp/rtcp_packet.h"

#include <gtest/gtest.h>

#include <vector>

namespace quillon::media {
namespace {

void put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<uint8_t>(x >> s));
}

// An RTCP packet of `words` 32-bit words after the header.
std::vector<uint8_t> rtcp(uint8_t byte0, uint8_t type, size_t words) {
  std::vector<uint8_t> p = {byte0, type, static_cast<uint8_t>(words >> 8), static_cast<uint8_t>(words)};
  p.resize(4 + words * 4, 0);
  return p;
}

std::vector<uint8_t> join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

std::vector<uint8_t> sender_report_with_block(uint32_t about_ssrc, uint32_t lost24) {
  std::vector<uint8_t> sr = {0x81, 200, 0, 12};
  put32(sr, 0x11111111);  // sender
  put32(sr, 0xAABBCCDD);  // NTP seconds
  put32(sr, 0xEEFF0011);  // NTP fraction
  put32(sr, 1000);
  put32(sr, 50);
  put32(sr, 8000);
  put32(sr, about_ssrc);
  put32(sr, (5u << 24) | lost24);
  put32(sr, 70000);
  put32(sr, 33);  // jitter
  put32(sr, 0x12345678);
  put32(sr, 0x9ABC);
  return sr;
}

TEST(RtcpPacket, CompoundValidity) {
  std::vector<uint8_t> rr = rtcp(0x80, 201, 1);
  std::vector<uint8_t> padded = rtcp(0xA0, 201, 2);
  padded.back() = 4;
  std::vector<uint8_t> bad_padding = rtcp(0xA0, 201, 2);
  bad_padding.back() = 9;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool valid;
  } kCases[] = {
      {"one receiver report", rr, true},
      {"two packets", join({rr, rtcp(0x81, 206, 2)}), true},
      {"feedback first", join({rtcp(0x81, 206, 2), rr}), true},
      {"6 bytes", std::vector<uint8_t>(rr.begin(), rr.begin() + 6), false},
      {"30 bytes", std::vector<uint8_t>(30, 0x80), false},
      {"padded last", join({rr, padded}), true},
      {"padded first", join({padded, rr}), false},
      {"padding count too large", bad_padding, false},
      {"type 191", rtcp(0x80, 191, 1), false},
      {"type 224", rtcp(0x80, 224, 1), false},
      {"version 1", rtcp(0x40, 201, 1), false},
      {"length beyond data", std::vector<uint8_t>{0x80, 201, 0, 5, 0, 0, 0, 0}, false},
  };
  for (const Case& c : kCases) EXPECT_EQ(is_rtcp_compound(c.bytes.data(), c.bytes.size()), c.valid) << c.name;
  EXPECT_FALSE(is_rtcp_compound(nullptr, 8));
}

TEST(RtcpPacket, ReadsSenderReportAndBlock) {
  std::vector<uint8_t> data = join({rtcp(0x80, 201, 1), sender_report_with_block(0x22222222, 0xFFFFFE)});
  RtcpSenderReport sr;
  ASSERT_TRUE(parse_rtcp_sender_report(data.data(), data.size(), &sr));
  EXPECT_EQ(sr.sender_ssrc, 0x11111111u);
  EXPECT_EQ(sr.packet_count, 50u);
  EXPECT_EQ(sr.octet_count, 8000u);
  EXPECT_EQ(sr.lsr, 0xCCDDEEFFu);

  RemoteReportBlock block;
  ASSERT_TRUE(find_rtcp_report_block(data.data(), data.size(), 0x22222222, &block));
  EXPECT_EQ(block.cumulative_lost, -2);
  EXPECT_EQ(block.jitter, 33u);
  EXPECT_EQ(block.lsr, 0x12345678u);
  EXPECT_EQ(block.dlsr, 0x9ABCu);
  EXPECT_FALSE(find_rtcp_report_block(data.data(), data.size(), 0x33333333, &block));
  EXPECT_EQ(block.lsr, 0u);

  std::vector<uint8_t> rr_only = rtcp(0x80, 201, 1);
  EXPECT_FALSE(parse_rtcp_sender_report(rr_only.data(), rr_only.size(), &sr));
  EXPECT_EQ(sr.sender_ssrc, 0u);
}

TEST(RtcpPacket, ReadsFirstGenericNackOnly) {
  std::vector<uint8_t> first = {0x81, 205, 0, 3};
  put32(first, 7);
  put32(first, 8);
  put32(first, (65535u << 16) | 0x0001);
  std::vector<uint8_t> second = {0x81, 205, 0, 3};
  put32(second, 7);
  put32(second, 8);
  put32(second, (100u << 16) | 0x8000);
  std::vector<uint8_t> data = join({first, second});
  RtcpNackList list;
  ASSERT_TRUE(parse_rtcp_nacks(data.data(), data.size(), &list));
  EXPECT_EQ(list.sender_ssrc, 7u);
  EXPECT_EQ(list.media_ssrc, 8u);
  EXPECT_EQ(list.sequences, (std::vector<uint16_t>{65535, 0}));

  std::vector<uint8_t> blp = {0x81, 205, 0, 3};
  put32(blp, 1);
  put32(blp, 2);
  put32(blp, (10u << 16) | 0x8005);
  ASSERT_TRUE(parse_rtcp_nacks(blp.data(), blp.size(), &list));
  EXPECT_EQ(list.sequences, (std::vector<uint16_t>{10, 11, 13, 26}));

  std::vector<uint8_t> short_nack = rtcp(0x81, 205, 2);
  EXPECT_FALSE(parse_rtcp_nacks(short_nack.data(), short_nack.size(), &list));
}

TEST(RtcpPacket, KeyframeRequests) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool keyframe;
  } kCases[] = {
      {"PLI", build_rtcp_pli(1, 2), true},
      {"PLI of 8 bytes", rtcp(0x81, 206, 1), false},
      {"FIR", rtcp(0x84, 206, 4), true},
      {"short FIR", rtcp(0x84, 206, 3), false},
      {"PLI after RR", join({rtcp(0x80, 201, 1), build_rtcp_pli(1, 2)}), true},
      {"NACK", rtcp(0x81, 205, 3), false},
  };
  for (const Case& c : kCases) EXPECT_EQ(rtcp_requests_keyframe(c.bytes.data(), c.bytes.size()), c.keyframe) << c.name;
}

TEST(RtcpPacket, BuildsReceiverReports) {
  RtpReportBlock none;
  std::vector<uint8_t> empty = build_rtcp_receiver_report(0xABCDEF01, none, 0, 0);
  EXPECT_EQ(empty, (std::vector<uint8_t>{0x80, 201, 0, 1, 0xAB, 0xCD, 0xEF, 0x01}));

  struct Case {
    int64_t lost;
    uint8_t b0, b1, b2;
  } kCases[] = {{-10000000, 0x80, 0x00, 0x00}, {9000000, 0x7F, 0xFF, 0xFF}, {-1, 0xFF, 0xFF, 0xFF}, {3, 0, 0, 3}};
  for (const Case& c : kCases) {
    RtpReportBlock block;
    block.valid = true;
    block.ssrc = 0x01020304;
    block.lost = c.lost;
    block.fraction_lost = 25;
    block.highest_sequence = 65536;
    block.jitter = 12;
    std::vector<uint8_t> rr = build_rtcp_receiver_report(9, block, 0x11223344, 0x55667788);
    ASSERT_EQ(rr.size(), 32u);
    EXPECT_TRUE(is_rtcp_compound(rr.data(), rr.size()));
    EXPECT_EQ(rr[0], 0x81);
    EXPECT_EQ(rr[3], 7);
    EXPECT_EQ(rr[12], 25);
    EXPECT_EQ(rr[13], c.b0) << c.lost;
    EXPECT_EQ(rr[14], c.b1) << c.lost;
    EXPECT_EQ(rr[15], c.b2) << c.lost;
    RemoteReportBlock back;
    ASSERT_TRUE(find_rtcp_report_block(rr.data(), rr.size(), 0x01020304, &back));
    EXPECT_EQ(back.jitter, 12u);
    EXPECT_EQ(back.lsr, 0x11223344u);
    EXPECT_EQ(back.dlsr, 0x55667788u);
  }
}

TEST(RtcpPacket, BuildsPli) {
  EXPECT_EQ(build_rtcp_pli(0x01020304, 0x05060708),
            (std::vector<uint8_t>{0x81, 206, 0, 2, 1, 2, 3, 4, 5, 6, 7, 8}));
}

}  // namespace
}  // namespace quillon::media
