#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "engines/media/rtp/rtp_header.h"

namespace quillon::media {

// Reception values of one incoming stream; all zero before the first packet.
struct RtpReceiveSnapshot {
  bool valid = false;
  uint32_t ssrc = 0;
  uint32_t highest_sequence = 0;
  uint64_t expected = 0;
  uint64_t received = 0;
  int64_t lost = 0;
  uint64_t duplicates = 0;
  uint64_t reordered = 0;
  uint32_t jitter = 0;
};

// A snapshot plus the fraction lost since the previous report.
struct RtpReportBlock : RtpReceiveSnapshot {
  uint8_t fraction_lost = 0;
};

// RFC 3550 reception statistics of one incoming RTP stream. A new SSRC is
// followed only after two consecutive packets of it. Thread-safe.
class OwnedRtpStats {
 public:
  static std::unique_ptr<OwnedRtpStats> create();

  // Forgets everything; the next packet starts a new stream.
  void reset();
  // True when the packet was counted. `arrival_us` is steady-clock time.
  bool on_rtp_packet(const RtpHeader& header, uint64_t arrival_us, uint32_t clock_rate);
  RtpReceiveSnapshot snapshot() const;
  // Also moves the values kept at the last report; one caller per instance.
  RtpReportBlock report_block();

 private:
  struct Fields {
    bool started = false;
    uint32_t ssrc = 0;
    uint32_t base_sequence = 0;
    uint32_t highest_sequence = 0;
    uint64_t received = 0;
    uint64_t duplicates = 0;
    uint64_t reordered = 0;
    uint64_t window = 0;
    bool transit_valid = false;
    int32_t last_transit = 0;
    double jitter = 0;
    uint64_t expected_at_last_report = 0;
    uint64_t received_at_last_report = 0;
    bool candidate = false;
    uint32_t candidate_ssrc = 0;
    uint16_t candidate_sequence = 0;
  };

  RtpReceiveSnapshot snapshot_locked() const;

  mutable std::mutex mutex_;
  Fields f_;
};

}  // namespace quillon::media
