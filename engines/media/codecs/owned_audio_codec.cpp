#include "engines/media/codecs/owned_audio_codec.h"

#include <algorithm>

#include <opus.h>
#include <spandsp/telephony.h>
#include <spandsp/g722.h>

#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrnb/interf_enc.h>
#include <opencore-amrwb/dec_if.h>
#include <vo-amrwbenc/enc_if.h>

#include "engines/media/codecs/amr_payload.h"
#include "engines/media/codecs/g711.h"
#include "engines/media/codecs/g729_instance.h"
#include "engines/media/codecs/ilbc_codec.h"

namespace quillon::media {
namespace {

constexpr int kOpusMaxPayload = 1275;
constexpr int kAmrHighestMode = 7;
constexpr int kAmrWbHighestMode = 8;
constexpr size_t kAmrMaxStorage = 64;

}  // namespace

// The coders of the types that need an object of their own (G.729, iLBC,
// AMR, AMR-WB).
struct OwnedAudioCodec::MultiCodec {
  int32_t type = 0;
  uint64_t frame_samples = 0;
  int32_t mode = 0;
  bool wideband = false;
  bool octet_aligned = true;
  std::unique_ptr<G729Instance> g729;
  std::unique_ptr<IlbcCodec> ilbc;
  void* amr_encoder = nullptr;
  void* amr_decoder = nullptr;

  ~MultiCodec() {
    if (wideband) {
      if (amr_encoder != nullptr) E_IF_exit(amr_encoder);
      if (amr_decoder != nullptr) D_IF_exit(amr_decoder);
    } else {
      if (amr_encoder != nullptr) Encoder_Interface_exit(amr_encoder);
      if (amr_decoder != nullptr) Decoder_Interface_exit(amr_decoder);
    }
  }
};

OwnedAudioCodec::OwnedAudioCodec() = default;

OwnedAudioCodec::~OwnedAudioCodec() { close(); }

std::unique_ptr<OwnedAudioCodec> OwnedAudioCodec::create() { return std::make_unique<OwnedAudioCodec>(); }

void OwnedAudioCodec::close() {
  multi_.reset();
  if (opus_encoder_ != nullptr) opus_encoder_destroy(opus_encoder_);
  if (opus_decoder_ != nullptr) opus_decoder_destroy(opus_decoder_);
  if (g722_encoder_ != nullptr) g722_encode_free(g722_encoder_);
  if (g722_decoder_ != nullptr) g722_decode_free(g722_decoder_);
  opus_encoder_ = nullptr;
  opus_decoder_ = nullptr;
  g722_encoder_ = nullptr;
  g722_decoder_ = nullptr;
  open_ = false;
}

int OwnedAudioCodec::open(int32_t type, int32_t pcm_rate, uint64_t frame_samples, int32_t mode,
                          bool octet_aligned) {
  close();
  if (pcm_rate == 0 || frame_samples == 0) return kCodecBadArgument;
  type_ = type;
  pcm_rate_ = pcm_rate;
  frame_samples_ = frame_samples;
  int result = kCodecOpenFailed;
  switch (type) {
    case kCodecPcmu:
    case kCodecPcma:
      result = 0;
      break;
    case kCodecOpus: {
      int error = OPUS_OK;
      opus_encoder_ = opus_encoder_create(pcm_rate, 1, OPUS_APPLICATION_VOIP, &error);
      if (error != OPUS_OK) opus_encoder_ = nullptr;
      opus_decoder_ = opus_decoder_create(pcm_rate, 1, &error);
      if (error != OPUS_OK) opus_decoder_ = nullptr;
      if (opus_encoder_ != nullptr && opus_decoder_ != nullptr &&
          opus_encoder_ctl(opus_encoder_, OPUS_SET_BITRATE(16000)) == OPUS_OK &&
          opus_encoder_ctl(opus_encoder_, OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE)) == OPUS_OK &&
          opus_encoder_ctl(opus_encoder_, OPUS_SET_VBR(1)) == OPUS_OK &&
          // The library's default (9) about doubles the encoder's time for
          // 8 kHz voice at 16 kbit/s and buys it nothing audible.
          opus_encoder_ctl(opus_encoder_, OPUS_SET_COMPLEXITY(5)) == OPUS_OK) {
        result = 0;
      }
      break;
    }
    case kCodecG722:
      if (pcm_rate == 16000 && frame_samples % 2 == 0) {
        g722_encoder_ = g722_encode_init(nullptr, 64000, G722_PACKED);
        g722_decoder_ = g722_decode_init(nullptr, 64000, G722_PACKED);
        if (g722_encoder_ != nullptr && g722_decoder_ != nullptr) result = 0;
      }
      break;
    case kCodecG729:
      if (pcm_rate == 8000 && frame_samples % 80 == 0 && frame_samples <= 480) {
        multi_ = std::make_unique<MultiCodec>();
        multi_->g729 = G729Instance::create();
        result = 0;
      }
      break;
    case kCodecIlbc:
      if (pcm_rate == 8000 && (frame_samples == 160 || frame_samples == 240)) {
        multi_ = std::make_unique<MultiCodec>();
        multi_->ilbc = create_ilbc_codec(frame_samples == 160 ? 20 : 30);
        if (multi_->ilbc != nullptr) result = 0;
      }
      break;
    case kCodecAmr:
    case kCodecAmrWb: {
      const bool wideband = type == kCodecAmrWb;
      const int highest = wideband ? kAmrWbHighestMode : kAmrHighestMode;
      const int32_t wanted = mode < 0 ? highest : mode;
      if (pcm_rate == (wideband ? 16000 : 8000) && frame_samples == (wideband ? 320u : 160u) &&
          wanted <= highest) {
        multi_ = std::make_unique<MultiCodec>();
        multi_->wideband = wideband;
        multi_->mode = wanted;
        multi_->octet_aligned = octet_aligned;
        // DTX off: every frame is speech.
        multi_->amr_encoder = wideband ? E_IF_init() : Encoder_Interface_init(0);
        multi_->amr_decoder = wideband ? D_IF_init() : Decoder_Interface_init();
        if (multi_->amr_encoder != nullptr && multi_->amr_decoder != nullptr) result = 0;
      }
      break;
    }
    default:
      break;
  }
  if (multi_ != nullptr) {
    multi_->type = type;
    multi_->frame_samples = frame_samples;
  }
  if (result != 0) {
    close();
    return result;
  }
  open_ = true;
  return 0;
}

