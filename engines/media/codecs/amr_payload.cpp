#include "engines/media/codecs/amr_payload.h"

namespace quillon::media {
namespace {

constexpr int kAmrBits[16] = {95, 103, 118, 134, 148, 159, 204, 244, 39, -1, -1, -1, -1, -1, -1, 0};
constexpr int kAmrWbBits[16] = {132, 177, 253, 285, 317, 365, 397, 461,
                                477, 40,  -1,  -1,  -1,  -1,  0,   0};

size_t bytes_for(int bits) { return (static_cast<size_t>(bits) + 7) / 8; }

int read_bit(const uint8_t* data, size_t index) {
  return (data[index / 8] >> (7 - index % 8)) & 1;
}

void write_bit(uint8_t* data, size_t index, int bit) {
  if (bit) data[index / 8] = static_cast<uint8_t>(data[index / 8] | (0x80 >> (index % 8)));
}

}  // namespace

int amr_frame_bits(bool wideband, int ft) {
  if (ft < 0 || ft > 15) return -1;
  return wideband ? kAmrWbBits[ft] : kAmrBits[ft];
}

bool amr_storage_to_payload(bool wideband, bool octet_aligned, const uint8_t* frame,
                            size_t length, std::vector<uint8_t>& payload) {
  payload.clear();
  if (frame == nullptr || length < 2 || length > 64) return false;
  const int ft = (frame[0] >> 3) & 15;
  const int q = (frame[0] >> 2) & 1;
  const int bits = amr_frame_bits(wideband, ft);
  if (bits < 1 || length != bytes_for(bits) + 1) return false;
  if (octet_aligned) {
    payload.reserve(length + 1);
    payload.push_back(0xF0);
    payload.insert(payload.end(), frame, frame + length);
    return true;
  }
  payload.assign(bytes_for(bits + 10), 0);
  // CMR 1111, F 0, FT, Q: the first ten bits.
  payload[0] = static_cast<uint8_t>(0xF0 | (ft >> 1));
  payload[1] = static_cast<uint8_t>(((ft & 1) << 7) | (q << 6));
  for (int i = 0; i < bits; ++i) write_bit(payload.data(), 10 + i, read_bit(frame + 1, i));
  return true;
}

bool amr_payload_to_storage(bool wideband, bool octet_aligned, const uint8_t* payload,
                            size_t length, std::vector<uint8_t>& frame, bool& good) {
  frame.clear();
  good = false;
  if (payload == nullptr || length < 2) return false;
  int ft = 0;
  int q = 0;
  int bits = 0;
  if (octet_aligned) {
    if ((payload[0] & 0x0F) != 0) return false;
    const uint8_t toc = payload[1];
    if ((toc & 0x80) != 0 || (toc & 0x03) != 0) return false;
    ft = (toc >> 3) & 15;
    q = (toc >> 2) & 1;
    bits = amr_frame_bits(wideband, ft);
    if (bits < 0 || length != bytes_for(bits) + 2) return false;
    frame.assign(payload + 1, payload + length);
  } else {
    if (read_bit(payload, 4) != 0) return false;
    ft = (payload[0] & 0x07) << 1 | read_bit(payload, 8);
    q = read_bit(payload, 9);
    bits = amr_frame_bits(wideband, ft);
    if (bits < 0 || length != bytes_for(bits + 10)) return false;
    frame.assign(bytes_for(bits) + 1, 0);
    frame[0] = static_cast<uint8_t>(ft << 3 | q << 2);
    for (int i = 0; i < bits; ++i) write_bit(frame.data() + 1, i, read_bit(payload, 10 + i));
  }
  good = q != 0;
  return true;
}

}  // namespace quillon::media
