#pragma once

// Per-codec constants shared by the codec slot, the audio session and the
// media session interface. Codec ids are the ones SDP negotiation uses.

#include <cstdint>

namespace quillon::media {

enum AudioCodecType : int32_t {
  kCodecPcmu = 0,
  kCodecPcma = 1,
  kCodecOpus = 2,
  kCodecG722 = 3,
  kCodecG729 = 4,
  kCodecIlbc = 5,
  kCodecAmr = 6,
  kCodecAmrWb = 7,
};

// RTP clock of the payload format (8000 for unknown types).
uint32_t codec_rtp_clock_rate(int32_t type);
// PCM sample rate the codec is run at in a call (8000 for unknown types).
uint32_t codec_pcm_rate(int32_t type);
// "PCMU", "PCMA", "opus", "G722", "G729", "iLBC", "AMR", "AMR-WB" or "unknown".
const char* codec_name(int32_t type);
// Fixed payload size for a frame of `samples` PCM samples; 0 for the codecs
// whose payload size varies (opus, AMR, AMR-WB) and for unknown types.
uint64_t codec_frame_bytes(int32_t type, uint64_t samples);

}  // namespace quillon::media
