#pragma once

// One G.729 Annex A coder pair (8 kbit/s CS-ACELP, no Annex B). bcg729 keeps
// its state per channel, so instances are independent and need no shared lock.

#include <cstddef>
#include <cstdint>
#include <memory>

struct bcg729EncoderChannelContextStruct_struct;
struct bcg729DecoderChannelContextStruct_struct;

namespace quillon::media {

class G729Instance {
 public:
  // Throws std::bad_alloc when the library cannot create its channels.
  G729Instance();
  ~G729Instance();
  // A fresh coder pair.
  static std::unique_ptr<G729Instance> create();
  G729Instance(const G729Instance&) = delete;
  G729Instance& operator=(const G729Instance&) = delete;

  // Codes count / 80 frames into count / 8 bytes (RFC 3551 bit order);
  // samples past the last whole frame are ignored.
  void encode(const int16_t* samples, size_t count, uint8_t* out);
  // Decodes length / 10 frames into 80 samples each; trailing bytes ignored.
  void decode(const uint8_t* payload, size_t length, int16_t* out);

 private:
  bcg729EncoderChannelContextStruct_struct* encoder_ = nullptr;
  bcg729DecoderChannelContextStruct_struct* decoder_ = nullptr;
};

}  // namespace quillon::media
