#pragma once

// The codec of one audio session: opened for one of the eight negotiated
// codecs, it encodes one PCM frame into one RTP payload and decodes one
// payload into PCM. No lock: its session serialises every call.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engines/media/codecs/codec_info.h"

struct OpusEncoder;
struct OpusDecoder;
struct g722_encode_state_s;
struct g722_decode_state_s;

namespace quillon::media {

// Codes of the codec slot.
inline constexpr int kCodecBadArgument = -400;
inline constexpr int kCodecUnsupported = -401;
inline constexpr int kCodecOpenFailed = -402;
inline constexpr int kCodecEncodeFailed = -403;
inline constexpr int kCodecDecodeFailed = -404;

class OwnedAudioCodec {
 public:
  OwnedAudioCodec();
  // Closes, then frees.
  ~OwnedAudioCodec();
  // An empty, closed slot.
  static std::unique_ptr<OwnedAudioCodec> create();
  OwnedAudioCodec(const OwnedAudioCodec&) = delete;
  OwnedAudioCodec& operator=(const OwnedAudioCodec&) = delete;

  // Closes what was open, then opens `type`. `mode` is the AMR/AMR-WB mode
  // (negative: the highest); `octet_aligned` picks the AMR payload format.
  // 0, -400 (rate or frame 0), -402 (refused parameters or codec failure).
  int open(int32_t type, int32_t pcm_rate, uint64_t frame_samples, int32_t mode,
           bool octet_aligned);
  // One frame of exactly frame_samples() samples into one payload.
  int encode(const int16_t* samples, size_t count, std::vector<uint8_t>& payload);
  // One payload into frame samples; `out` is emptied on failure.
  int decode(const uint8_t* payload, size_t length, std::vector<int16_t>& out);
  // Conceals one frame that never arrived with the decoder's own guess at
  // it: the sound carries on, and the decoder stays in step, so the next
  // payload continues what was played. Only opus conceals itself: for
  // the other codecs -401 and `out` is emptied, and the session repeats the
  // last frame. 0, -400 (not open), -401, -404 (the decoder failed).
  int conceal_lost(std::vector<int16_t>& out);
  void close();

  bool is_open() const { return open_; }
  int32_t type() const { return type_; }
  int32_t pcm_rate() const { return pcm_rate_; }
  uint64_t frame_samples() const { return frame_samples_; }

 private:
  struct MultiCodec;

  int32_t type_ = -1;
  int32_t pcm_rate_ = 0;
  uint64_t frame_samples_ = 0;
  bool open_ = false;
  std::unique_ptr<MultiCodec> multi_;
  OpusEncoder* opus_encoder_ = nullptr;
  OpusDecoder* opus_decoder_ = nullptr;
  g722_encode_state_s* g722_encoder_ = nullptr;
  g722_decode_state_s* g722_decoder_ = nullptr;
};

}  // namespace quillon::media
