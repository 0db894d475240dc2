#pragma once

// The engine's calls: the command checks, the call table callbacks, the
// command poll and call activation, the calls snapshot and call history.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/engine.h"

namespace quillon::engine {

// What a call report knows of the session that made it.
struct SessionCallContext {
  int64_t account_id = 0;
  int32_t profile_id = 0;
  std::string line_label;   // empty for a hosted account
  std::string provider_id;  // portal provider; empty for a hosted account
  std::string username;
};
SessionCallContext session_call_context(const qv_engine& engine, const storage::SipAccount& account);

// Commands (queue_call_command returns the C functions' codes).
int queue_call_command(qv_engine& engine, int type, const char* call_id, int value, const char* text);
bool can_bridge_calls(const CallEntry& a, const CallEntry& b);

// Command poll and activation.
bool poll_call_command(qv_engine& engine, SipWorker& worker, sip::CallCommand& out);
void requeue_call_command(qv_engine& engine, sip::CallCommand command);
sip::CallActivation answer_call_activation(qv_engine& engine, const std::string& call_id, bool timed_out);
void settle_pending_operation(qv_engine& engine, const std::string& call_id, int state, int status,
                              const std::string& text);

// Call table callbacks, as the sessions call them.
void report_incoming_call(qv_engine& engine, SipWorker& worker, const SessionCallContext& session,
                          const sip::Address& remote, const std::string& call_id, bool video_offered,
                          bool video_enabled, bool observer);
void report_video_request(qv_engine& engine, SipWorker& worker, const std::string& call_id);
void report_video_state(qv_engine& engine, const std::string& call_id, int media_id, bool active);
void report_remote_hold(qv_engine& engine, SipWorker& worker, const std::string& call_id, bool held);
// `session_callback` false for the local conference's own callback.
void report_conference(qv_engine& engine, const std::vector<std::string>& call_ids, bool active, bool hosted,
                       bool session_callback);
void report_call_state(qv_engine& engine, SipWorker& worker, const SessionCallContext& session, int state,
                       int status, const std::string& call_id, const std::string& text);
// A command that failed on a call that goes on (mute, DTMF, a transfer
// target): the call keeps its state and the text is its command failure.
// Returns false when the call is not live, so the report ends it as before.
bool report_command_failure(qv_engine& engine, const std::string& call_id, int status, const std::string& text);

// The local conference's participant callback.
sip::ConferenceCallback local_conference_callback(qv_engine& engine);

// Gives a session the engine's call callbacks and call control's hooks.
void install_call_callbacks(qv_engine& engine, SipWorker& worker, sip::RegistrationSessionInputs& in);

// History.
struct CallHistoryValues {
  std::string name;
  std::string number;
  bool incoming = false;
  bool answered = false;
  std::optional<int64_t> duration_seconds;
  int64_t account_id = 0;
  int32_t profile_id = 0;
  std::string line_label;
  std::string end_reason;
};
void write_call_history(qv_engine& engine, const std::string& call_id, const CallHistoryValues& values);
// Writes the history rows of the calls an earlier run left in the journal.
void close_journaled_calls(qv_engine& engine);
void store_call_recording(qv_engine& engine, const std::string& call_id, const std::string& path);
// True when the observation is stored (or needs none).
bool store_usage_observation(qv_engine& engine, const SessionCallContext& session, int64_t observed_at);

// The calls snapshot document.
std::string calls_snapshot_json(qv_engine& engine);
// The last call to end, or "null".
std::string last_ended_call_json(qv_engine& engine);

}  // namespace quillon::engine
