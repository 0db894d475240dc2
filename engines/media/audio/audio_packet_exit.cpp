#include "engines/media/audio/audio_packet_exit.h"

namespace quillon::media {

// The media registry is not in the tree yet: until it is, no call has a
// transport to send through.
int send_audio_packet_for_call(int32_t, bool, const uint8_t*, size_t) { return -1; }

}  // namespace quillon::media
