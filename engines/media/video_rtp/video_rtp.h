#pragma once

// Per-call video RTP state: H.264 packetisation, the send history that
// answers NACKs and the receiver that rebuilds access units. The bodies are
// empty until the video pipeline is built; the media session already calls
// them where a video call needs them.

#include <cstddef>
#include <cstdint>

namespace quillon::media {

// Receives one rebuilt access unit (Annex B) with its RTP timestamp.
using VideoFrameSink = void (*)(void* context, int32_t call_id, const uint8_t* bytes, size_t length,
                                uint32_t rtp_timestamp);

void start_video_rtp(int32_t call_id, uint8_t send_payload_type, uint8_t receive_payload_type, uint32_t local_ssrc,
                     VideoFrameSink sink, void* sink_context);
void send_video_rtp(int32_t call_id, const uint8_t* bytes, size_t length, uint64_t capture_time_us);
void receive_video_rtp(int32_t call_id, const uint8_t* packet, size_t length);
// The number of packets sent again.
size_t retransmit_video_rtp(int32_t call_id, uint32_t media_ssrc, const uint16_t* sequences, size_t count);
void set_video_sending_for_call(int32_t call_id, bool sending);
void forget_video_rtp(int32_t call_id);

}  // namespace quillon::media
