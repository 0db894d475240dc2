/*
 * Writes the call table as JSON and hands it to C callers. The snapshot lists the calls in states
 * 1 to 5 in the order they were set up, and the last ended call is a document of its own with the
 * same fields. Entries are read under calls_mutex, and the audio and security texts come from the
 * engine's media hooks during that time. For the snapshot a caller first asks for the size and
 * then fetches the text, which a cache for each thread keeps the same between the two calls.
 */
#include <algorithm>

#include "engine/core/calls.h"
#include "engine/core/json_text.h"
#include "engines/media/session/qv_owned_media.h"

namespace quillon::engine {
namespace {

// Holds the snapshot between the size call and the copy. The engine pointer is only compared, to
// see whose text this is, and is never followed.
struct SnapshotCache {
  const qv_engine* engine = nullptr;
  std::string text;
};
// One for each thread, so it needs no lock. A caller that asks for the size on one thread and
// copies on another gets a newly built text.
thread_local SnapshotCache t_cache;

// A media text as the media layer gives it, fetched whole.
std::string fetch_media_text(size_t (*copy)(int32_t, char*, size_t), int32_t media_id) {
  std::string text;
  // Sizes count the closing zero, so a size of 1 stands for an empty text and, like 0, skips the
  // loop.
  size_t size = copy(media_id, nullptr, 0);
  while (size > 1) {
    text.assign(size, '\0');
    const size_t again = copy(media_id, text.data(), text.size());
    if (again <= size) {
      text.resize(std::min(again, size) - 1);
      return text;
    }
    size = again;  // grew between the two calls
  }
  return "";
}

// The key is written as it stands, with its comma, quotes and colon, and is not escaped. The
// helpers below treat their keys the same way, so a key has to be a literal that is valid JSON.
void append_bool(std::string& out, const char* key, bool value) {
  out += key;
  out += value ? "true" : "false";
}

template <typename N>
void append_number(std::string& out, const char* key, N value) {
  out += key;
  out += std::to_string(value);
}

void append_string(std::string& out, const char* key, const std::string& value) {
  out += key;
  append_json_string(out, value);
}

void append_strings(std::string& out, const char* key, const std::vector<std::string>& values) {
  out += key;
  out += '[';
  for (size_t i = 0; i < values.size(); ++i) {
    if (i != 0) out += ',';
    append_json_string(out, values[i]);
  }
  out += ']';
}

// One call's object, written while the call table is held.
void append_call(std::string& out, qv_engine& engine, const std::string& id, const CallEntry& c) {
  // This key brings the opening brace, so it has to stay first; each later key brings its own
  // leading comma.
  append_string(out, "{\"callId\":", id);
  append_number(out, ",\"state\":", c.state);
  append_number(out, ",\"statusCode\":", c.status_code);
  append_number(out, ",\"holdFailureSequence\":", c.hold_failure_sequence);
  // 0 stands for a call that was never answered.
  append_number(out, ",\"answeredAtMs\":", c.answered_at.value_or(0));
  append_number(out, ",\"transferFailureSequence\":", c.transfer_failure_sequence);
  append_number(out, ",\"mergeFailureSequence\":", c.merge_failure_sequence);
  append_string(out, ",\"mergeState\":", c.merge_state);
  append_strings(out, ",\"mergeMissingCallIds\":", c.merge_missing_call_ids);
  append_number(out, ",\"activationFailureSequence\":", c.activation_failure_sequence);
  append_number(out, ",\"transferFailureStatusCode\":", c.transfer_failure_status);
  append_bool(out, ",\"incoming\":", c.incoming);
  append_string(out, ",\"remote\":", c.remote);
  // A dialed call has no separate number, so its target is given here as well.
  append_string(out, ",\"callerNumber\":", c.incoming ? c.remote_number : c.remote);
  append_string(out, ",\"callerAor\":", c.remote_aor);
  append_number(out, ",\"accountId\":", c.account_id);
  append_number(out, ",\"profileId\":", c.profile_id);
  append_string(out, ",\"lineLabel\":", c.line_label);
  // An entry made by a video state or a conference report has no worker yet; it reads as false.
  append_bool(out, ",\"autoSpeaker\":", c.worker != nullptr && c.worker->auto_speaker.load());
  append_bool(out, ",\"videoActive\":", c.video_active);
  append_bool(out, ",\"videoOffered\":", c.video_offered);
  append_bool(out, ",\"videoEnabled\":", c.video_enabled);
  append_bool(out, ",\"incomingVideoPending\":", c.incoming_video_pending);
  append_number(out, ",\"incomingVideoSequence\":", c.incoming_video_sequence);
  append_number(out, ",\"mediaId\":", c.media_id);
  // The hook may be unset. Its text goes in unescaped and so has to be valid JSON itself; an empty
  // one becomes null here and an empty object for the security below. Both hooks run while the
  // table is locked, so a slow one holds up the call reports.
  const std::string stats = engine.call_media.audio_stats ? engine.call_media.audio_stats(c.media_id) : "";
  out += ",\"statistics\":";
  out += stats.empty() ? "null" : stats;
  const std::string security = engine.call_media.security ? engine.call_media.security(c.media_id) : "";
  out += ",\"mediaSecurity\":";
  out += security.empty() ? "{}" : security;
  append_bool(out, ",\"recording\":", c.recording);
  append_bool(out, ",\"microphoneMuted\":", c.microphone_muted);
  append_bool(out, ",\"remoteHeld\":", c.remote_held);
  append_bool(out, ",\"parked\":", c.parked);
  append_bool(out, ",\"observer\":", c.observer);
  append_bool(out, ",\"conference\":", c.conference);
  append_bool(out, ",\"hostedConference\":", c.hosted_conference);
  append_bool(out, ",\"conferenceParticipant\":", c.conference_participant);
  append_strings(out, ",\"conferenceCallIds\":", c.conference_call_ids);
  append_strings(out, ",\"participants\":", c.participants);
  append_number(out, ",\"commandFailureSequence\":", c.command_failure_sequence);
  append_string(out, ",\"commandFailure\":", c.command_failure);
  // Starting a recording is refused where provisioning forbids it; the
  // screens say so before the user tries.
  append_bool(out, ",\"recordingAllowed\":", c.worker != nullptr && c.worker->call_recording.load());
  out += '}';
}

}  // namespace

CallMediaAccess owned_media_access() {
  CallMediaAccess access;
  access.audio_stats = [](int32_t media_id) {
    return fetch_media_text(qv_owned_media_copy_audio_stats_json, media_id);
  };
  access.security = [](int32_t media_id) { return fetch_media_text(qv_owned_media_copy_security_json, media_id); };
  access.verify_sas = [](int32_t media_id, const char* sas, uint32_t verified) {
    return qv_owned_media_verify_zrtp_sas(media_id, sas, verified);
  };
  return access;
}

std::string calls_snapshot_json(qv_engine& engine) {
  std::string out = "{\"calls\":[";
  {
    std::lock_guard lock(engine.calls_mutex);
    // Pointers into the table spare copying the entries, but they are good only while the lock is
    // held, so the text is finished inside this block.
    std::vector<std::pair<const std::string*, const CallEntry*>> live;
    for (const auto& [id, call] : engine.calls) {
      if (call.state >= 1 && call.state <= 5) live.emplace_back(&id, &call);
    }
    std::sort(live.begin(), live.end(),
              [](const auto& a, const auto& b) { return a.second->call_sequence < b.second->call_sequence; });
    bool first = true;
    for (const auto& [id, call] : live) {
      if (!first) out += ',';
      first = false;
      append_call(out, engine, *id, *call);
    }
  }
  out += "]}";
  return out;
}

std::string last_ended_call_json(qv_engine& engine) {
  std::lock_guard lock(engine.calls_mutex);
  const auto found = engine.calls.find(engine.last_ended_call_id);
  // The id may name an entry that has gone or has been reported in another state since; both give
  // "null".
  if (found == engine.calls.end() || (found->second.state != 6 && found->second.state != 7)) return "null";
  std::string out;
  append_call(out, engine, found->first, found->second);
  return out;
}

}  // namespace quillon::engine

