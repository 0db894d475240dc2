// RTCP compounds as received (SR, RR, generic NACK, PLI/FIR): every reader
// over the same bytes, and the compound with our PLI appended.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engines/media/rtp/rtcp_packet.h"

using namespace quillon::media;

namespace {

struct Reading {
  bool compound = false;
  bool has_sr = false;
  RtcpSenderReport sr;
  bool has_block = false;
  RemoteReportBlock block;
  bool has_nacks = false;
  RtcpNackList nacks;
  bool keyframe = false;
};

Reading read_all(const uint8_t* data, size_t size, uint32_t ssrc) {
  Reading r;
  r.compound = is_rtcp_compound(data, size);
  r.has_sr = parse_rtcp_sender_report(data, size, &r.sr);
  r.has_block = find_rtcp_report_block(data, size, ssrc, &r.block);
  r.has_nacks = parse_rtcp_nacks(data, size, &r.nacks);
  r.keyframe = rtcp_requests_keyframe(data, size);
  // Every reader refuses what is not a compound.
  if (!r.compound && (r.has_sr || r.has_block || r.has_nacks || r.keyframe)) abort();
  if (r.has_nacks && r.nacks.sequences.empty()) abort();
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The SSRC looked for is the first report block's, when there is one.
  uint32_t ssrc = 0;
  if (size >= 12) ssrc = (uint32_t{data[8]} << 24) | (uint32_t{data[9]} << 16) | (uint32_t{data[10]} << 8) | data[11];
  const Reading r = read_all(data, size, ssrc);
  if (!r.compound) return 0;

  // Padding is only allowed in the last packet; otherwise a PLI may follow.
  size_t last = 0;
  for (size_t at = 0; at < size; at += ((size_t{data[at + 2]} << 8 | data[at + 3]) + 1) * 4) last = at;
  if (data[last] & 0x20) return 0;
  std::vector<uint8_t> longer(data, data + size);
  const std::vector<uint8_t> pli = build_rtcp_pli(1, 2);
  longer.insert(longer.end(), pli.begin(), pli.end());
  const Reading with_pli = read_all(longer.data(), longer.size(), ssrc);
  if (!with_pli.compound || !with_pli.keyframe || with_pli.has_sr != r.has_sr || with_pli.has_nacks != r.has_nacks ||
      with_pli.has_block != r.has_block) {
    abort();
  }
  if (r.has_sr && (with_pli.sr.sender_ssrc != r.sr.sender_ssrc || with_pli.sr.lsr != r.sr.lsr)) abort();
  if (r.has_nacks && with_pli.nacks.sequences != r.nacks.sequences) abort();
  if (r.has_block && (with_pli.block.jitter != r.block.jitter || with_pli.block.cumulative_lost != r.block.cumulative_lost))
    abort();
  return 0;
}
