#pragma once

// The program's ringtone: a 16-bit PCM stereo WAV at 8000 Hz built into the
// program.

#include <cstddef>
#include <cstdint>
#include <span>

namespace quillon::media {

std::span<const uint8_t> ringtone_sound();

}  // namespace quillon::media
