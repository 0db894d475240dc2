/*
 * Turns packets that arrive in any order into a steady run of frames. push widens each 16-bit
 * sequence number and files the payload in a sorted queue, while pop waits for a prefetch of
 * target_ packets, then moves next_ forward by one number per frame, marking holes as missing. The
 * two sides meet in target_, deepen_ and concealed_: a late push can raise the depth, and the
 * following pop acts on it.
 */
#include "engines/media/audio/owned_jitter_buffer.h"

#include <algorithm>

namespace quillon::media {

OwnedJitterBuffer::OwnedJitterBuffer(const OwnedJitterBufferConfig& config) : config_(config) {
  if (config_.minimum == 0) config_.minimum = 1;
  if (config_.capacity < config_.minimum) config_.capacity = config_.minimum;
  // This clamp relies on the two lines before it: with minimum and capacity both 0 and a limit of
  // 50, they become 1 and 1, and the limit ends at 1.
  config_.target_limit = std::min(std::max(config_.target_limit, config_.minimum), config_.capacity);
  if (config_.miss_limit == 0) config_.miss_limit = 1;
  if (config_.shrink_after == 0) config_.shrink_after = 1;
  if (config_.timestamp_step == 0) config_.timestamp_step = 1;
  target_ = config_.minimum;
}

std::unique_ptr<OwnedJitterBuffer> OwnedJitterBuffer::create(const OwnedJitterBufferConfig& config) {
  return std::make_unique<OwnedJitterBuffer>(config);
}

bool OwnedJitterBuffer::extend(uint16_t sequence, uint32_t& extended) {
  extended = sequence;
  if (!sequence_started_) {
    sequence_started_ = true;
    highest_ = extended;
    return true;
  }
  // The wrapped 16-bit difference read as signed picks the nearest number in either direction.
  // With highest_ at 65534, sequence 0 gives +2 and becomes 65536; 65535 then gives -1 and becomes
  // 65535.
  const int16_t delta = static_cast<int16_t>(static_cast<uint16_t>(sequence - (highest_ & 0xFFFF)));
  const int64_t value = static_cast<int64_t>(highest_) + delta;
  // A negative value comes from a packet older than a stream that began near 0, such as 65535
  // after a first packet of 0.
  if (value < 0 || value > UINT32_MAX) return false;
  extended = static_cast<uint32_t>(value);
  if (extended > highest_) highest_ = extended;
  return true;
}

void OwnedJitterBuffer::skip(uint16_t sequence) {
  uint32_t extended = 0;
  if (!extend(sequence, extended)) return;
  // During playout only marks inside the window [next_, next_ + capacity) are kept, since an
  // earlier number has already been passed.
  if (playing_ && (extended < next_ || static_cast<uint64_t>(extended) >= static_cast<uint64_t>(next_) + config_.capacity)) {
    return;
  }
  if (skipped_.size() < config_.capacity) skipped_.insert(extended);
}

int OwnedJitterBuffer::push(uint16_t sequence, uint32_t timestamp, const uint8_t* payload,
                            size_t length) {
  if (payload == nullptr || length == 0) return kJitterBadArgument;
  uint32_t extended = 0;
  if (!extend(sequence, extended)) {
    ++counters_.late;
    return kJitterLate;
  }
  if (playing_) {
    if (extended < next_) {
      ++counters_.late;
      // Its frame was concealed: the buffer was a frame too shallow for
      // this delay. Once per re-buffer, however many come late together.
      if (concealed_.erase(extended) != 0 && config_.adaptive && !deepen_ && target_ < config_.target_limit) {
        ++target_;
        ++counters_.target_increases;
        deliveries_ = 0;
        deepen_ = true;
      }
      return kJitterLate;
    }
    // The sum is taken in 64 bits so that it cannot wrap near the top of the 32-bit range. With
    // next_ at 101 and capacity 64, 164 is stored and 165 restarts.
    if (static_cast<uint64_t>(extended) >= static_cast<uint64_t>(next_) + config_.capacity) {
      // A jump far ahead: start over from this packet.
      queue_.clear();
      skipped_.clear();
      concealed_.clear();
      deepen_ = false;
      playing_ = false;
      highest_ = extended;
      next_ = extended;
      next_timestamp_ = timestamp;
      ++counters_.resets;
    }
  }
  // Tested before the capacity, so a repeat reaching a full queue is reported as a duplicate, not
  // as overflow.
  if (queue_.count(extended) != 0) {
    ++counters_.duplicates;
    return kJitterDuplicate;
  }
  if (queue_.size() >= config_.capacity) {
    ++counters_.overflow;
    return kJitterFull;
  }
  queue_.emplace(extended, Entry{timestamp, std::vector<uint8_t>(payload, payload + length)});
  ++counters_.stored;
  return 0;
}

int OwnedJitterBuffer::pop(OwnedJitterFrame* frame) {
  if (frame == nullptr) return kJitterBadArgument;
  *frame = OwnedJitterFrame{};
  if (playing_ && deepen_) {
    deepen_ = false;
    // If enough packets are already queued, the raised target costs no pause.
    if (queue_.size() < target_) {
      playing_ = false;
      ++counters_.underruns;
      return kJitterNotReady;
    }
  }
  if (!playing_) {
    if (queue_.size() < target_) return kJitterNotReady;
    playing_ = true;
    // Playout begins at the lowest queued number, so a gap before it is jumped over rather than
    // concealed.
    next_ = queue_.begin()->first;
    next_timestamp_ = queue_.begin()->second.timestamp;
  }
  // Numbers taken by packets without audio are not frames of the stream.
  while (queue_.count(next_) == 0 && skipped_.erase(next_) != 0) ++next_;
  skipped_.erase(skipped_.begin(), skipped_.lower_bound(next_));
  frame->sequence = static_cast<uint16_t>(next_ & 0xFFFF);
  frame->timestamp = next_timestamp_;
  auto it = queue_.find(next_);
  if (it != queue_.end()) {
    frame->timestamp = it->second.timestamp;
    frame->payload = std::move(it->second.payload);
    // Predicts the timestamp a missing frame would carry: after 1920 with a step of 160, that is
    // 2080.
    next_timestamp_ = it->second.timestamp + config_.timestamp_step;
    queue_.erase(it);
    ++counters_.played;
    misses_ = 0;
    if (config_.adaptive && target_ > config_.minimum) {
      if (++deliveries_ >= config_.shrink_after) {
        // A lower target drops no queued frame; it counts the next time the buffer fills.
        --target_;
        deliveries_ = 0;
        ++counters_.target_decreases;
      }
    }
  } else {
    // misses_ is compared before it grows, so a limit of 3 conceals three frames and the fourth
    // pop in a row without a packet stops playout.
    if (config_.adaptive && misses_ >= config_.miss_limit) {
      playing_ = false;
      deliveries_ = 0;
      if (target_ < config_.target_limit) {
        ++target_;
        ++counters_.target_increases;
      }
      ++counters_.underruns;
      return kJitterNotReady;
    }
    frame->missing = true;
    concealed_.insert(next_);
    // A packet later than the whole buffer is not worth waiting for.
    while (!concealed_.empty() && static_cast<uint64_t>(*concealed_.begin()) + config_.capacity <= next_) {
      concealed_.erase(concealed_.begin());
    }
    ++misses_;
    deliveries_ = 0;
    ++counters_.missing;
    next_timestamp_ += config_.timestamp_step;
  }
  ++next_;
  return 0;
}

OwnedJitterBufferStats OwnedJitterBuffer::stats() const {
  OwnedJitterBufferStats out = counters_;
  out.queued = queue_.size();
  out.target_depth = target_;
  out.playing = playing_;
  return out;
}

}  // namespace quillon::media
