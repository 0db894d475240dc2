#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engines/media/audio/owned_audio_session.h"
#include "engines/media/audio/test_packet_sink.h"
#include "engines/media/rtp/rtcp_packet.h"

namespace quillon::media {
namespace {

using testing::ManualClock;
using testing::PacketRecorder;

struct RtcpCall {
  explicit RtcpCall(uint32_t ssrc = 123456789) {
    config.call_id = 9;
    config.ssrc = ssrc;
    config.frame_samples = 160;
    config.packet_out = out.exit();
    config.clock = &clock;
  }
  std::vector<uint8_t> last_rtcp() {
    auto sent = out.take();
    EXPECT_FALSE(sent.empty());
    EXPECT_TRUE(sent.back().rtcp);
    return sent.back().bytes;
  }
  void send_audio(int frames) {
    const std::vector<int16_t> frame(160, 0);
    for (int i = 0; i < frames; ++i) ASSERT_EQ(session.send_frame(frame.data(), frame.size()), 0);
  }
  PacketRecorder out;
  ManualClock clock;
  OwnedAudioSessionConfig config;
  OwnedAudioSession session;
};

uint32_t be32(const std::vector<uint8_t>& p, size_t at) {
  return static_cast<uint32_t>(p[at]) << 24 | p[at + 1] << 16 | p[at + 2] << 8 | p[at + 3];
}

TEST(AudioRtcp, ReceiverReportThenSenderReportWithCname) {
  RtcpCall call;
  ASSERT_EQ(call.session.start(call.config, nullptr, nullptr), 0);
  ASSERT_EQ(call.session.send_rtcp(), 0);
  std::vector<uint8_t> rr = call.last_rtcp();
  EXPECT_TRUE(is_rtcp_compound(rr.data(), rr.size()));
  EXPECT_EQ(rr[0], 0x80);
  EXPECT_EQ(rr[1], 201);
  ASSERT_EQ(rr.size(), 8u + 24u);
  // 9-digit SSRC: "qv-123456789" is 12 characters, a 24-byte SDES with two zero bytes.
  EXPECT_EQ(rr[8], 0x81);
  EXPECT_EQ(rr[9], 202);
  EXPECT_EQ(rr[11], 5);
  EXPECT_EQ(rr[17], 12);
  EXPECT_EQ(std::string(rr.begin() + 18, rr.begin() + 30), "qv-123456789");
  EXPECT_EQ(rr[30], 0);
  EXPECT_EQ(rr[31], 0);

  call.send_audio(10);
  call.out.take();
  ASSERT_EQ(call.session.send_rtcp(), 0);
  const std::vector<uint8_t> sr = call.last_rtcp();
  EXPECT_EQ(sr[0], 0x80);  // no report block before anything was received
  EXPECT_EQ(sr[1], 200);
  EXPECT_EQ(sr[3], 6);
  EXPECT_EQ(be32(sr, 8), static_cast<uint32_t>(call.clock.ntp >> 32));
  EXPECT_EQ(be32(sr, 16), 1600u);  // the next audio timestamp
  EXPECT_EQ(be32(sr, 20), 10u);
  EXPECT_EQ(be32(sr, 24), 1600u);
  RtcpSenderReport parsed;
  EXPECT_TRUE(parse_rtcp_sender_report(sr.data(), sr.size(), &parsed));

  RtcpCall short_ssrc(1234567);
  ASSERT_EQ(short_ssrc.session.start(short_ssrc.config, nullptr, nullptr), 0);
  ASSERT_EQ(short_ssrc.session.send_rtcp(), 0);
  const std::vector<uint8_t> seven = short_ssrc.last_rtcp();
  ASSERT_EQ(seven.size(), 8u + 24u);
  EXPECT_EQ(seven[17], 10);
  EXPECT_EQ(std::vector<uint8_t>(seven.begin() + 28, seven.end()), std::vector<uint8_t>(4, 0));
}

// Builds the peer's receiver report about `ssrc`.
std::vector<uint8_t> peer_report(uint32_t ssrc, uint32_t lsr, uint32_t dlsr, int64_t lost = 3) {
  RtpReportBlock block;
  block.valid = true;
  block.ssrc = ssrc;
  block.lost = lost;
  block.jitter = 80;
  return build_rtcp_receiver_report(0xFEEDBEEF, block, lsr, dlsr);
}

TEST(AudioRtcp, RoundTripTimeFromThePeersReport) {
  RtcpCall call;
  ASSERT_EQ(call.session.start(call.config, nullptr, nullptr), 0);
  EXPECT_EQ(OwnedAudioSession::stats_json(9).find("\"rttMs\":null") != std::string::npos, true);
  call.send_audio(1);
  ASSERT_EQ(call.session.send_rtcp(), 0);
  const std::vector<uint8_t> sr = call.last_rtcp();
  const uint32_t x = static_cast<uint32_t>(be32(sr, 8) << 16 | be32(sr, 12) >> 16);

  // A report with LSR 0 gives loss and jitter but no RTT.
  auto zero = peer_report(123456789, 0, 0);
  ASSERT_EQ(call.session.receive_rtcp(zero.data(), zero.size()), 0);
  OwnedAudioStats stats = call.session.stats();
  EXPECT_TRUE(stats.peer_report_seen);
  EXPECT_FALSE(stats.rtt_valid);
  EXPECT_EQ(stats.peer_cumulative_lost, 3);

  call.clock.advance_ms(600);
  auto rr = peer_report(123456789, x, 32768);  // the peer held it 0.5 s
  ASSERT_EQ(call.session.receive_rtcp(rr.data(), rr.size()), 0);
  stats = call.session.stats();
  ASSERT_TRUE(stats.rtt_valid);
  EXPECT_NEAR(stats.rtt_ms, 100.0, 0.1);
  const std::string json = OwnedAudioSession::stats_json(9);
  EXPECT_NE(json.find("\"txLost\":3,\"txJitterMs\":10.000000,\"rttMs\":"), std::string::npos) << json;

  // A report about another SSRC, or not RTCP at all.
  auto other = peer_report(42, x, 0, 99);
  ASSERT_EQ(call.session.receive_rtcp(other.data(), other.size()), 0);
  EXPECT_EQ(call.session.stats().peer_cumulative_lost, 3);
  const uint8_t junk[8] = {0x80, 0x00, 0, 1, 0, 0, 0, 0};
  EXPECT_EQ(call.session.receive_rtcp(junk, sizeof(junk)), kAudioBadRtcp);
  EXPECT_EQ(call.session.receive_rtcp(nullptr, 8), kAudioBadArgument);
}

TEST(AudioRtcp, RemembersOnlyTheLast24SenderReports) {
  RtcpCall call;
  ASSERT_EQ(call.session.start(call.config, nullptr, nullptr), 0);
  call.send_audio(1);
  std::vector<uint32_t> sent;
  for (int i = 0; i < 25; ++i) {
    call.clock.advance_ms(2000);  // keeps the older reports within the 60 s plausibility window
    ASSERT_EQ(call.session.send_rtcp(), 0);
    const std::vector<uint8_t> sr = call.last_rtcp();
    sent.push_back(static_cast<uint32_t>(be32(sr, 8) << 16 | be32(sr, 12) >> 16));
  }
  call.clock.advance_ms(50);
  auto oldest = peer_report(123456789, sent[0], 0);
  ASSERT_EQ(call.session.receive_rtcp(oldest.data(), oldest.size()), 0);
  EXPECT_FALSE(call.session.stats().rtt_valid);
  auto second = peer_report(123456789, sent[1], 0);
  ASSERT_EQ(call.session.receive_rtcp(second.data(), second.size()), 0);
  EXPECT_TRUE(call.session.stats().rtt_valid);
}

TEST(AudioRtcp, ReportBlockAndDlsrAfterThePeersSenderReport) {
  RtcpCall call;
  ASSERT_EQ(call.session.start(call.config, nullptr, nullptr), 0);
  for (uint8_t seq = 0; seq < 2; ++seq) {
    std::vector<uint8_t> rtp(172, 0xFF);
    rtp[0] = 0x80, rtp[1] = 0, rtp[2] = 0, rtp[3] = seq, rtp[8] = 0xFE, rtp[9] = 0xED, rtp[10] = 0xBE, rtp[11] = 0xEF;
    ASSERT_EQ(call.session.receive_rtp(rtp.data(), rtp.size()), 0);
  }
  const std::vector<uint8_t> peer_sr = {0x80, 200,  0,    6,    0xFE, 0xED, 0xBE, 0xEF, 0x12, 0x34,
                                        0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0,    0,    0,    0,
                                        0,    0,    0,    1,    0,    0,    0,    160};
  ASSERT_EQ(call.session.receive_rtcp(peer_sr.data(), peer_sr.size()), 0);
  EXPECT_EQ(call.session.stats().sender_reports_received, 1u);
  call.clock.advance_ms(1000);
  ASSERT_EQ(call.session.send_rtcp(), 0);
  const std::vector<uint8_t> rr = call.last_rtcp();
  EXPECT_EQ(rr[0], 0x81);
  EXPECT_EQ(rr[1], 201);
  RemoteReportBlock block;
  ASSERT_TRUE(find_rtcp_report_block(rr.data(), rr.size(), 0xFEEDBEEF, &block));
  EXPECT_EQ(block.lsr, 0x56789ABCu);
  EXPECT_EQ(block.dlsr, 65536u);
}

}  // namespace
}  // namespace quillon::media
