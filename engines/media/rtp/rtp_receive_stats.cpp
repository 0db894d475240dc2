#include "engines/media/rtp/rtp_receive_stats.h"

#include <cmath>
#include <cstdlib>

namespace quillon::media {

std::unique_ptr<OwnedRtpStats> OwnedRtpStats::create() { return std::make_unique<OwnedRtpStats>(); }

void OwnedRtpStats::reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  f_ = Fields{};
}

bool OwnedRtpStats::on_rtp_packet(const RtpHeader& header, uint64_t arrival_us, uint32_t clock_rate) {
  if (clock_rate == 0) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  auto start_on_packet = [&] {
    f_ = Fields{};
    f_.started = true;
    f_.ssrc = header.ssrc;
    f_.base_sequence = f_.highest_sequence = header.sequence;
    f_.received = 1;
    f_.window = 1;
  };
  if (!f_.started) {
    start_on_packet();
  } else if (header.ssrc == f_.ssrc) {
    int16_t delta = static_cast<int16_t>(static_cast<uint16_t>(header.sequence - (f_.highest_sequence & 0xFFFF)));
    int64_t next = static_cast<int64_t>(f_.highest_sequence) + delta;
    if (delta > 0) {
      f_.window = delta >= 64 ? 1 : ((f_.window << delta) | 1);
      f_.highest_sequence = static_cast<uint32_t>(next);
      ++f_.received;
    } else {
      uint64_t age = f_.highest_sequence - static_cast<uint64_t>(next < 0 ? 0 : next);
      if (next < 0 || age >= 64) {
        ++f_.reordered;
        ++f_.received;
      } else if (f_.window & (uint64_t{1} << age)) {
        ++f_.duplicates;
      } else {
        f_.window |= uint64_t{1} << age;
        ++f_.reordered;
        ++f_.received;
      }
    }
  } else if (f_.candidate && header.ssrc == f_.candidate_ssrc &&
             header.sequence == static_cast<uint16_t>(f_.candidate_sequence + 1)) {
    start_on_packet();
  } else {
    f_.candidate = true;
    f_.candidate_ssrc = header.ssrc;
    f_.candidate_sequence = header.sequence;
    return false;
  }
  uint32_t scaled = static_cast<uint32_t>(arrival_us * static_cast<uint64_t>(clock_rate) / 1000000u);
  int32_t transit = static_cast<int32_t>(scaled - header.timestamp);
  if (f_.transit_valid) {
    // The difference wraps in 32 bits like the transit times themselves, so a
    // transit that crosses the signed boundary stays a small step.
    int32_t step = static_cast<int32_t>(static_cast<uint32_t>(transit) - static_cast<uint32_t>(f_.last_transit));
    double d = std::fabs(static_cast<double>(step));
    f_.jitter += (d - f_.jitter) * 0.0625;
  }
  f_.last_transit = transit;
  f_.transit_valid = true;
  return true;
}

RtpReceiveSnapshot OwnedRtpStats::snapshot_locked() const {
  RtpReceiveSnapshot s;
  if (!f_.started) return s;
  s.valid = true;
  s.ssrc = f_.ssrc;
  s.highest_sequence = f_.highest_sequence;
  s.expected = static_cast<uint64_t>(f_.highest_sequence) - f_.base_sequence + 1;
  s.received = f_.received;
  s.lost = static_cast<int64_t>(s.expected) - static_cast<int64_t>(s.received);
  s.duplicates = f_.duplicates;
  s.reordered = f_.reordered;
  s.jitter = f_.jitter > 0 ? static_cast<uint32_t>(f_.jitter) : 0;
  return s;
}

RtpReceiveSnapshot OwnedRtpStats::snapshot() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return snapshot_locked();
}

RtpReportBlock OwnedRtpStats::report_block() {
  std::lock_guard<std::mutex> lock(mutex_);
  RtpReportBlock block;
  static_cast<RtpReceiveSnapshot&>(block) = snapshot_locked();
  if (!block.valid) return block;
  uint64_t expected_interval = block.expected - f_.expected_at_last_report;
  if (expected_interval != 0) {
    int64_t lost_interval = static_cast<int64_t>(expected_interval) -
                            static_cast<int64_t>(block.received - f_.received_at_last_report);
    if (lost_interval > 0) {
      uint64_t fraction = static_cast<uint64_t>(lost_interval) * 256 / expected_interval;
      block.fraction_lost = static_cast<uint8_t>(fraction > 255 ? 255 : fraction);
    }
  }
  f_.expected_at_last_report = block.expected;
  f_.received_at_last_report = block.received;
  return block;
}

}  // namespace quillon::media
