#pragma once

// The call's media transport as the audio session's default packet exit.

#include <cstddef>
#include <cstdint>

namespace quillon::media {

// 0 when the call's audio transport took the packet, else its negative result
// (-1 when no transport is registered for the call).
int send_audio_packet_for_call(int32_t call_id, bool rtcp, const uint8_t* data, size_t length);

}  // namespace quillon::media
