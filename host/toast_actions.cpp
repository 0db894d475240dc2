// The user's choices from the toasts and popups, carried out on the host
// thread.

#include <cstdio>

#include "host/app_channel.h"
#include "host/channel_values.h"

namespace quillon::host {

void AppChannel::handle_toast_actions() {
  if (!toasts_) return;
  qv_engine* engine = engine_copy();
  // Left queued: the next event takes them.
  if (engine == nullptr || reset_in_progress_) return;
  // The calls are loaded anew for each choice, because an earlier one may have changed them. A
  // choice whose call is no longer in state 1 is dropped.
  for (const auto& [call_id, action] : toasts_->take_actions()) {
    bool ringing = false;
    for (const Value& entry : load_calls_list(engine)) {
      const ValueMap* call = arg_map(entry);
      if (call && arg_string(call, "callId") == call_id && arg_int(call, "state") == 1) ringing = true;
    }
    if (!ringing) continue;
    int result = 0;
    if (action == "decline") {
      result = qv_engine_end_call(engine, call_id.c_str());
    } else {
      if (services_.bring_window_to_front) services_.bring_window_to_front();
      // "open" only raises the window and keeps result 0; "video" answers with video, any other
      // action without.
      if (action != "open") result = qv_engine_answer_call_with_video(engine, call_id.c_str(), action == "video");
    }
    // A failed answer or decline leaves the ringtone alone, and so does "open", since the call
    // still rings.
    if (result == 0 && action != "open") ringtone_->silence_call(call_id);
    char line[160];
    std::snprintf(line, sizeof line, "QV_INCOMING_TOAST action=%s result=%d", action.c_str(), result);
    toasts_->write_line(line);
  }
  push_calls_changed();
}

}  // namespace quillon::host