int OwnedAudioCodec::encode(const int16_t* samples, size_t count, std::vector<uint8_t>& payload) {
  if (!open_ || samples == nullptr || count != frame_samples_) return kCodecBadArgument;
  payload.clear();
  switch (type_) {
    case kCodecPcmu:
      payload.resize(count);
      for (size_t i = 0; i < count; ++i) payload[i] = linear_to_ulaw(samples[i]);
      return 0;
    case kCodecPcma:
      payload.resize(count);
      for (size_t i = 0; i < count; ++i) payload[i] = linear_to_alaw(samples[i]);
      return 0;
    case kCodecG722: {
      payload.resize((count + 1) / 2);
      const int written = g722_encode(g722_encoder_, payload.data(), samples, static_cast<int>(count));
      if (written != static_cast<int>(payload.size())) {
        payload.clear();
        return kCodecEncodeFailed;
      }
      return 0;
    }
    case kCodecOpus: {
      payload.resize(kOpusMaxPayload);
      const opus_int32 written = opus_encode(opus_encoder_, samples, static_cast<int>(count),
                                             payload.data(), kOpusMaxPayload);
      if (written < 0) {
        payload.clear();
        return kCodecEncodeFailed;
      }
      payload.resize(static_cast<size_t>(written));
      return 0;
    }
    case kCodecG729:
      payload.resize(count / 8);
      multi_->g729->encode(samples, count, payload.data());
      return 0;
    case kCodecIlbc: {
      payload.resize(50);
      const int written = multi_->ilbc->encode(samples, payload.data());
      if (written != (count == 160 ? 38 : 50)) {
        payload.clear();
        return kCodecEncodeFailed;
      }
      payload.resize(static_cast<size_t>(written));
      return 0;
    }
    case kCodecAmr:
    case kCodecAmrWb: {
      uint8_t frame[kAmrMaxStorage * 2] = {};
      int written = 0;
      if (multi_->wideband) {
        written = E_IF_encode(multi_->amr_encoder, multi_->mode, samples, frame, 0);
      } else {
        // The AMR-NB encoder clears the low bits of its input in place,
        // through the const pointer: the caller's frame (which other calls
        // of a conference may share) must not change.
        int16_t speech[160];
        std::copy(samples, samples + count, speech);
        written = Encoder_Interface_Encode(multi_->amr_encoder, static_cast<Mode>(multi_->mode), speech,
                                           frame, 0);
      }
      if (written < 2 || written > static_cast<int>(kAmrMaxStorage) ||
          !amr_storage_to_payload(multi_->wideband, multi_->octet_aligned, frame,
                                  static_cast<size_t>(written), payload)) {
        payload.clear();
        return kCodecEncodeFailed;
      }
      return 0;
    }
    default:
      return kCodecUnsupported;
  }
}

