#pragma once

// Reorders one stream's audio payloads by extended sequence number and hands
// them out one frame per playout tick, with prefetch, loss marking and
// re-buffering. No lock: its audio session serialises every call.
//
// Adaptive, it deepens on two signs that it is too shallow: three frames in
// a row missing (it re-buffers), and a packet that arrives after its frame
// was played as missing (it was late, not lost: the target goes up by one
// and playout pauses once until that many frames are queued).

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace quillon::media {

inline constexpr int kJitterBadArgument = -420;
inline constexpr int kJitterNotReady = -421;
inline constexpr int kJitterDuplicate = -422;
inline constexpr int kJitterLate = -423;
inline constexpr int kJitterFull = -424;

struct OwnedJitterBufferConfig {
  uint64_t minimum = 3;
  uint64_t capacity = 64;
  uint32_t timestamp_step = 160;
  bool adaptive = false;
  uint64_t target_limit = 8;
  uint64_t miss_limit = 3;
  uint64_t shrink_after = 500;
};

struct OwnedJitterFrame {
  uint16_t sequence = 0;
  uint32_t timestamp = 0;
  bool missing = false;
  std::vector<uint8_t> payload;
};

struct OwnedJitterBufferStats {
  uint64_t stored = 0;
  uint64_t played = 0;
  uint64_t duplicates = 0;
  uint64_t late = 0;
  uint64_t overflow = 0;
  uint64_t resets = 0;
  uint64_t missing = 0;
  uint64_t underruns = 0;
  uint64_t target_increases = 0;
  uint64_t target_decreases = 0;
  uint64_t queued = 0;
  uint64_t target_depth = 0;
  bool playing = false;
};

class OwnedJitterBuffer {
 public:
  // The configuration is normalised: minimum at least 1, capacity at least
  // the minimum, target limit within [minimum, capacity], zero miss limit,
  // shrink count and timestamp step become 1.
  explicit OwnedJitterBuffer(const OwnedJitterBufferConfig& config);
  static std::unique_ptr<OwnedJitterBuffer> create(const OwnedJitterBufferConfig& config);

  int push(uint16_t sequence, uint32_t timestamp, const uint8_t* payload, size_t length);
  // Marks a sequence number of the stream as used by a packet that carries
  // no audio (an RFC 4733 event shares the audio's sequence numbers), so
  // playout steps over it instead of concealing a frame that never existed.
  void skip(uint16_t sequence);
  int pop(OwnedJitterFrame* frame);
  OwnedJitterBufferStats stats() const;
  const OwnedJitterBufferConfig& config() const { return config_; }

 private:
  struct Entry {
    uint32_t timestamp = 0;
    std::vector<uint8_t> payload;
  };

  OwnedJitterBufferConfig config_;
  bool sequence_started_ = false;
  bool playing_ = false;
  uint32_t highest_ = 0;
  uint32_t next_ = 0;
  uint32_t next_timestamp_ = 0;
  uint64_t target_ = 0;
  uint64_t misses_ = 0;
  uint64_t deliveries_ = 0;
  // Raised for a late packet; the next pop re-buffers to the new target.
  bool deepen_ = false;
  // Extended sequence number of a packet; false for one too old to place.
  bool extend(uint16_t sequence, uint32_t& extended);

  std::map<uint32_t, Entry> queue_;
  std::set<uint32_t> skipped_;
  // Recent numbers played as missing, to tell a late packet from a repeat.
  std::set<uint32_t> concealed_;
  OwnedJitterBufferStats counters_;
};

}  // namespace quillon::media
