#pragma once

// Process-wide lookup of a call's media transports by (call id, media kind),
// so the audio session, the video RTP code and the exported media functions
// can send and read security state by call id alone.

#include <cstddef>
#include <cstdint>
#include <string>

namespace quillon::media {

inline constexpr uint8_t kMediaAudio = 0;
inline constexpr uint8_t kMediaVideo = 1;

struct MediaTransportEntry {
  // The transport's state; used to call the slots and to recognise the owner.
  void* context = nullptr;
  int (*send_rtp)(void* context, const uint8_t* bytes, size_t length) = nullptr;
  int (*send_rtcp)(void* context, const uint8_t* bytes, size_t length) = nullptr;
  bool (*verify_sas)(void* context, const std::string& sas, bool verified) = nullptr;
  std::string (*security_json)(void* context) = nullptr;
};

// False (nothing stored) for a negative call id or an empty send RTP slot;
// otherwise replaces whatever was under the key.
bool register_call_transport(int32_t call_id, uint8_t media_kind, const MediaTransportEntry& entry);
// Removes the entry only when it still belongs to `context`.
void unregister_call_transport(int32_t call_id, uint8_t media_kind, const void* context);

// -2 for missing bytes or zero length, -1 without an entry or slot, else the
// transport's result. The slot runs under the registry lock and must not call
// back into the registry.
int send_rtp_for_call(int32_t call_id, uint8_t media_kind, const uint8_t* bytes, size_t length);
int send_rtcp_for_call(int32_t call_id, uint8_t media_kind, const uint8_t* bytes, size_t length);
int send_video_rtp_for_call(int32_t call_id, const uint8_t* bytes, size_t length);
// The audio transport's security summary, "{}" without one.
std::string security_json_for_call(int32_t call_id);
bool verify_zrtp_sas_for_call(int32_t call_id, const std::string& sas, bool verified);

}  // namespace quillon::media
