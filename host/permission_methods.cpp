// The permission methods of the main channel.

#include "host/app_channel.h"
#include "host/channel_values.h"
#include "host/permission_setup.h"

namespace quillon::host {

PermissionSetup::Operations AppChannel::system_permission_operations() {
  PermissionSetup::Operations ops = stored_flag_operations(platform::SettingsStore(),
                                                           PermissionSetup(kNotificationIdentity, {}).key_path());
  // Nothing is ever denied here: a permission is there with its device or
  // service, else unavailable, so no settings page is ever needed.
  ops.status = [this](const std::string& name) -> std::string {
    if (name == "microphone") return services_.capture_device_count() > 0 ? "granted" : "unavailable";
    if (name == "camera") return camera_available() ? "granted" : "unavailable";
    if (name == "notifications") return notification_service_available() ? "granted" : "unavailable";
    return "unavailable";
  };
  ops.open_settings = [](const std::string&) { return false; };
  ops.is_foreground = [this] { return window_ && window_->foreground.load(); };
  return ops;
}

bool AppChannel::permission_method(const std::string& m, const Value& a, std::unique_ptr<MethodResult>& result) {
  if (m == "permissionStatuses") {
    result->success(permission_snapshot_value(permissions_->snapshot()));
    return true;
  }
  if (m == "requestPermission") {
    const ValueMap* map = arg_map(a);
    if (!map) {
      result->error("invalid_permission", "Choose a supported permission.");
      return true;
    }
    switch (permissions_->request(arg_string(map, "permission"), arg_bool(map, "openSettingsIfDenied"))) {
      case PermissionSetup::kNothingToDo:
      case PermissionSetup::kSettingsOpened:
        result->success(permission_snapshot_value(permissions_->snapshot()));
        break;
      case PermissionSetup::kUnsupported:
        result->error("invalid_permission", "This permission is not supported on Windows.");
        break;
      case PermissionSetup::kNotForeground:
        result->error("not_foreground", "Return to the app to open Windows Settings.");
        break;
      default:
        result->error("permission_request_failed", "Unable to open or save permission setup. Please try again.");
    }
    return true;
  }
  if (m == "skipPermission") {
    if (permissions_->skip(arg_plain_string(a))) {
      result->success(permission_snapshot_value(permissions_->snapshot()));
    } else {
      result->error("permission_setup_failed", "Unable to save this setup choice.");
    }
    return true;
  }
  if (m == "completePermissionSetup") {
    if (permissions_->complete()) {
      result->success();
    } else {
      result->error("permission_setup_failed", "Unable to save permission setup.");
    }
    return true;
  }
  return false;
}

}  // namespace quillon::host
