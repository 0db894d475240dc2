/*
 * Keeps the chosen playout and capture endpoint ids in two process-wide strings under one mutex,
 * and turns an id into a device by listing the server's endpoints again at every lookup.
 * resolve_audio_endpoint copies the wanted id under the lock and lists after releasing it, so a
 * slow listing does not hold up a store. An endpoint's number is its position in the list just
 * fetched, so it can change when devices come or go.
 */
#include "engines/media/audio_device/audio_endpoint_selection.h"

#include <mutex>
#include <vector>

#include "engines/media/audio_device/windows_audio_device.h"
#include "engines/media/transport/owned_media_log.h"
#include "platform/audio/audio_endpoints.h"

namespace quillon::media {
namespace {

std::mutex& selection_mutex() {
  static std::mutex m;
  return m;
}
std::string& playout_id() {
  static std::string s;
  return s;
}
std::string& capture_id() {
  static std::string s;
  return s;
}

// The platform call's flag asks for capture, hence the negation. Its result is not passed on, so
// callers see just the list.
std::vector<platform::AudioEndpoint> endpoints(bool playout) {
  std::vector<platform::AudioEndpoint> list;
  std::string error;
  platform::list_audio_endpoints(!playout, list, error);
  return list;
}

}  // namespace

void store_audio_endpoints(const std::string& playout, const std::string& capture) {
  std::lock_guard<std::mutex> lock(selection_mutex());
  playout_id() = playout;
  capture_id() = capture;
}

void stored_audio_endpoints(std::string& playout, std::string& capture) {
  std::lock_guard<std::mutex> lock(selection_mutex());
  playout = playout_id();
  capture = capture_id();
}

bool resolve_audio_endpoint(bool playout, bool strict, ResolvedEndpoint& out) {
  std::string wanted;
  {
    std::lock_guard<std::mutex> lock(selection_mutex());
    wanted = playout ? playout_id() : capture_id();
  }
  const std::vector<platform::AudioEndpoint> list = endpoints(playout);
  if (!wanted.empty()) {
    for (size_t i = 0; i < list.size(); ++i) {
      if (list[i].id == wanted) {
        out = {wanted, static_cast<uint32_t>(i)};
        return true;
      }
    }
    // Strict matters when an id is stored; with an empty id the default is taken either way.
    if (strict) return false;
  }
  // The default communications device: the server's default.
  std::string name;
  std::string error;
  out = {};
  // `out` is already reset to an empty device and kWaveMapper, so the server picks when the
  // default has no name.
  if (!platform::default_audio_endpoint(!playout, name, error)) return true;
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].id == name) {
      out = {name, static_cast<uint32_t>(i)};
      return true;
    }
  }
  owned_media_log(2, "owned Windows communications %s endpoint was not found in WinMM", playout ? "playout" : "capture");
  return true;
}

std::string winmm_endpoint_id(uint32_t device_number, bool playout) {
  const std::vector<platform::AudioEndpoint> list = endpoints(playout);
  // kWaveMapper lies past the end of the list and gives an empty id.
  return device_number < list.size() ? list[device_number].id : std::string();
}

// One more than the listed endpoints, so callers that walk the list subtract it again.
int winmm_playout_device_count() { return static_cast<int>(endpoints(true).size()) + 1; }
int winmm_capture_device_count() { return static_cast<int>(endpoints(false).size()) + 1; }

}  // namespace quillon::media
