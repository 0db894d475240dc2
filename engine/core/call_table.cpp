/*
 * Keeps the engine's call table up to date from the reports of the SIP sessions, and passes on
 * what the journal, the call history and the logs need. A call enters through an incoming report
 * or through the first state report of a dialed number; later reports change its entry until state
 * 6 or 7 ends it. The entries are shared and changed under calls_mutex, while storage and log
 * writes run after the lock is released, on values copied out under it. The history_pending flag
 * ties the two halves together: it is set when a call is set up and cleared when its history
 * values are taken.
 */
#include <chrono>
#include <cstdio>

#include "engine/core/calls.h"
#include "storage/portal_usage.h"

namespace quillon::engine {
namespace {

bool starts_with(const std::string& text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// The caller holds calls_mutex. The entry borrows the worker and does not own it. As each full
// state report comes through here, the account and label follow the session that reported last.
void set_session(CallEntry& call, SipWorker& worker, const SessionCallContext& session) {
  call.worker = &worker;
  call.account_id = session.account_id;
  call.profile_id = session.profile_id;
  call.line_label = session.line_label;
}

// The latest call has its own mutex. The callbacks here take it before or after calls_mutex, not
// inside it, so no lock order between the two arises.
void set_latest_call(qv_engine& engine, const std::string& call_id) {
  std::lock_guard lock(engine.latest_call_mutex);
  engine.latest_call_id = call_id;
}

// A URI without a host, or one that cannot be written, gives an empty text, so a malformed caller
// address does not stop the report of the call.
std::string written_uri(const sip::Uri& uri) {
  if (uri.host.empty()) return "";
  try {
    return uri.to_string();
  } catch (...) {
    return "";
  }
}

int64_t seconds_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

JournalCall journal_call(const std::string& call_id, const std::string& name, const std::string& number, bool incoming,
                         const SessionCallContext& session) {
  JournalCall call;
  call.call_id = call_id;
  call.name = name;
  call.number = number;
  call.incoming = incoming;
  call.account_id = session.account_id;
  call.profile_id = session.profile_id;
  call.line_label = session.line_label;
  return call;
}

// The returned function holds a reference to the engine and must not outlive it.
CallJournal::Log journal_log(qv_engine& engine) {
  return [&engine](const std::string& line) { engine.app_log.write("APP", line); };
}

}  // namespace

SessionCallContext session_call_context(const qv_engine& engine, const storage::SipAccount& account) {
  SessionCallContext session;
  session.account_id = account.id;
  session.profile_id = account.profile_id;
  session.username = account.username;
  // A hosted account leaves both label and provider empty. For the others the label falls back to
  // the username when the account has no name, and the provider is looked up only when there is a
  // database to read.
  if (!account.hosted_profile) {
    session.line_label = account.account_name.empty() ? account.username : account.account_name;
    if (!engine.database_path.empty()) {
      session.provider_id = storage::usage_operator_code(engine.database_path, account.profile_id);
    }
  }
  return session;
}

void report_incoming_call(qv_engine& engine, SipWorker& worker, const SessionCallContext& session,
                          const sip::Address& remote, const std::string& call_id, bool video_offered,
                          bool video_enabled, bool observer) {
  // The display name wins over the user part: "Ann" with user "ann" is shown as "Ann", and an
  // empty name is shown as "ann".
  const std::string caller = remote.display_name.empty() ? remote.uri.user : remote.display_name;
  set_latest_call(engine, call_id);
  {
    std::lock_guard lock(engine.calls_mutex);
    CallEntry& call = engine.calls[call_id];
    set_session(call, worker, session);
    call.incoming = true;
    call.video_offered = video_offered;
    call.video_enabled = video_enabled;
    call.observer = observer;
    call.remote = caller;
    call.remote_number = remote.uri.user;
    call.remote_aor = written_uri(remote.uri);
    // Asks for one history row when this call ends; report_call_state clears the flag when it
    // takes the values.
    call.history_pending = true;
    call.answered = false;
    // Zero means that no place has been given yet. A repeated report of the same call keeps its
    // first number, so the call does not move in the snapshot, which is sorted by it.
    if (call.call_sequence == 0) call.call_sequence = ++engine.call_sequence;
  }
  // The fallback to the whole URI matches the choice made for the history row at the end of the
  // call, so the journal and the history agree on the number.
  const std::string number = remote.uri.user.empty() ? written_uri(remote.uri) : remote.uri.user;
  engine.call_journal.open(engine.database_path, journal_call(call_id, caller, number, true, session),
                           journal_log(engine));
  const uint64_t n = ++engine.incoming_call_counter;
  std::fprintf(stderr, "QV_INCOMING sequence=%llu caller=%s\n", static_cast<unsigned long long>(n), caller.c_str());
}

void report_video_request(qv_engine& engine, SipWorker& worker, const std::string& call_id) {
  uint64_t n = 0;
  {
    std::lock_guard lock(engine.latest_call_mutex);
    engine.latest_call_id = call_id;
    engine.incoming_video_pending.store(true);
    // The number is drawn under the same lock as the call id and the flag, so a reader holding
    // that lock sees all three from one request. The entry then gets a copy of the same number.
    n = ++engine.incoming_video_sequence;
  }
  {
    std::lock_guard lock(engine.calls_mutex);
    CallEntry& call = engine.calls[call_id];
    call.worker = &worker;
    call.incoming_video_pending = true;
    call.incoming_video_sequence = n;
  }
  notify_engine_event(engine);
  engine.write_video_log("incoming-video-request sequence=" + std::to_string(n));
  std::fprintf(stderr, "QV_VIDEO request_sequence=%llu call_id=%s\n", static_cast<unsigned long long>(n),
               call_id.c_str());
}

void report_video_state(qv_engine& engine, const std::string& call_id, int media_id, bool active) {
  engine.write_video_log("video-state media=" + std::to_string(media_id) + " active=" + (active ? "1" : "0"));
  {
    std::lock_guard lock(engine.calls_mutex);
    CallEntry& call = engine.calls[call_id];
    call.video_active = active;
    call.media_id = media_id;
    // Active video settles a waiting request; a report of inactive video leaves the request open.
    if (active) call.incoming_video_pending = false;
  }
  const uint64_t n = ++engine.video_state_counter;
  notify_engine_event(engine);
  std::fprintf(stderr, "QV_VIDEO state_sequence=%llu active=%d\n", static_cast<unsigned long long>(n),
               active ? 1 : 0);
}

void report_remote_hold(qv_engine& engine, SipWorker& worker, const std::string& call_id, bool held) {
  {
    std::lock_guard lock(engine.calls_mutex);
    const auto found = engine.calls.find(call_id);
    if (found == engine.calls.end()) return;
    CallEntry& call = found->second;
    // Only the worker that holds the call may change the flag, and only in state 3 or 4. A repeat
    // of the present value returns here too, so it raises no event.
    if (call.worker != &worker || (call.state != 3 && call.state != 4) || call.remote_held == held) return;
    call.remote_held = held;
  }
  notify_engine_event(engine);
}

void report_conference(qv_engine& engine, const std::vector<std::string>& call_ids, bool active, bool hosted,
                       bool session_callback) {
  {
    std::lock_guard lock(engine.calls_mutex);
    std::vector<std::string> participants;
    // The names are gathered in a pass of their own because each entry gets the full list. A call
    // with no remote is left out: for ids a and b where only a has the remote "Ann", both entries
    // list just "Ann".
    for (const auto& id : call_ids) {
      const auto found = engine.calls.find(id);
      if (found != engine.calls.end() && !found->second.remote.empty()) participants.push_back(found->second.remote);
    }
    for (const auto& id : call_ids) {
      auto found = engine.calls.find(id);
      if (found == engine.calls.end()) {
        // The local conference's callback skips ids that are not in the table, while a session may
        // report a conference call before anything else is known of it, so its entry is created.
        if (!session_callback) continue;
        found = engine.calls.emplace(id, CallEntry{}).first;
      }
      CallEntry& call = found->second;
      call.conference = active;
      // An inactive report clears all four fields. The member ids are kept for a local conference
      // only; a hosted one has an empty list.
      call.hosted_conference = active && hosted;
      call.conference_call_ids = active && !hosted ? call_ids : std::vector<std::string>{};
      call.participants = active ? participants : std::vector<std::string>{};
    }
  }
  notify_engine_event(engine);
  if (session_callback) {
    std::fprintf(stderr, "QV_CONFERENCE state active=%d calls=%u\n", active ? 1 : 0,
                 static_cast<unsigned>(call_ids.size()));
  } else {
    engine.app_log.write("APP", std::string("Conference ") + (active ? "active" : "cleared") +
                                    " participants=" + std::to_string(call_ids.size()));
  }
}

void report_call_state(qv_engine& engine, SipWorker& worker, const SessionCallContext& session, int state,
                       int status, const std::string& call_id, const std::string& text) {
  // Mute reports leave before the general part, so their state and status do not overwrite those
  // of the call. For an unknown call nothing is created and no event is raised.
  if (text == "Microphone muted" || text == "Microphone unmuted") {
    {
      std::lock_guard lock(engine.calls_mutex);
      const auto found = engine.calls.find(call_id);
      if (found == engine.calls.end()) return;
      found->second.microphone_muted = text == "Microphone muted";
    }
    notify_engine_event(engine);
    return;
  }
  const bool ended = state == 6 || state == 7;
  // These carry work out of the locked block. An empty value means that this report does not call
  // for that step.
  std::string recording_path;
  std::optional<CallHistoryValues> history;
  std::optional<JournalCall> journal;
  std::optional<int64_t> journal_connected_at;
  int64_t usage_time = 0;
  if (!call_id.empty()) {
    std::lock_guard lock(engine.calls_mutex);
    CallEntry& call = engine.calls[call_id];
    set_session(call, worker, session);
    // The first report of a dialed call has no remote yet and takes the oldest queued target, so
    // targets and calls are matched in dialing order. The target is then both name and number for
    // the journal and the history.
    if (call.remote.empty() && !worker.pending_dial_targets.empty()) {
      call.remote = worker.pending_dial_targets.front();
      worker.pending_dial_targets.pop_front();
      call.incoming = false;
      call.call_sequence = ++engine.call_sequence;
      call.history_pending = true;
      call.answered = false;
      journal = journal_call(call_id, call.remote, call.remote, false, session);
    }
    // The prefix is 19 characters long, so the path starts at index 19. With nothing after the
    // prefix the path stays empty and no recording is stored below.
    if (text.size() > 18 && starts_with(text, "Recording started: ")) {
      call.recording = true;
      recording_path = text.substr(19);
    } else if (text == "Recording stopped" || ended) {
      call.recording = false;
    }
    call.state = state;
    if (text == "Hosted conference participant") {
      call.conference_participant = true;
    } else if (text == "Hosted conference host" || text == "Hosted conference cleared") {
      call.conference_participant = false;
    }
    if (text == "Call parked") {
      call.parked = true;
    } else if (text == "Call unparked" || ended) {
      call.parked = false;
    }
    // An automatic resume belongs to a parked call and does not outlive the parking.
    if (!call.parked) call.automatic_resume = false;
    if (ended) call.remote_held = false;
    call.status_code = status;
    const bool transfer_failure = status >= 400 && (text == "Transfer failed" || text == "Transfer rejected");
    // A hold is confirmed by state 4 with status 200. Leaving state 4 or a failure status
    // withdraws it, except for a failed transfer: state 4 with 403 and "Transfer failed" leaves
    // the call held, so the confirmation stays. Other statuses in state 4 change nothing.
    if (state != 4 || (status > 399 && !transfer_failure)) {
      call.hold_confirmed = false;
    } else if (status == 200) {
      call.hold_confirmed = true;
    }
    // This counter and the other failure counters only go up, so a reader can tell a second
    // failure from the first even when the text is the same.
    if (starts_with(text, "Hold failed:")) ++call.hold_failure_sequence;
    if (starts_with(text, "Unable to activate call:")) {
      ++engine.activation_failure_sequence;
      // The failure is marked on every call in states 2 to 4, not just the reported one, and they
      // all get the same new number.
      for (auto& [id, each] : engine.calls) {
        if (each.state >= 2 && each.state <= 4) each.activation_failure_sequence = engine.activation_failure_sequence;
      }
    }
    if (text == "Holding call") {
      call.hold_in_progress = true;
    } else if (text == "Call held" || starts_with(text, "Hold failed:") || ended) {
      call.hold_in_progress = false;
    }
    bool merge_lines = false;
    if (text == "Conference merge pending") {
      call.merge_state = "pending";
      call.merge_missing_call_ids.clear();
    } else if (text == "Conference merge settled") {
      call.merge_state = "idle";
    } else if (text == "Conference merge completed") {
      call.merge_state = "succeeded";
    } else if (text == "Conference merge failed") {
      call.merge_state = "failed";
      merge_lines = true;
    } else if (text == "Conference merge partial" || starts_with(text, "Conference merge partial\n")) {
      call.merge_state = "partial";
      merge_lines = true;
    }
    if (merge_lines) {
      // The missing ids follow the first line, one per line. In "Conference merge partial\nb\nc"
      // the break is at 24, so the loop takes "b" from 25 and "c" from 27, then stops as no
      // further break is found. A text without a break leaves the list empty.
      call.merge_missing_call_ids.clear();
      const size_t first = text.find('\n');
      if (first != std::string::npos) {
        size_t from = first + 1;
        while (true) {
          const size_t end = text.find('\n', from);
          call.merge_missing_call_ids.push_back(text.substr(from, end == std::string::npos ? end : end - from));
          if (end == std::string::npos) break;
          from = end + 1;
        }
      }
      ++call.merge_failure_sequence;
    }
    if (transfer_failure) {
      ++call.transfer_failure_sequence;
      call.transfer_failure_status = status;
    }
    if (ended) {
      call.incoming_video_pending = false;
      // Read by last_ended_call_json to find the entry again.
      engine.last_ended_call_id = call_id;
    }
    if (state == 3) {
      if (call.first_active_time == 0) call.first_active_time = seconds_now();
      call.answered = true;
      // Only the first time in state 3 counts, so coming back from hold does not restart the call.
      // The steady clock serves the duration, which a change of the system time must not bend; the
      // system clock serves the time of answer that is shown and journaled, in seconds there and
      // in milliseconds here.
      if (!call.connected_at) {
        call.connected_at = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count();
        call.answered_at = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
        if (call.history_pending) journal_connected_at = *call.answered_at / 1000;
      }
    } else if (ended && call.history_pending) {
      // Cleared before the values are built, so a second end report, such as 7 after 6, produces
      // no second row.
      call.history_pending = false;
      CallHistoryValues values;
      values.name = call.remote;
      values.number = !call.incoming ? call.remote : (call.remote_number.empty() ? call.remote_aor : call.remote_number);
      values.incoming = call.incoming;
      values.answered = call.answered;
      // A call that was never active keeps an empty duration, which sets it apart from one that
      // lasted 0 seconds. The division drops the fraction: 25.9 seconds are stored as 25.
      if (call.connected_at) {
        const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count();
        values.duration_seconds = std::max<int64_t>(0, (now - *call.connected_at) / 1'000'000'000);
      }
      values.account_id = session.account_id;
      values.profile_id = session.profile_id;
      values.line_label = session.line_label;
      values.end_reason = text == "Do Not Disturb" ? "dnd" : "";
      history = std::move(values);
    }
    // The time is offered again with each further report until the observation has been stored
    // once.
    if (!call.usage_reported) usage_time = call.first_active_time;
  }
  settle_pending_operation(engine, call_id, state, status, text);
  if (status > 399) {
    engine.write_video_log("call-failure state=" + std::to_string(state) + " status=" + std::to_string(status) +
                           " detail=" + text);
  }
  if (text.find("Transfer") != std::string::npos || text.find("transfer") != std::string::npos) {
    engine.write_video_log("transfer-state state=" + std::to_string(state) + " status=" + std::to_string(status) +
                           " detail=" + text);
  }
  {
    std::lock_guard lock(engine.latest_call_mutex);
    engine.latest_call_id = call_id;
    if (ended) engine.incoming_video_pending.store(false);
  }
  if (!recording_path.empty()) store_call_recording(engine, call_id, recording_path);
  // If the first report of a call already ends it, history is set as well, and the row is written
  // at once without a journal entry.
  if (journal && !history) engine.call_journal.open(engine.database_path, *journal, journal_log(engine));
  // Comes after the opening, because a dialed call may be reported active in its very first report
  // and must be in the journal before its time of answer.
  if (journal_connected_at) {
    engine.call_journal.answered(engine.database_path, call_id, *journal_connected_at, journal_log(engine));
  }
  if (history) write_call_history(engine, call_id, *history);
  if (usage_time != 0 && store_usage_observation(engine, session, usage_time)) {
    std::lock_guard lock(engine.calls_mutex);
    // The entry is looked up again because the table was unlocked in the meantime and a reference
    // from before may no longer hold.
    const auto found = engine.calls.find(call_id);
    if (found != engine.calls.end()) found->second.usage_reported = true;
  }
  notify_engine_event(engine);
  std::fprintf(stderr, "QV_CALL state=%d status=%d call_id=%s detail=%s\n", state, status, call_id.c_str(),
               text.c_str());
  engine.app_log.write("APP", "Call state=" + std::to_string(state) + " status=" + std::to_string(status) + " " +
                                  text);
}

bool report_command_failure(qv_engine& engine, const std::string& call_id, int status, const std::string& text) {
  {
    std::lock_guard lock(engine.calls_mutex);
    const auto found = engine.calls.find(call_id);
    // States 1 to 5 are the live ones. Outside them nothing is touched, and the false result
    // leaves the report to the caller.
    if (found == engine.calls.end() || found->second.state < 1 || found->second.state > 5) return false;
    ++found->second.command_failure_sequence;
    found->second.command_failure = text;
  }
  set_engine_last_error(engine, text);
  notify_engine_event(engine);
  engine.app_log.write("APP", "Call command failed status=" + std::to_string(status) + " " + text);
  return true;
}

}  // namespace quillon::engine
