#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace quillon::media {

// Copies of the most recently sent RTP packets of one outgoing stream, kept
// for retransmission on NACK. Not thread-safe: the owner serialises calls.
class RtpSendHistory {
 public:
  static std::unique_ptr<RtpSendHistory> create(uint64_t packet_limit, uint64_t byte_limit);
  RtpSendHistory(uint64_t packet_limit, uint64_t byte_limit);

  // False for an empty, oversized or non-RTP packet, or a disabled history.
  bool store(const uint8_t* data, size_t length);
  // One copy per requested number that is held, in the order requested.
  std::vector<std::vector<uint8_t>> lookup(const std::vector<uint16_t>& sequences) const;
  void clear();

  size_t size() const { return entries_.size(); }
  uint64_t held_bytes() const { return held_bytes_; }

 private:
  struct Entry {
    uint16_t sequence;
    std::vector<uint8_t> bytes;
  };

  uint64_t packet_limit_;
  uint64_t byte_limit_;
  uint64_t held_bytes_ = 0;
  std::deque<Entry> entries_;
};

}  // namespace quillon::media
