// The permission methods of the main channel.

#include "host/app_channel.h"
#include "host/channel_values.h"
#include "host/permission_setup.h"

namespace quillon::host {

// Builds the operations behind the three supported permissions on this host. The flags come from
// the settings store, and status, open_settings and is_foreground are filled in here because
// stored_flag_operations leaves them empty, and calling an empty std::function throws.
PermissionSetup::Operations AppChannel::system_permission_operations() {
  // The temporary PermissionSetup serves only to derive the key path from the identity, so its
  // empty operations are never called.
  PermissionSetup::Operations ops =
      stored_flag_operations(platform::SettingsStore(), PermissionSetup(kNotificationIdentity, {}).key_path());
  // Nothing is ever denied here: a permission is there with its device or
  // service, else unavailable, so no settings page is ever needed.
  ops.status = [this](const std::string& name) -> std::string {
    // The device count is asked for on every call, so a microphone plugged in later turns the next
    // answer from unavailable to granted.
    if (name == "microphone") return services_.capture_device_count() > 0 ? "granted" : "unavailable";
    if (name == "camera") return camera_available() ? "granted" : "unavailable";
    if (name == "notifications") return notification_service_available() ? "granted" : "unavailable";
    return "unavailable";
  };
  // PermissionSetup::request returns before it gets here, since each status above is granted or
  // unavailable.
  ops.open_settings = [](const std::string&) { return false; };
  ops.is_foreground = [this] { return window_ && window_->foreground.load(); };
  return ops;
}

std::vector<AppChannel::Method> AppChannel::permission_methods() {
  return {
      {.names = {"permissionStatuses"},
       .handler =
           [](AppChannel& self, const Request& r) {
             r.result->success(permission_snapshot_value(self.permissions_->snapshot()));
           }},
      {.names = {"requestPermission"},
       .handler =
           [](AppChannel& self, const Request& r) {
             // Arguments that are not a map are refused before any lookup, so a bare "camera"
             // string ends here.
             if (!r.map) {
               r.result->error("invalid_permission", "Choose a supported permission.");
               return;
             }
             switch (
                 self.permissions_->request(arg_string(r.map, "permission"), arg_bool(r.map, "openSettingsIfDenied"))) {
               // Both outcomes answer with a fresh snapshot, so the caller sees a skip mark that
               // the request has just cleared.
               case PermissionSetup::kNothingToDo:
               case PermissionSetup::kSettingsOpened:
                 r.result->success(permission_snapshot_value(self.permissions_->snapshot()));
                 break;
               case PermissionSetup::kUnsupported:
                 r.result->error("invalid_permission", "This permission is not supported on Windows.");
                 break;
               case PermissionSetup::kNotForeground:
                 r.result->error("not_foreground", "Return to the app to open Windows Settings.");
                 break;
               // Takes kSettingsNotOpened and kFlagNotWritten. In the second case the settings
               // page is already open, and only the skip mark failed to be cleared.
               default:
                 r.result->error("permission_request_failed",
                                 "Unable to open or save permission setup. Please try again.");
             }
           }},
      {.names = {"skipPermission"},
       .handler =
           [](AppChannel& self, const Request& r) {
             // The name is the whole argument here, not a map entry as in requestPermission. An
             // unsupported name and a failed write give the same error.
             if (self.permissions_->skip(arg_plain_string(r.arguments))) {
               r.result->success(permission_snapshot_value(self.permissions_->snapshot()));
             } else {
               r.result->error("permission_setup_failed", "Unable to save this setup choice.");
             }
           }},
      {.names = {"completePermissionSetup"},
       .handler =
           [](AppChannel& self, const Request& r) {
             if (self.permissions_->complete()) {
               r.result->success();
             } else {
               r.result->error("permission_setup_failed", "Unable to save permission setup.");
             }
           }},
  };
}

}  // namespace quillon::host
