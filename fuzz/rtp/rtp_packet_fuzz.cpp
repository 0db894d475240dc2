// RTP packets as received: the header reader and the reception statistics
// they feed, then the receiver report written from those statistics. The
// input is a run of packets, each after a two-byte length.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "engines/media/rtp/rtcp_packet.h"
#include "engines/media/rtp/rtp_header.h"
#include "engines/media/rtp/rtp_receive_stats.h"

using namespace quillon::media;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto stats = OwnedRtpStats::create();
  uint64_t arrival_us = 1000000;
  for (size_t at = 0; at + 2 <= size;) {
    const size_t length = std::min<size_t>((size_t{data[at]} << 8) | data[at + 1], size - at - 2);
    const uint8_t* packet = data + at + 2;
    at += 2 + length;
    RtpHeader header;
    const int result = parse_rtp_header(packet, length, &header);
    if (result != 0) {
      if (result != kRtpMalformed || header.payload != nullptr || header.header_length != 0) abort();
      continue;
    }
    // Header, payload and padding fill the packet exactly.
    if (header.header_length < 12 || header.payload != packet + header.header_length ||
        header.header_length + header.payload_length > length) {
      abort();
    }
    const size_t padding = length - header.header_length - header.payload_length;
    if ((padding != 0) != ((packet[0] & 0x20) != 0) || (padding != 0 && packet[length - 1] != padding)) abort();
    arrival_us += 20000 + (header.timestamp & 0xFFF);
    stats->on_rtp_packet(header, arrival_us, 8000);
  }
  const RtpReportBlock block = stats->report_block();
  const std::vector<uint8_t> report = build_rtcp_receiver_report(0x11223344u, block, 0x55667788u, 0x99AABBCCu);
  if (!is_rtcp_compound(report.data(), report.size())) abort();
  RemoteReportBlock read;
  const bool found = find_rtcp_report_block(report.data(), report.size(), block.ssrc, &read);
  if (found != block.valid) abort();
  if (found && (read.jitter != block.jitter || read.lsr != 0x55667788u || read.dlsr != 0x99AABBCCu)) abort();
  return 0;
}