using namespace quillon::engine;

extern "C" int qv_engine_call_count(qv_engine* engine) {
  if (engine == nullptr) return 0;
  std::lock_guard lock(engine->calls_mutex);
  // Counts the ended calls still in the table too, unlike the live count below.
  return static_cast<int>(engine->calls.size());
}

extern "C" int qv_engine_live_call_count(qv_engine* engine, int* ringing_incoming) {
  // Set before the engine is checked, so the caller reads 0 even when there is no engine.
  if (ringing_incoming != nullptr) *ringing_incoming = 0;
  if (engine == nullptr) return 0;
  std::lock_guard lock(engine->calls_mutex);
  int live = 0;
  for (const auto& [id, call] : engine->calls) {
    if (call.state < 1 || call.state > 5) continue;
    ++live;
    if (ringing_incoming != nullptr && call.incoming && call.state == 1) ++*ringing_incoming;
  }
  return live;
}

extern "C" size_t qv_engine_copy_calls_json(qv_engine* engine, char* buffer, size_t capacity) {
  if (engine == nullptr) return 0;
  try {
    // A size request always builds a new snapshot and replaces the one kept. For a text of 10
    // characters it returns 11, with room for the closing zero.
    if (buffer == nullptr || capacity == 0) {
      t_cache.engine = engine;
      t_cache.text = calls_snapshot_json(*engine);
      return t_cache.text.size() + 1;
    }
    if (t_cache.engine == engine && !t_cache.text.empty()) {
      const size_t size = copy_text_out(t_cache.text, buffer, capacity);
      // The kept text is dropped only once it fitted. After a buffer that was too small the caller
      // can come back with a larger one and get the same snapshot.
      if (capacity >= size) {
        t_cache.text.clear();
        t_cache.engine = nullptr;
      }
      return size;
    }
    // With no size call before it, the text is built and copied in one step and not kept.
    return copy_text_out(calls_snapshot_json(*engine), buffer, capacity);
  } catch (...) {
    // No exception may leave a C function, so a failure shows as 0 and an empty text.
    if (buffer != nullptr && capacity > 0) buffer[0] = '\0';
    return 0;
  }
}

// Nothing is kept between calls here: the text is built anew each time, so a size learned from one
// call may not fit the next.
extern "C" size_t qv_engine_copy_last_ended_call_json(qv_engine* engine, char* buffer, size_t capacity) {
  if (engine == nullptr) return 0;
  try {
    return copy_text_out(last_ended_call_json(*engine), buffer, capacity);
  } catch (...) {
    if (buffer != nullptr && capacity > 0) buffer[0] = '\0';
    return 0;
  }
}
