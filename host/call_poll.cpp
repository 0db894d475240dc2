// The calls push, the 250 ms call poll, and what the calls list drives:
// the ring players, the toasts and the video window.

#include <algorithm>
#include <exception>

#include "host/app_channel.h"
#include "host/channel_values.h"
#include "host/engine_pending.h"

namespace quillon::host {

namespace {

using nlohmann::ordered_json;

std::string map_string(const ValueMap& map, const char* key) {
  const Value* v = map.find(key);
  return v && v->is_string() ? v->as_string() : std::string();
}

int64_t map_int(const ValueMap& map, const char* key) {
  const Value* v = map.find(key);
  return v ? arg_optional_int(*v).value_or(0) : 0;
}

bool map_bool(const ValueMap& map, const char* key) {
  const Value* v = map.find(key);
  return v && v->is_bool() && v->as_bool();
}

std::string call_handling(qv_engine* engine, const std::string& request) {
  if (&qv_engine_call_handling_command == nullptr) return {};
  char* reply = qv_engine_call_handling_command(engine, request.c_str());
  std::string text = reply ? reply : "";
  free_engine_text(reply);
  return text;
}

}  // namespace

Value::List AppChannel::load_calls_list(qv_engine* engine) {
  if (engine == nullptr) return {};
  auto text = copy_with_rounds([engine](char* b, size_t c) { return qv_engine_copy_calls_json(engine, b, c); }, 3);
  if (!text) return {};
  const auto json = ordered_json::parse(*text, nullptr, false);
  if (!json.is_object()) return {};
  const auto calls = json.find("calls");
  if (calls == json.end() || !calls->is_array()) return {};
  Value converted = json_to_channel_value(*calls);
  return std::move(*converted.get_if<Value::List>());
}

void AppChannel::update_call_alerts(qv_engine* engine, const Value::List& calls) {
  if (!calls.empty()) answered_without_calls_ = false;
  live_calls_seen_ = !calls.empty();
  std::vector<CallAlertRecord> records;
  std::vector<std::string> ringing;
  std::vector<IncomingCallAlert> alerts;
  for (const Value& entry : calls) {
    const auto* call = entry.get_if<ValueMap>();
    if (!call) continue;
    CallAlertRecord record;
    record.call_id = map_string(*call, "callId");
    record.state = map_int(*call, "state");
    record.status_code = map_int(*call, "statusCode");
    record.incoming = map_bool(*call, "incoming");
    const Value* stats = call->find("statistics");
    record.media_flowing = stats && stats->is_map() && map_int(stats->as_map(), "rxPackets") > 0;
    if (record.state == 1) {
      ringing.push_back(record.call_id);
      // The snapshot names the caller in "remote".
      alerts.push_back({record.call_id, map_string(*call, "remote"), map_string(*call, "callerNumber"),
                        map_bool(*call, "videoOffered") || map_bool(*call, "videoActive")});
    }
    records.push_back(std::move(record));
  }
  // The ring players sound only for a call that rings or one going out that
  // is still being set up: an answered call needs no device choices.
  const bool may_sound = std::any_of(records.begin(), records.end(), [](const CallAlertRecord& r) {
    return r.state == 1 || (!r.incoming && r.state == 2);
  });
  ordered_json playout;
  ordered_json preferences;
  if (engine && may_sound) {
    playout = services_.list_audio_endpoints(true);
    preferences = read_device_preferences(engine);
  }
  if (!ringing.empty() && engine) {
    ringtone_->set_output_device(find_saved_audio_device(preferences, "OnRingPlayoutSelection", playout));
    // Only one flag is needed, so the copy without pictures serves.
    bool sounds = true;
    auto text = copy_one_round([engine](char* b, size_t c) { return qv_engine_copy_ui_snapshot(engine, b, c); });
    if (text) {
      const auto snapshot = ordered_json::parse(*text, nullptr, false);
      if (snapshot.is_object()) {
        const auto prefs = snapshot.find("preferences");
        if (prefs != snapshot.end() && prefs->is_object()) {
          const auto flag = prefs->find("incomingCallSounds");
          if (flag != prefs->end() && flag->is_boolean()) sounds = flag->get<bool>();
        }
      }
    }
    ringtone_->update_calls(ringing, sounds);
  } else {
    ringtone_->update_calls(ringing, true);
  }
  if (engine && may_sound) {
    ringback_->set_output_device(find_saved_audio_device(preferences, "HeadsetPlayoutSelection", playout));
  }
  ringback_->update_ringback(records);
  if (wallboard_) return;
  if (services_.update_toasts) services_.update_toasts(alerts);
  if (toasts_) toasts_->update(alerts);
}

void AppChannel::sync_video_window(qv_engine* engine, const Value::List& calls) {
  for (const Value& entry : calls) {
    const auto* call = entry.get_if<ValueMap>();
    if (!call || !map_bool(*call, "videoActive")) continue;
    const std::string id = map_string(*call, "callId");
    const int64_t media = map_int(*call, "mediaId");
    const int32_t media_id = media < INT32_MIN || media > INT32_MAX ? -1 : static_cast<int32_t>(media);
    video_->open(engine, id, media_id, map_string(*call, "remote"));
    video_->set_muted(id, map_bool(*call, "microphoneMuted"));
    video_->set_held(id, map_int(*call, "state") == 4, map_bool(*call, "remoteHeld"));
    return;
  }
  video_->close();
}

void AppChannel::push_calls_changed() {
  if (reset_in_progress_) return;
  poll_calls();
  qv_engine* engine = engine_copy();
  Value::List calls = load_calls_list(engine);
  update_call_alerts(engine, calls);
  channel_->invoke_method("callsChanged", Value(std::move(calls)));
}

bool AppChannel::window_eligible() {
  if (!window_ || !window_->foreground.load() || window_->minimized.load()) return false;
  if (services_.microphone_access_denied()) return false;
  return services_.capture_device_count() > 0;
}

void AppChannel::poll_calls() {
  // A live call's statistics and security move without an engine event:
  // once a cycle, the UI's next calls request builds a new reply.
  if (live_calls_seen_) calls_may_have_changed();
  if (reset_in_progress_ || account_change_pending_) return;
  std::lock_guard lock(boot_.engine_mutex);
  qv_engine* engine = boot_.engine;
  if (engine == nullptr) return;
  // The registration changes without an engine event: its revision tells.
  const uint64_t registration = qv_engine_registration_revision(engine);
  if (registration != polled_registration_ || engine != registration_engine_) {
    registration_changes_->fetch_add(1, std::memory_order_acq_rel);
    polled_registration_ = registration;
    registration_engine_ = engine;
  }
  // The table keeps ended calls: a new size or engine is a change the engine
  // may not have announced.
  const int count = qv_engine_call_count(engine);
  if (count != polled_call_count_ || engine != polled_engine_) {
    calls_may_have_changed();
    polled_call_count_ = count;
    polled_engine_ = engine;
  }
  // No live call at the last poll and no change since: nothing to look at.
  const uint64_t changes = calls_changes_->load(std::memory_order_acquire);
  if (polled_without_calls_ && (count == 0 || changes == polled_changes_)) return;
  polled_without_calls_ = false;
  polled_changes_ = changes;
  try {
    // Only how many calls are live and whether one rings: the calls JSON and
    // its media texts are for the UI.
    int ringing_calls = 0;
    const int live = qv_engine_live_call_count(engine, &ringing_calls);
    live_calls_seen_ = live > 0;
    if (!routed_call_id_.empty() && live == 0) {
      services_.apply_saved_device_settings(engine);
      routed_call_id_.clear();
    }
    if (live == 0) {
      call_handling(engine, R"({"action":"poll"})");
      polled_without_calls_ = true;
      quiet_poll_ = false;
      return;
    }
    // Only a lone incoming call that rings can be answered by the poll; with
    // none, the device lists and the window's state would go unread.
    if (ringing_calls == 0) {
      // With none ringing the request only settles the calls it is shown,
      // so the same calls again (no new one in the table, none gone) would
      // change nothing.
      if (quiet_poll_ && count == quiet_count_ && live == quiet_live_) return;
      // Without "eligible": a call that began to ring since the count above
      // waits for the next poll rather than being cancelled.
      call_handling(engine, R"({"action":"poll"})");
      quiet_poll_ = true;
      quiet_count_ = count;
      quiet_live_ = live;
      return;
    }
    quiet_poll_ = false;
    const ordered_json preferences = read_device_preferences(engine);
    const ordered_json playout = services_.list_audio_endpoints(true);
    const ordered_json capture = services_.list_audio_endpoints(false);
    const std::string headset_out = find_saved_audio_device(preferences, "HeadsetPlayoutSelection", playout);
    const std::string headset_in = find_saved_audio_device(preferences, "HeadsetRecordSelection", capture);
    const bool headset = !headset_out.empty() && !headset_in.empty() && device_list_contains(playout, headset_out) &&
                         device_list_contains(capture, headset_in);
    const bool eligible = window_eligible();
    std::string request = std::string(R"({"action":"poll","eligible":)") + (eligible ? "true" : "false") +
                          R"(,"headset":)" + (headset ? "true" : "false") + "}";
    std::string text = call_handling(engine, request);
    if (text.empty()) text = "{}";
    const auto reply = ordered_json::parse(text, nullptr, false);
    if (!reply.is_object()) return;
    const std::string call_id = json_named_string(reply, "callId");
    if (call_id.empty() || !eligible) return;
    std::string route = "system";
    if (const auto it = reply.find("route"); it != reply.end() && it->is_string()) route = it->get<std::string>();
    if (route == "headset" && !headset) return;
    if (route != "system") {
      const bool to_headset = route == "headset";
      const std::string out =
          to_headset ? headset_out : find_saved_audio_device(preferences, "SpeakerPlayoutSelection", playout);
      const std::string in =
          to_headset ? headset_in : find_saved_audio_device(preferences, "SpeakerRecordSelection", capture);
      if ((!out.empty() && !device_list_contains(playout, out)) || (!in.empty() && !device_list_contains(capture, in))) {
        return;
      }
      services_.select_audio_endpoints(out, in);
      routed_call_id_ = call_id;
    }
    ringtone_->stop();
    ringback_->stop();
    bool tone = true;
    if (const auto it = reply.find("tone"); it != reply.end() && it->is_boolean()) tone = it->get<bool>();
    if (tone) services_.beep();
    if (qv_engine_answer_call_with_video(engine, call_id.c_str(), 0) != 0) {
      services_.apply_saved_device_settings(engine);
      routed_call_id_.clear();
    } else {
      ringtone_->silence_call(call_id);
    }
  } catch (const std::exception&) {
    // A value of an unexpected kind ends the cycle.
  }
}

}  // namespace quillon::host
