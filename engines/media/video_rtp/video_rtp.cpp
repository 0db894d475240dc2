#include "engines/media/video_rtp/video_rtp.h"

namespace quillon::media {

void start_video_rtp(int32_t, uint8_t, uint8_t, uint32_t, VideoFrameSink, void*) {}
void send_video_rtp(int32_t, const uint8_t*, size_t, uint64_t) {}
void receive_video_rtp(int32_t, const uint8_t*, size_t) {}
size_t retransmit_video_rtp(int32_t, uint32_t, const uint16_t*, size_t) { return 0; }
void set_video_sending_for_call(int32_t, bool) {}
void forget_video_rtp(int32_t) {}

}  // namespace quillon::media
