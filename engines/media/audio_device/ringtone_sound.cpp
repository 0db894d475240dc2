#include "engines/media/audio_device/ringtone_sound.h"

// The WAV file beside this source, taken into the object as it is.
asm(".section .rodata\n"
    ".balign 16\n"
    "quillon_ringtone_wav_begin:\n"
    ".incbin \"" QUILLON_RINGTONE_WAV "\"\n"
    "quillon_ringtone_wav_end:\n"
    ".previous\n");

extern "C" const uint8_t quillon_ringtone_wav_begin[];
extern "C" const uint8_t quillon_ringtone_wav_end[];

namespace quillon::media {

std::span<const uint8_t> ringtone_sound() {
  return {quillon_ringtone_wav_begin, static_cast<size_t>(quillon_ringtone_wav_end - quillon_ringtone_wav_begin)};
}

}  // namespace quillon::media
