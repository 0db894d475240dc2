#include "engines/media/audio/audio_packet_exit.h"

#include "engines/media/transport/media_registry.h"

namespace quillon::media {

int send_audio_packet_for_call(int32_t call_id, bool rtcp, const uint8_t* data, size_t length) {
  return rtcp ? send_rtcp_for_call(call_id, kMediaAudio, data, length)
              : send_rtp_for_call(call_id, kMediaAudio, data, length);
}

}  // namespace quillon::media
