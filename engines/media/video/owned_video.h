#pragma once

// The video pipeline of the running video call (camera, encoder, decoder and
// the two views). The bodies are empty until the pipeline is built; the
// media session already calls them where a video call needs them. Views are
// opaque window handles.

#include <cstdint>

namespace quillon::media {

using VideoViewHandle = void*;

void owned_video_start(int32_t media_id, uint8_t send_payload_type, uint8_t receive_payload_type,
                       uint32_t local_ssrc);
// A negative id stops whatever runs.
void owned_video_stop(int32_t media_id);
void owned_video_switch_sending(int32_t media_id, bool enabled);
void owned_video_attach_views(int32_t media_id, VideoViewHandle remote_view, VideoViewHandle local_view);
void owned_video_request_key_frame(int32_t media_id);

}  // namespace quillon::media
