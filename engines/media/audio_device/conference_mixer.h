#pragma once

// The local conference's audio mix: each call's last decoded frame, mixed
// into the captured frames of the other calls. Process-wide, under its own
// mutex. Private to this folder.

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace quillon::media {

inline constexpr size_t kMaxFrameSamples = 960;
inline constexpr uint64_t kConferenceFrameAgeNs = 60'000'000;

struct ConferenceSlot {
  std::vector<int16_t> frame;  // kMaxFrameSamples, `count` of them used
  size_t count = 0;
  uint64_t stored_ns = 0;
};

// Replaces the conference (an empty map ends it); false when refused: more
// than 6 calls, exactly 1, or a call listed twice.
bool replace_conference(const int32_t* call_ids, size_t count);
// Takes the call out and dissolves the conference when fewer than two remain.
void leave_conference(int32_t call_id);
size_t conference_size();
// Stores a decoded frame of a conference call (ignored for other calls).
void store_conference_frame(int32_t call_id, const int16_t* samples, size_t count, uint64_t now_ns);
// Mutes and mixes a captured frame in place: silence when muted, plus the
// other conference calls' recent frames resampled to `count`.
void mix_conference_frame(int32_t call_id, bool muted, int16_t* samples, size_t count, uint64_t now_ns);

}  // namespace quillon::media
