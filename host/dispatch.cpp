// The main channel's handler: the methods are one table, whose rows say
// which of the program's gates hold them back and what must be there
// before their handler runs. Both are checked here, once.

#include <string_view>
#include <unordered_map>

#include "host/app_channel.h"
#include "host/channel_values.h"
#include "host/update_install.h"

namespace quillon::host {

std::vector<AppChannel::Method> AppChannel::window_methods() {
  return {
      {.names = {"diagnosticCallControl"},
       .handler =
           [](AppChannel& self, const Request& r) {
             if (r.arguments.is_string()) {
               self.services_.write_video_log("HOLD_CONTROL_TRACE " + r.arguments.as_string().substr(0, 200));
             }
             r.result->success();
           },
       .gates = Gates::kNone},
      {.names = {"windowsUpdateInfo"},
       .handler =
           [](AppChannel&, const Request& r) {
             r.result->success(Value(ValueMap{{"version", program_version()}, {"packageType", detect_install_kind()}}));
           },
       .gates = Gates::kUpdateOnly},
      {.names = {"openWallboardWindow"},
       .handler =
           [](AppChannel& self, const Request& r) {
             std::string error;
             if (self.services_.start_wallboard(error)) {
               r.result->success();
             } else {
               r.result->error("wallboard_launch_failed", error);
             }
           }},
      {.names = {"closeWindow"},
       .handler =
           [](AppChannel& self, const Request& r) {
             self.post(kCloseWindow);
             r.result->success();
           }},
      {.names = {"playAudioUrl", "stopAudio"}, .handler = [](AppChannel&, const Request& r) { r.result->success(); }},
  };
}

bool AppChannel::needs_met(unsigned needs, const Request& r) const {
  if ((needs & kEngine) && r.engine == nullptr) return false;
  if ((needs & kMapArgument) && r.map == nullptr) return false;
  if ((needs & kStringArgument) && !r.arguments.is_string()) return false;
  if ((needs & kBoolArgument) && !r.arguments.is_bool()) return false;
  if ((needs & kMainWindow) && wallboard_) return false;
  if ((needs & kNoAccountChange) && account_change_pending_) return false;
  return true;
}

void AppChannel::handle_method_call(const uikit::MethodCall& call, std::unique_ptr<MethodResult> result) {
  static const auto table = [] {
    std::unordered_map<std::string_view, Method> by_name;
    for (const auto& rows :
         {window_methods(), permission_methods(), call_methods(), account_methods(), data_methods()}) {
      for (const Method& row : rows) {
        for (const std::string_view name : row.names) by_name.emplace(name, row);
      }
    }
    return by_name;
  }();
  const auto found = table.find(call.method);
  const Method* method = found == table.end() ? nullptr : &found->second;
  // An unknown name passes the gates like any method, then is answered here.
  const Gates gates = method ? method->gates : Gates::kAll;
  if (gates != Gates::kNone && close_after_job_) {
    result->error("update_in_progress", "An application update is being prepared.");
    return;
  }
  if (gates == Gates::kAll && reset_in_progress_) {
    result->error("reset_in_progress", "App reset is in progress.");
    return;
  }
  if (method && account_change_pending_) {
    if (method->during_account_change == DuringAccountChange::kFalse) {
      result->success(Value(false));
      return;
    }
    if (method->during_account_change == DuringAccountChange::kRefused) {
      result->error("account_change_pending", "An account update is finishing. Please try again.");
      return;
    }
  }
  if (!method) {
    result->not_implemented();
    return;
  }
  const Request request{call.method, call.arguments, arg_map(call.arguments), engine_copy(), result};
  if (!needs_met(method->needs, request)) {
    switch (method->unready.kind) {
      case Unready::kError:
        result->error(method->unready.code, method->unready.message);
        break;
      case Unready::kNull:
        result->success();
        break;
      case Unready::kFalse:
        result->success(Value(false));
        break;
      case Unready::kEmptyObject:
        result->success(Value("{}"));
        break;
    }
    return;
  }
  method->handler(*this, request);
}

}  // namespace quillon::host