int OwnedAudioCodec::conceal_lost(std::vector<int16_t>& out) {
  out.clear();
  if (!open_) return kCodecBadArgument;
  if (type_ != kCodecOpus) return kCodecUnsupported;
  out.resize(frame_samples_);
  // A null packet runs the library's loss concealment.
  const int decoded = opus_decode(opus_decoder_, nullptr, 0, out.data(), static_cast<int>(frame_samples_), 0);
  if (decoded != static_cast<int>(frame_samples_)) {
    out.clear();
    return kCodecDecodeFailed;
  }
  return 0;
}

int OwnedAudioCodec::decode(const uint8_t* payload, size_t length, std::vector<int16_t>& out) {
  if (!open_ || payload == nullptr || length == 0) return kCodecBadArgument;
  out.clear();
  switch (type_) {
    case kCodecPcmu:
      out.resize(length);
      for (size_t i = 0; i < length; ++i) out[i] = ulaw_to_linear(payload[i]);
      return 0;
    case kCodecPcma:
      out.resize(length);
      for (size_t i = 0; i < length; ++i) out[i] = alaw_to_linear(payload[i]);
      return 0;
    case kCodecG722: {
      out.resize(2 * length);
      const int decoded = g722_decode(g722_decoder_, out.data(), payload, static_cast<int>(length));
      if (decoded != static_cast<int>(frame_samples_)) {
        out.clear();
        return kCodecDecodeFailed;
      }
      return 0;
    }
    case kCodecOpus: {
      out.resize(frame_samples_);
      const int decoded = opus_decode(opus_decoder_, payload, static_cast<opus_int32>(length),
                                      out.data(), static_cast<int>(frame_samples_), 0);
      if (decoded != static_cast<int>(frame_samples_)) {
        out.clear();
        return kCodecDecodeFailed;
      }
      return 0;
    }
    case kCodecG729:
      if (length != frame_samples_ / 8) return kCodecDecodeFailed;
      out.resize(frame_samples_);
      multi_->g729->decode(payload, length, out.data());
      return 0;
    case kCodecIlbc: {
      if (length != (frame_samples_ == 160 ? 38u : 50u)) return kCodecDecodeFailed;
      uint8_t copy[50] = {};
      for (size_t i = 0; i < length; ++i) copy[i] = payload[i];
      out.resize(frame_samples_);
      if (multi_->ilbc->decode(copy, length, out.data()) != static_cast<int>(frame_samples_)) {
        out.clear();
        return kCodecDecodeFailed;
      }
      return 0;
    }
    case kCodecAmr:
    case kCodecAmrWb: {
      std::vector<uint8_t> frame;
      bool good = false;
      if (!amr_payload_to_storage(multi_->wideband, multi_->octet_aligned, payload, length, frame,
                                  good)) {
        return kCodecDecodeFailed;
      }
      // The decoders may read a whole frame of their largest mode.
      frame.resize(kAmrMaxStorage, 0);
      out.assign(frame_samples_, 0);
      if (multi_->wideband) {
        D_IF_decode(multi_->amr_decoder, frame.data(), out.data(), good ? 0 : 1);
      } else {
        Decoder_Interface_Decode(multi_->amr_decoder, frame.data(), out.data(), good ? 0 : 1);
      }
      return 0;
    }
    default:
      return kCodecUnsupported;
  }
}

}  // namespace quillon::media
