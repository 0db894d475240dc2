#pragma once

// The media, device and window services the main channel uses, as
// callables and small interfaces behind one struct, so that the media,
// video, headset and toast code can fill them in and tests can record
// what the host asked for.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/qv_engine.h"
#include "engines/media/audio_device/incoming_ringtone.h"
#include "host/alert_platform.h"

namespace quillon::host {

// One call of the calls list, as the ringback player sees it.
struct CallAlertRecord {
  std::string call_id;
  int64_t state = 0;
  int64_t status_code = 0;
  bool incoming = false;
  bool media_flowing = false;
};

// One ringing call, as the incoming-call toasts see it.
struct IncomingCallAlert {
  std::string call_id;
  std::string caller;
  std::string caller_number;
  bool video = false;
};

// The ringtone (kind 0) and ringback (kind 1) players.
class RingPlayer {
 public:
  virtual ~RingPlayer() = default;
  virtual void set_output_device(const std::string& endpoint_id) = 0;
  virtual void stop() = 0;
  virtual void silence_call(const std::string& call_id) = 0;
  virtual void update_calls(const std::vector<std::string>& call_ids, bool sounding_allowed) = 0;
  virtual void update_ringback(const std::vector<CallAlertRecord>& records) = 0;
};

// The ringtone (kind 0, the built-in sound) or the ringback (kind 1, the
// generated cadence) under the media layer's ringing rule. The player
// starts and stops the sound; an empty one loops it on the sound server.
class RingtonePlayer : public RingPlayer {
 public:
  RingtonePlayer(int kind, media::IncomingRingtone::Player player);

  void set_output_device(const std::string& endpoint_id) override;
  void stop() override;
  void silence_call(const std::string& call_id) override;
  void update_calls(const std::vector<std::string>& call_ids, bool sounding_allowed) override;
  void update_ringback(const std::vector<CallAlertRecord>& records) override;

  bool sounding() const { return ringtone_.playing(); }
  const std::string& output_device() const { return output_device_; }
  const std::vector<std::string>& call_ids() const { return ringtone_.call_ids(); }

 private:
  media::IncomingRingtone ringtone_;
  std::string output_device_;
};

// The native video window of the main window.
class VideoWindow {
 public:
  virtual ~VideoWindow() = default;
  virtual bool open(qv_engine* engine, const std::string& call_id, int32_t media_id, const std::string& title) = 0;
  virtual void set_muted(const std::string& call_id, bool muted) = 0;
  virtual void set_held(const std::string& call_id, bool local_held, bool remote_held) = 0;
  virtual void close() = 0;
  // Forgets the call whose window the user last closed.
  virtual void forget_closed_call() = 0;
};

// Remembers what it was asked to show; shows nothing.
class HeadlessVideoWindow : public VideoWindow {
 public:
  bool open(qv_engine* engine, const std::string& call_id, int32_t media_id, const std::string& title) override;
  void set_muted(const std::string& call_id, bool muted) override;
  void set_held(const std::string& call_id, bool local_held, bool remote_held) override;
  void close() override;
  void forget_closed_call() override {}

  std::string call_id;
  int32_t media_id = -1;
  std::string title;
  bool muted = false;
  bool held = false;
};

// What the GUI thread tells the host about the main window.
struct WindowState {
  std::atomic<bool> foreground{false};
  std::atomic<bool> minimized{false};
};

struct HostServices {
  // A descriptor readable whenever the network path may have changed (the
  // host owns it), or -1; see network_watch.h.
  std::function<int()> open_network_watch;
  // Media and devices (filled by the media and video code; defaults below).
  std::function<void(qv_engine*)> apply_saved_device_settings;
  // JSON array of endpoint objects ("id", "name"), "System default" first.
  std::function<nlohmann::ordered_json(bool playout)> list_audio_endpoints;
  std::function<void(const std::string& playout, const std::string& capture)> select_audio_endpoints;
  std::function<std::string(qv_engine*, bool desktop)> call_devices_json;
  std::function<void(const std::string& choice_json, qv_engine*, std::string& error)> save_audio_device_settings;
  std::function<void(double factor)> set_audio_volume;
  std::function<std::vector<std::string>()> list_camera_ids;
  std::function<void(const std::string& line)> write_video_log;
  std::function<int()> capture_device_count;
  std::function<bool()> microphone_access_denied;
  std::function<void()> beep;
  std::function<std::unique_ptr<RingPlayer>(int kind)> make_ring_player;
  std::function<std::unique_ptr<VideoWindow>()> make_video_window;
  // Told of every ringing-calls update and of the final clear, beside the
  // toasts themselves.
  std::function<void(const std::vector<IncomingCallAlert>&)> update_toasts;
  std::function<void()> clear_toasts;
  // The desktop side of the incoming-call toasts: the notification service
  // (made on the host thread), the popups, the window's raise, the
  // notification identity and the folder of the four images.
  std::function<std::unique_ptr<NotificationService>()> make_notifications;
  MakeCallPopup make_call_popup;
  std::function<void()> bring_window_to_front;
  std::function<bool(std::string& error)> register_toast_identity;
  std::function<void(const std::string& line)> write_toast_line;
  std::string images_folder;

  // Program and window.
  std::function<bool(std::string& error)> start_wallboard;
  std::function<bool()> wallboard_running;
  std::function<std::string()> local_app_data_folder;
  // Runs the save dialog on the GUI thread and calls back with the chosen
  // path, empty when cancelled; false when no dialog could be opened.
  std::function<bool(std::function<void(bool cancelled, const std::string& path)>)> save_sip_log_dialog;
  std::function<void()> close_window;

  // Storage of the hosted member tokens and the app reset's wipe.
  std::function<std::string(const std::string& extension_id)> load_member_token;
  std::function<bool(const std::string& extension_id, const std::string& token)> save_member_token;
  std::function<bool(qv_engine*, const std::string& folder, std::string& error)> wipe_account_storage;

  // The update install job.
  std::function<bool(const std::string& path, const std::string& sha256, const std::string& version,
                     qv_engine*, std::string& error)>
      install_update;
};

// Services that need no window: the audio endpoints of the sound server,
// the video log, the storage functions, silent players and a headless
// video window. The window fills in the rest.
HostServices default_host_services();

// "Images" beside the program file.
std::string program_images_folder();

// The endpoint whose id matches the saved "<key>_UniqueId", else the one
// whose name matches "<key>_DeviceName", else empty.
std::string find_saved_audio_device(const nlohmann::ordered_json& preferences, const std::string& key,
                                    const nlohmann::ordered_json& endpoints);
bool device_list_contains(const nlohmann::ordered_json& endpoints, const std::string& id);

}  // namespace quillon::host
