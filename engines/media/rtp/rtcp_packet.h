#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engines/media/rtp/rtp_receive_stats.h"

namespace quillon::media {

// The first sender report of a compound.
struct RtcpSenderReport {
  uint32_t sender_ssrc = 0;
  uint32_t ntp_seconds = 0;
  uint32_t ntp_fraction = 0;
  uint32_t rtp_timestamp = 0;
  uint32_t packet_count = 0;
  uint32_t octet_count = 0;
  // Middle 32 bits of the NTP time, echoed back as LSR.
  uint32_t lsr = 0;
};

// What a peer reported about one of our streams.
struct RemoteReportBlock {
  int32_t cumulative_lost = 0;
  uint32_t jitter = 0;
  uint32_t lsr = 0;
  uint32_t dlsr = 0;
};

struct RtcpNackList {
  uint32_t sender_ssrc = 0;
  uint32_t media_ssrc = 0;
  std::vector<uint16_t> sequences;
};

inline constexpr uint8_t kRtcpSenderReport = 200;
inline constexpr uint8_t kRtcpReceiverReport = 201;
inline constexpr uint8_t kRtcpTransportFeedback = 205;
inline constexpr uint8_t kRtcpPayloadFeedback = 206;

// Structural check every reader below applies first.
bool is_rtcp_compound(const uint8_t* data, size_t length);
bool parse_rtcp_sender_report(const uint8_t* data, size_t length, RtcpSenderReport* out);
bool find_rtcp_report_block(const uint8_t* data, size_t length, uint32_t ssrc, RemoteReportBlock* out);
// Only the first generic NACK of the compound is read.
bool parse_rtcp_nacks(const uint8_t* data, size_t length, RtcpNackList* out);
// A PLI or FIR anywhere in the compound.
bool rtcp_requests_keyframe(const uint8_t* data, size_t length);

// 32 bytes with a valid block, 8 without.
std::vector<uint8_t> build_rtcp_receiver_report(uint32_t sender_ssrc, const RtpReportBlock& block, uint32_t lsr,
                                                uint32_t dlsr);
std::vector<uint8_t> build_rtcp_pli(uint32_t sender_ssrc, uint32_t media_ssrc);

}  // namespace quillon::media
