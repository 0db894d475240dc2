#pragma once

// The native side of the first-run permission setup: the state of the
// microphone, the camera and the notifications, and the choices the user
// made (a permission skipped, the setup finished), kept in the settings
// store. Nothing asks the system for a grant; every answer reads afresh.

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/settings_store.h"
#include "uikit/codec/value.h"

namespace quillon::host {

inline constexpr char kNotificationIdentity[] = "QuillonLtd.BrevantPellidor.App";

class PermissionSetup {
 public:
  // Replaceable, so that tests can stand in for the system.
  struct Operations {
    std::function<std::string(const std::string& name)> status;
    std::function<bool(const std::string& name)> read_flag;
    std::function<bool(const std::string& name, bool value)> write_flag;
    std::function<bool(const std::string& name)> open_settings;
    std::function<bool()> is_foreground;
  };

  struct Snapshot {
    std::vector<std::pair<std::string, std::string>> statuses;  // in report order, "contacts" last
    std::set<std::string> skipped;
    bool setup_complete = false;
  };

  enum Request : int {
    kNothingToDo = 0,
    kSettingsOpened = 1,
    kUnsupported = 2,
    kNotForeground = 3,
    kSettingsNotOpened = 4,
    kFlagNotWritten = 5,
  };

  // identity: the notification identity; its flags live under
  // "Software\Quillon\<identity>\PermissionSetupV1".
  PermissionSetup(std::string identity, Operations operations);

  const std::string& key_path() const { return key_path_; }
  Operations& operations() { return operations_; }

  Snapshot snapshot();
  int request(const std::string& name, bool open_settings_if_denied);
  bool skip(const std::string& name);
  bool complete();

  static bool is_supported_permission(const std::string& name);

 private:
  std::string key_path_;
  Operations operations_;
};

// The channel's map of a snapshot.
uikit::Value permission_snapshot_value(const PermissionSetup::Snapshot& snapshot);

// Flags in the settings store: true only for a DWORD of 1.
PermissionSetup::Operations stored_flag_operations(platform::SettingsStore store, std::string key_path);

// Whether a notification service owns its name on the session bus.
bool notification_service_available();

}  // namespace quillon::host
