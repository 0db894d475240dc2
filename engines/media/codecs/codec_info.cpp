#include "engines/media/codecs/codec_info.h"

namespace quillon::media {

uint32_t codec_rtp_clock_rate(int32_t type) {
  switch (type) {
    case kCodecOpus: return 48000;
    case kCodecAmrWb: return 16000;
    default: return 8000;
  }
}

uint32_t codec_pcm_rate(int32_t type) {
  switch (type) {
    case kCodecG722:
    case kCodecAmrWb: return 16000;
    default: return 8000;
  }
}

const char* codec_name(int32_t type) {
  switch (type) {
    case kCodecPcmu: return "PCMU";
    case kCodecPcma: return "PCMA";
    case kCodecOpus: return "opus";
    case kCodecG722: return "G722";
    case kCodecG729: return "G729";
    case kCodecIlbc: return "iLBC";
    case kCodecAmr: return "AMR";
    case kCodecAmrWb: return "AMR-WB";
    default: return "unknown";
  }
}

uint64_t codec_frame_bytes(int32_t type, uint64_t samples) {
  switch (type) {
    case kCodecPcmu:
    case kCodecPcma: return samples;
    case kCodecG722: return samples / 2;
    case kCodecG729: return samples / 8;
    case kCodecIlbc: return samples == 160 ? 38 : 50;
    default: return 0;
  }
}

}  // namespace quillon::media
