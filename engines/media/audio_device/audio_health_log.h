#pragma once

// The audio health log: one line per call about every 5 s, in
// "windows-audio-health.log" under the program's local data folder. Private
// to this folder.

#include <cstdint>

#include "engines/media/audio/owned_audio_session.h"
#include "engines/media/transport/owned_udp_transport.h"

namespace quillon::media {

inline constexpr uint64_t kHealthLogLimit = 1048576;

struct AudioHealthLine {
  int32_t call_id = -1;
  OwnedAudioStats session;
  OwnedUdpTransportStats transport;
  uint64_t capture_samples = 0;
  float capture_db = -100.0f;
  float playout_db = -100.0f;
};

// Writes nothing when the folder cannot be found or made or the file opened.
void write_audio_health_line(const AudioHealthLine& line);

}  // namespace quillon::media
