// RTCP of the audio stream: SR/RR + SDES every report interval, and the
// peer's view of our stream with the round-trip time.

#include <string>

#include "engines/media/audio/owned_audio_session_impl.h"
#include "engines/media/rtp/rtcp_packet.h"

namespace quillon::media {
namespace {

constexpr size_t kSrHistoryLimit = 24;
constexpr uint32_t kMaxPlausibleDelay = 0x3C0000;  // 60 s in 1/65536 s

void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (24 - 8 * i)));
}

}  // namespace

int OwnedAudioSession::send_rtcp() {
  Impl& s = *impl_;
  std::unique_lock<std::mutex> send_lock(s.send_mutex, std::try_to_lock);
  if (!send_lock.owns_lock()) return 0;
  std::unique_lock<std::mutex> lock(s.main_mutex);
  if (!s.running) return kAudioNotRunning;

  const RtpReportBlock block = s.rx_stats->report_block();
  uint32_t dlsr = 0;
  if (s.sr_arrival_us != 0) {
    const uint64_t now = s.clock().monotonic_now_us();
    const uint64_t elapsed = now > s.sr_arrival_us ? now - s.sr_arrival_us : 0;
    const uint64_t units = elapsed * 65536 / 1000000;
    dlsr = units > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(units);
  }
  std::vector<uint8_t> packet = build_rtcp_receiver_report(s.config.ssrc, block, s.lsr, dlsr);
  const uint64_t ntp = s.clock().ntp_now();
  const bool sender = s.counters.tx_packets > 0;
  if (sender) {
    std::vector<uint8_t> info;
    put32(info, static_cast<uint32_t>(ntp >> 32));
    put32(info, static_cast<uint32_t>(ntp));
    put32(info, s.next_timestamp);
    put32(info, static_cast<uint32_t>(s.counters.tx_packets));
    put32(info, static_cast<uint32_t>(s.counters.tx_payload_octets));
    packet.insert(packet.begin() + 8, info.begin(), info.end());
    packet[1] = kRtcpSenderReport;
    const size_t words = packet.size() / 4 - 1;
    packet[2] = static_cast<uint8_t>(words >> 8);
    packet[3] = static_cast<uint8_t>(words);
  }
  // SDES with the CNAME, padded with at least one zero byte to a word.
  const std::string cname = "qv-" + std::to_string(s.config.ssrc);
  const size_t sdes_length = (cname.size() + 14) / 4 * 4;
  const size_t sdes_start = packet.size();
  packet.push_back(0x81);
  packet.push_back(202);
  packet.push_back(static_cast<uint8_t>((sdes_length / 4 - 1) >> 8));
  packet.push_back(static_cast<uint8_t>(sdes_length / 4 - 1));
  put32(packet, s.config.ssrc);
  packet.push_back(1);
  packet.push_back(static_cast<uint8_t>(cname.size()));
  packet.insert(packet.end(), cname.begin(), cname.end());
  packet.resize(sdes_start + sdes_length, 0);

  bool restarted = false;
  const int result = s.send_unlocked(lock, true, packet, restarted);
  if (restarted) return kAudioNotRunning;
  if (result != 0) {
    ++s.counters.rtcp_send_failures;
    return result;
  }
  if (sender) {
    s.sr_history.push_back(static_cast<uint32_t>(ntp >> 16));
    if (s.sr_history.size() > kSrHistoryLimit) s.sr_history.pop_front();
  }
  ++s.counters.rtcp_sent;
  return 0;
}

int OwnedAudioSession::receive_rtcp(const uint8_t* packet, size_t length) {
  if (packet == nullptr || length == 0) return kAudioBadArgument;
  Impl& s = *impl_;
  std::lock_guard<std::mutex> lock(s.main_mutex);
  if (!s.running) return kAudioNotRunning;
  if (!is_rtcp_compound(packet, length)) {
    ++s.counters.rx_errors;
    return kAudioBadRtcp;
  }
  ++s.counters.rtcp_received;
  RemoteReportBlock block;
  if (find_rtcp_report_block(packet, length, s.config.ssrc, &block)) {
    s.counters.peer_report_seen = true;
    s.counters.peer_cumulative_lost = block.cumulative_lost;
    s.counters.peer_jitter = block.jitter;
    if (block.lsr != 0) {
      for (uint32_t sent : s.sr_history) {
        if (sent != block.lsr) continue;
        const uint32_t arrival = static_cast<uint32_t>(s.clock().ntp_now() >> 16);
        const uint32_t d = arrival - block.lsr;
        if (d >= block.dlsr && d - block.dlsr < kMaxPlausibleDelay) {
          s.counters.rtt_ms = static_cast<double>(d - block.dlsr) * 1000.0 / 65536.0;
          s.counters.rtt_valid = true;
        }
        break;
      }
    }
  }
  RtcpSenderReport sr;
  if (parse_rtcp_sender_report(packet, length, &sr)) {
    s.lsr = sr.lsr;
    s.sr_arrival_us = s.clock().monotonic_now_us();
    ++s.counters.sender_reports_received;
  }
  return 0;
}

}  // namespace quillon::media
