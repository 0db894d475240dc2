#include "engines/media/rtp/rtp_send_history.h"

#include "engines/media/rtp/rtp_header.h"

namespace quillon::media {

std::unique_ptr<RtpSendHistory> RtpSendHistory::create(uint64_t packet_limit, uint64_t byte_limit) {
  return std::make_unique<RtpSendHistory>(packet_limit, byte_limit);
}

RtpSendHistory::RtpSendHistory(uint64_t packet_limit, uint64_t byte_limit)
    : packet_limit_(packet_limit), byte_limit_(byte_limit) {}

bool RtpSendHistory::store(const uint8_t* data, size_t length) {
  if (data == nullptr || length == 0 || packet_limit_ == 0 || length > byte_limit_) return false;
  RtpHeader header;
  if (parse_rtp_header(data, length, &header) != 0) return false;
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->sequence == header.sequence) {
      held_bytes_ -= it->bytes.size();
      entries_.erase(it);
      break;
    }
  }
  while (!entries_.empty() && (entries_.size() >= packet_limit_ || held_bytes_ + length > byte_limit_)) {
    held_bytes_ -= entries_.front().bytes.size();
    entries_.pop_front();
  }
  entries_.push_back(Entry{header.sequence, std::vector<uint8_t>(data, data + length)});
  held_bytes_ += length;
  return true;
}

std::vector<std::vector<uint8_t>> RtpSendHistory::lookup(const std::vector<uint16_t>& sequences) const {
  std::vector<std::vector<uint8_t>> out;
  for (uint16_t wanted : sequences) {
    for (const Entry& entry : entries_) {
      if (entry.sequence == wanted) {
        out.push_back(entry.bytes);
        break;
      }
    }
  }
  return out;
}

void RtpSendHistory::clear() {
  entries_.clear();
  held_bytes_ = 0;
}

}  // namespace quillon::media
