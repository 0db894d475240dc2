#include "engines/media/codecs/g729_instance.h"

#include <new>

// bcg729's headers carry no C++ linkage guard.
extern "C" {
#include <bcg729/decoder.h>
#include <bcg729/encoder.h>
}

namespace quillon::media {
namespace {
constexpr size_t kFrameSamples = 80;
constexpr size_t kFrameBytes = 10;
}  // namespace

G729Instance::G729Instance() {
  encoder_ = initBcg729EncoderChannel(0);
  decoder_ = initBcg729DecoderChannel();
  if (encoder_ == nullptr || decoder_ == nullptr) {
    if (encoder_ != nullptr) closeBcg729EncoderChannel(encoder_);
    if (decoder_ != nullptr) closeBcg729DecoderChannel(decoder_);
    throw std::bad_alloc();
  }
}

std::unique_ptr<G729Instance> G729Instance::create() { return std::make_unique<G729Instance>(); }

G729Instance::~G729Instance() {
  closeBcg729EncoderChannel(encoder_);
  closeBcg729DecoderChannel(decoder_);
}

void G729Instance::encode(const int16_t* samples, size_t count, uint8_t* out) {
  for (size_t frame = 0; frame < count / kFrameSamples; ++frame) {
    uint8_t length = 0;
    bcg729Encoder(encoder_, samples + frame * kFrameSamples, out + frame * kFrameBytes, &length);
  }
}

void G729Instance::decode(const uint8_t* payload, size_t length, int16_t* out) {
  for (size_t frame = 0; frame < length / kFrameBytes; ++frame) {
    bcg729Decoder(decoder_, payload + frame * kFrameBytes, kFrameBytes, 0, 0, 0,
                  out + frame * kFrameSamples);
  }
}

}  // namespace quillon::media
