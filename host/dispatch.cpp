// The main channel's handler: the gates, then the method by name.

#include "host/app_channel.h"
#include "host/channel_values.h"
#include "host/update_install.h"

namespace quillon::host {

void AppChannel::handle_method_call(const MethodCall& call, std::unique_ptr<MethodResult> result) {
  const std::string& m = call.method;
  const Value& a = call.arguments;
  if (m == "diagnosticCallControl") {
    if (a.is_string()) services_.write_video_log("HOLD_CONTROL_TRACE " + a.as_string().substr(0, 200));
    result->success();
    return;
  }
  if (close_after_job_) {
    result->error("update_in_progress", "An application update is being prepared.");
    return;
  }
  if (m == "windowsUpdateInfo") {
    result->success(Value(ValueMap{{"version", program_version()}, {"packageType", detect_install_kind()}}));
    return;
  }
  if (reset_in_progress_) {
    result->error("reset_in_progress", "App reset is in progress.");
    return;
  }
  if (account_change_pending_) {
    if (name_in(m, {"refreshProvisioning", "refreshProvisioningWithPushRemoval"})) {
      result->success(Value(false));
      return;
    }
    if (name_in(m, {"saveSipAccount", "saveSipSettings", "setSipAccountEnabled", "deleteSipAccount", "setActiveSipAccount",
               "applyProvisioning", "resetApp", "desktopDevices", "saveDesktopDevices", "callDevices",
               "saveCallDevices"})) {
      result->error("account_change_pending", "An account update is finishing. Please try again.");
      return;
    }
  }
  if (m == "openWallboardWindow") {
    std::string error;
    if (services_.start_wallboard(error)) {
      result->success();
    } else {
      result->error("wallboard_launch_failed", error);
    }
    return;
  }
  if (m == "closeWindow") {
    post(kCloseWindow);
    result->success();
    return;
  }
  if (permission_method(m, a, result)) return;
  qv_engine* engine = engine_copy();
  if (call_method(m, a, engine, result) || account_method(m, a, engine, result) ||
      data_method(m, a, engine, result)) {
    return;
  }
  if (m == "playAudioUrl" || m == "stopAudio") {
    result->success();
    return;
  }
  result->not_implemented();
}

}  // namespace quillon::host
