#include "engines/media/transport/media_registry.h"

#include <map>
#include <mutex>
#include <utility>

namespace quillon::media {
namespace {

using Key = std::pair<int32_t, uint8_t>;

struct Registry {
  std::mutex mutex;
  std::map<Key, MediaTransportEntry> entries;
};

Registry& registry() {
  static Registry instance;
  return instance;
}

int send_through(int32_t call_id, uint8_t media_kind, const uint8_t* bytes, size_t length, bool rtcp) {
  if (bytes == nullptr || length == 0) return -2;
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.entries.find(Key{call_id, media_kind});
  if (it == r.entries.end()) return -1;
  auto slot = rtcp ? it->second.send_rtcp : it->second.send_rtp;
  if (slot == nullptr) return -1;
  return slot(it->second.context, bytes, length);
}

}  // namespace

bool register_call_transport(int32_t call_id, uint8_t media_kind, const MediaTransportEntry& entry) {
  if (call_id < 0 || entry.send_rtp == nullptr) return false;
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.entries[Key{call_id, media_kind}] = entry;
  return true;
}

void unregister_call_transport(int32_t call_id, uint8_t media_kind, const void* context) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.entries.find(Key{call_id, media_kind});
  if (it != r.entries.end() && it->second.context == context) r.entries.erase(it);
}

int send_rtp_for_call(int32_t call_id, uint8_t media_kind, const uint8_t* bytes, size_t length) {
  return send_through(call_id, media_kind, bytes, length, false);
}

int send_rtcp_for_call(int32_t call_id, uint8_t media_kind, const uint8_t* bytes, size_t length) {
  return send_through(call_id, media_kind, bytes, length, true);
}

int send_video_rtp_for_call(int32_t call_id, const uint8_t* bytes, size_t length) {
  return send_rtp_for_call(call_id, kMediaVideo, bytes, length);
}

std::string security_json_for_call(int32_t call_id) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.entries.find(Key{call_id, kMediaAudio});
  if (it == r.entries.end() || it->second.security_json == nullptr) return "{}";
  return it->second.security_json(it->second.context);
}

bool verify_zrtp_sas_for_call(int32_t call_id, const std::string& sas, bool verified) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.entries.find(Key{call_id, kMediaAudio});
  if (it == r.entries.end() || it->second.verify_sas == nullptr) return false;
  return it->second.verify_sas(it->second.context, sas, verified);
}

}  // namespace quillon::media
