#include "engines/media/video/owned_video.h"

namespace quillon::media {

void owned_video_start(int32_t, uint8_t, uint8_t, uint32_t) {}
void owned_video_stop(int32_t) {}
void owned_video_switch_sending(int32_t, bool) {}
void owned_video_attach_views(int32_t, VideoViewHandle, VideoViewHandle) {}
void owned_video_request_key_frame(int32_t) {}

}  // namespace quillon::media
