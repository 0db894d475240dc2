/*
 * Builds the set of callables through which the host reaches audio, video, toasts, storage and
 * updates when no window supplies them. Some entries forward to platform or storage functions,
 * while others do nothing or report failure. The factories in the set hand out a ring player,
 * which converts call records for the media layer's ringing rule, and a video window that only
 * records state. Separate helpers match saved audio devices against an endpoint list and locate
 * the images folder next to the running program.
 */
#include "host/host_services.h"

#include <algorithm>
#include <filesystem>
#include <limits>

#include "platform/audio/audio_endpoints.h"
#include "host/dbus_notifications.h"
#include "host/device_services.h"
#include "host/network_watch.h"
#include "host/permission_setup.h"
#include "host/toast_identity.h"
#include "host/update_install.h"
#include "platform/known_folders.h"
#include "storage/member_tokens.h"

namespace quillon::host {

namespace {

// The calls list's numbers are 64-bit; one out of range must not wrap into
// a ringing state or code.
int clamped(int64_t v) {
  // A plain cast would typically turn 4294967301 into 5, a plausible state; here it becomes
  // 2147483647.
  return static_cast<int>(std::clamp<int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}  // namespace

RingtonePlayer::RingtonePlayer(int kind, media::IncomingRingtone::Player player)
    : ringtone_(std::move(player), kind == 1) {}

void RingtonePlayer::set_output_device(const std::string& endpoint_id) {
  // Kept here as well so that output_device() can report the last choice.
  output_device_ = endpoint_id;
  ringtone_.set_output_device(endpoint_id);
}

void RingtonePlayer::stop() { ringtone_.stop(); }

void RingtonePlayer::silence_call(const std::string& call_id) { ringtone_.silence_call(call_id); }

void RingtonePlayer::update_calls(const std::vector<std::string>& call_ids, bool sounding_allowed) {
  ringtone_.update_calls(call_ids, sounding_allowed);
}

void RingtonePlayer::update_ringback(const std::vector<CallAlertRecord>& records) {
  std::vector<media::RingtoneCall> calls;
  calls.reserve(records.size());
  for (const auto& r : records) {
    // Order follows the fields of media::RingtoneCall, so a change there must be matched here.
    calls.push_back({r.call_id, clamped(r.state), clamped(r.status_code), r.incoming, r.media_flowing});
  }
  ringtone_.update_from_calls(calls);
}

bool HeadlessVideoWindow::open(qv_engine*, const std::string& id, int32_t media, const std::string& window_title) {
  if (id.empty() || media < 0) {
    // A rejected request also drops the call shown before, so no stale state survives a failed
    // open.
    close();
    return false;
  }
  call_id = id;
  media_id = media;
  title = window_title;
  return true;
}

void HeadlessVideoWindow::set_muted(const std::string& id, bool on) {
  // Updates naming another call are ignored, so a late one cannot alter the current call.
  if (id == call_id) muted = on;
}

void HeadlessVideoWindow::set_held(const std::string& id, bool local_held, bool remote_held) {
  // Either side's hold is enough; the two are not kept apart.
  if (id == call_id) held = local_held || remote_held;
}

void HeadlessVideoWindow::close() {
  call_id.clear();
  title.clear();
  media_id = -1;
  muted = held = false;
}

// The id is tried over the whole list before the name, so a device that came back under a new id
// is still found. With saved id "a1" and name "Headset", a list holding only
// {"id":"b7","name":"Headset"} yields "b7". Where names repeat, the first entry wins.
std::string find_saved_audio_device(const nlohmann::ordered_json& preferences, const std::string& key,
                                    const nlohmann::ordered_json& endpoints) {
  if (!endpoints.is_array()) return {};
  auto named = [&preferences](const std::string& k) {
    // Preferences that are not an object count as having nothing saved.
    const auto it = preferences.is_object() ? preferences.find(k) : preferences.end();
    return it != preferences.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  const std::string unique_id = named(key + "_UniqueId");
  const std::string name = named(key + "_DeviceName");
  auto field = [](const nlohmann::ordered_json& e, const char* k) {
    const auto it = e.find(k);
    return it != e.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  if (!unique_id.empty()) {
    for (const auto& e : endpoints) {
      if (e.is_object() && field(e, "id") == unique_id) return unique_id;
    }
  }
  if (!name.empty()) {
    for (const auto& e : endpoints) {
      if (e.is_object() && field(e, "name") == name) return field(e, "id");
    }
  }
  return {};
}

// Entries that are not objects, or whose id is not a string, are skipped rather than ending the
// search.
bool device_list_contains(const nlohmann::ordered_json& endpoints, const std::string& id) {
  if (!endpoints.is_array()) return false;
  for (const auto& e : endpoints) {
    if (!e.is_object()) continue;
    const auto it = e.find("id");
    if (it != e.end() && it->is_string() && it->get<std::string>() == id) return true;
  }
  return false;
}

std::string program_images_folder() {
  std::error_code ec;
  // The error_code overload keeps a failed read from throwing; the result is then empty. A program
  // at /opt/q/app gives /opt/q/Images.
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : (exe.parent_path() / "Images").string();
}

HostServices default_host_services() {
  HostServices s;
  s.open_network_watch = open_route_change_socket;
  // Runs first, so the assignments below win over anything it set for the same members. A member
  // nobody sets stays empty, and calling an empty std::function throws.
  install_device_services(s);
  s.select_audio_endpoints = [](const std::string&, const std::string&) {};
  s.set_audio_volume = [](double) {};
  s.capture_device_count = [] {
    std::vector<platform::AudioEndpoint> endpoints;
    std::string error;
    // A failed listing counts as no devices.
    return platform::list_audio_endpoints(true, endpoints, error) ? static_cast<int>(endpoints.size()) : 0;
  };
  s.microphone_access_denied = [] { return false; };
  s.beep = [] {};
  // The callable is deliberately not empty, since an empty one would play on the sound server.
  s.make_ring_player = [](int kind) { return std::make_unique<RingtonePlayer>(kind, [](bool) { return true; }); };
  s.make_video_window = [] { return std::make_unique<HeadlessVideoWindow>(); };
  s.update_toasts = [](const std::vector<IncomingCallAlert>&) {};
  s.clear_toasts = [] {};
  s.make_notifications = [] { return std::make_unique<DbusNotifications>(); };
  s.bring_window_to_front = [] {};
  s.images_folder = program_images_folder();
  // Copies the folder now, so images_folder must be set before this, and later changes to it do
  // not reach the lambda.
  s.register_toast_identity = [folder = s.images_folder](std::string& error) {
    std::error_code ec;
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    return register_toast_identity(kNotificationIdentity, exe, folder + "/logo.png", error);
  };
  s.start_wallboard = [](std::string& error) {
    error = "The supervisor wallboard could not be opened.";
    return false;
  };
  s.wallboard_running = [] { return false; };
  s.local_app_data_folder = [] { return platform::local_app_data_folder(); };
  // Returns false without ever calling back, so the caller must not wait for an answer.
  s.save_sip_log_dialog = [](std::function<void(bool, const std::string&)>) { return false; };
  s.close_window = [] {};
  s.load_member_token = [](const std::string& id) { return storage::load_member_token(id); };
  s.save_member_token = [](const std::string& id, const std::string& token) {
    return storage::save_member_token(id, token);
  };
  s.install_update = [](const std::string& path, const std::string& sha256, const std::string& version,
                        qv_engine* engine, std::string& error) {
    install_update(path, sha256, version, engine, error);
    // Success is judged solely by error being empty afterwards, so callers should pass in an empty
    // string.
    return error.empty();
  };
  s.wipe_account_storage = [](qv_engine* engine, const std::string& folder, std::string& error) {
    // The engine reset is handed over as a callable, leaving its timing to the storage code;
    // engine must stay valid until then.
    return storage::wipe_account_storage([engine] { return qv_engine_reset_app(engine); }, folder, error);
  };
  return s;
}

}  // namespace quillon::host
