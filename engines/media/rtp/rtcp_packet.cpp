#include "engines/media/rtp/rtcp_packet.h"

namespace quillon::media {
namespace {

uint32_t read32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

uint16_t read16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

void put32(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 24));
  out.push_back(static_cast<uint8_t>(v >> 16));
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

size_t packet_size(const uint8_t* p) { return (static_cast<size_t>(read16(p + 2)) + 1) * 4; }

// Calls visit(packet, size) for each packet of a valid compound until it returns false.
template <typename Visit>
void walk(const uint8_t* data, size_t length, Visit visit) {
  for (size_t offset = 0; offset < length;) {
    size_t size = packet_size(data + offset);
    if (!visit(data + offset, size)) return;
    offset += size;
  }
}

}  // namespace

bool is_rtcp_compound(const uint8_t* data, size_t length) {
  if (data == nullptr || length < 4 || length % 4 != 0) return false;
  size_t offset = 0;
  while (offset < length) {
    size_t remaining = length - offset;
    if (remaining < 4) return false;
    const uint8_t* p = data + offset;
    if ((p[0] >> 6) != 2) return false;
    if (p[1] < 192 || p[1] > 223) return false;
    size_t size = packet_size(p);
    if (size > remaining) return false;
    if (p[0] & 0x20) {
      size_t length_field = size / 4 - 1;
      uint8_t padding = p[size - 1];
      if (size != remaining || padding == 0 || padding > length_field * 4) return false;
    }
    offset += size;
  }
  return offset == length;
}

bool parse_rtcp_sender_report(const uint8_t* data, size_t length, RtcpSenderReport* out) {
  if (out == nullptr) return false;
  *out = RtcpSenderReport{};
  if (!is_rtcp_compound(data, length)) return false;
  bool found = false;
  walk(data, length, [&](const uint8_t* p, size_t size) {
    if (p[1] != kRtcpSenderReport || size < 28) return true;
    out->sender_ssrc = read32(p + 4);
    out->ntp_seconds = read32(p + 8);
    out->ntp_fraction = read32(p + 12);
    out->rtp_timestamp = read32(p + 16);
    out->packet_count = read32(p + 20);
    out->octet_count = read32(p + 24);
    out->lsr = ((out->ntp_seconds & 0xFFFF) << 16) | (out->ntp_fraction >> 16);
    found = true;
    return false;
  });
  return found;
}

bool find_rtcp_report_block(const uint8_t* data, size_t length, uint32_t ssrc, RemoteReportBlock* out) {
  if (out == nullptr) return false;
  *out = RemoteReportBlock{};
  if (!is_rtcp_compound(data, length)) return false;
  bool found = false;
  walk(data, length, [&](const uint8_t* p, size_t size) {
    size_t first;
    if (p[1] == kRtcpSenderReport) {
      first = 28;
    } else if (p[1] == kRtcpReceiverReport) {
      first = 8;
    } else {
      return true;
    }
    size_t count = p[0] & 0x1F;
    if (count == 0 || first + 24 * count > size) return true;
    for (size_t i = 0; i < count; ++i) {
      const uint8_t* b = p + first + 24 * i;
      if (read32(b) != ssrc) continue;
      uint32_t lost = (static_cast<uint32_t>(b[5]) << 16) | (static_cast<uint32_t>(b[6]) << 8) | b[7];
      if (lost & 0x800000) lost |= 0xFF000000u;
      out->cumulative_lost = static_cast<int32_t>(lost);
      out->jitter = read32(b + 12);
      out->lsr = read32(b + 16);
      out->dlsr = read32(b + 20);
      found = true;
      return false;
    }
    return true;
  });
  return found;
}

bool parse_rtcp_nacks(const uint8_t* data, size_t length, RtcpNackList* out) {
  if (out == nullptr) return false;
  out->sender_ssrc = 0;
  out->media_ssrc = 0;
  out->sequences.clear();
  if (!is_rtcp_compound(data, length)) return false;
  bool found = false;
  walk(data, length, [&](const uint8_t* p, size_t size) {
    if (p[1] != kRtcpTransportFeedback || (p[0] & 0x1F) != 1 || size < 16) return true;
    out->sender_ssrc = read32(p + 4);
    out->media_ssrc = read32(p + 8);
    for (size_t at = 12; at + 4 <= size; at += 4) {
      uint16_t pid = read16(p + at);
      uint16_t blp = read16(p + at + 2);
      out->sequences.push_back(pid);
      for (int i = 0; i < 16; ++i) {
        if (blp & (1u << i)) out->sequences.push_back(static_cast<uint16_t>(pid + i + 1));
      }
    }
    found = true;
    return false;
  });
  return found && !out->sequences.empty();
}

bool rtcp_requests_keyframe(const uint8_t* data, size_t length) {
  if (!is_rtcp_compound(data, length)) return false;
  bool found = false;
  walk(data, length, [&](const uint8_t* p, size_t size) {
    if (p[1] == kRtcpPayloadFeedback) {
      uint8_t format = p[0] & 0x1F;
      if ((format == 1 && size >= 12) || (format == 4 && size >= 20)) {
        found = true;
        return false;
      }
    }
    return true;
  });
  return found;
}

std::vector<uint8_t> build_rtcp_receiver_report(uint32_t sender_ssrc, const RtpReportBlock& block, uint32_t lsr,
                                                uint32_t dlsr) {
  std::vector<uint8_t> out;
  out.reserve(32);
  out.push_back(static_cast<uint8_t>(0x80 | (block.valid ? 1 : 0)));
  out.push_back(kRtcpReceiverReport);
  out.push_back(0);
  out.push_back(block.valid ? 7 : 1);
  put32(out, sender_ssrc);
  if (!block.valid) return out;
  put32(out, block.ssrc);
  int64_t lost = block.lost;
  if (lost < -8388608) lost = -8388608;
  if (lost > 8388607) lost = 8388607;
  uint32_t lost24 = static_cast<uint32_t>(lost) & 0xFFFFFF;
  put32(out, (static_cast<uint32_t>(block.fraction_lost) << 24) | lost24);
  put32(out, block.highest_sequence);
  put32(out, block.jitter);
  put32(out, lsr);
  put32(out, dlsr);
  return out;
}

std::vector<uint8_t> build_rtcp_pli(uint32_t sender_ssrc, uint32_t media_ssrc) {
  std::vector<uint8_t> out = {0x81, kRtcpPayloadFeedback, 0x00, 0x02};
  put32(out, sender_ssrc);
  put32(out, media_ssrc);
  return out;
}

}  // namespace quillon::media
