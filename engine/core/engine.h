#pragma once

// The engine record behind the C interface, for the engine's own files and
// its tests. The host sees only engine/core/qv_engine.h.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/call_handling/auto_answer.h"
#include "engine/call_handling/rules.h"
#include "engine/core/app_log.h"
#include "engine/core/call_journal.h"
#include "engine/core/engine_runtimes.h"
#include "engine/core/lock_rank.h"
#include "engine/core/qv_engine.h"
#include "sip/calls/registration_binding.h"
#include "sip/calls/registration_session.h"
#include "sip/calls/session_types.h"
#include "sip/simple/message_waiting.h"
#include "sip/transport/wake_signal.h"
#include "storage/account/sip_account.h"
#include "storage/sqlite_db.h"

namespace quillon::engine {

struct SipWorker {
  std::atomic<bool> hosted{false};
  std::atomic<bool> auto_speaker{false};
  std::atomic<bool> call_recording{false};  // the account's provisioning allows recording
  int64_t account_id = 0;  // 0: the first enabled account, active first
  std::atomic<int32_t> state{0};
  std::atomic<int64_t> registered_account_id{0};
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> push_wake_requests{0};
  std::atomic<uint64_t> push_wakes_handled{0};
  std::mutex mutex;  // the worker's timed waits
  std::condition_variable wake;
  sip::WakeSignal wake_signal;  // the running session's socket wait
  // 0 nothing asked, 1 removal asked, 2 removed or not needed, -1 unconfirmed.
  std::atomic<int32_t> unregistration{0};
  std::optional<storage::SipAccount> account_copy;  // push mode "PushSynchronous" only
  sip::RegistrationBinding binding;
  std::atomic<bool> binding_loaded{false};
  std::atomic<bool> keeps_bindings{false};
  sip::RegistrationNetwork network;
  std::atomic<bool> needs_own_registration{false};
  std::atomic<bool> registered{false};
  std::atomic<bool> finished{true};
  RankedMutex status_mutex{LockRank::worker_status, "worker_status"};
  // 0 none, 1 asked, 2 acknowledged, 3 seen by a session holding calls
  // (not an acknowledgement).
  std::atomic<int32_t> reload{0};
  std::thread thread;
  std::deque<std::string> pending_dial_targets;  // under calls_mutex

  // Wakes the worker's waits after a flag change.
  void notify() {
    { std::lock_guard lock(mutex); }
    wake.notify_all();
    wake_signal.signal();
  }
};

// One call of the call table, under calls_mutex.
struct CallEntry {
  int64_t account_id = 0;
  int32_t profile_id = 0;
  std::string line_label;  // empty for a hosted account
  int32_t state = 0;       // qv_call_state
  int32_t status_code = 0;
  bool hold_confirmed = false;
  bool hold_in_progress = false;
  uint64_t hold_failure_sequence = 0;
  uint64_t activation_failure_sequence = 0;
  uint64_t transfer_failure_sequence = 0;
  uint64_t merge_failure_sequence = 0;
  uint64_t command_failure_sequence = 0;
  std::string command_failure;
  std::string merge_state = "idle";
  std::vector<std::string> merge_missing_call_ids;
  int32_t transfer_failure_status = 0;
  bool incoming = false;
  SipWorker* worker = nullptr;
  std::string remote;
  std::string remote_number;
  std::string remote_aor;
  uint64_t call_sequence = 0;
  bool history_pending = false;
  bool answered = false;
  int64_t first_active_time = 0;  // seconds since 1970
  bool usage_reported = false;
  std::optional<int64_t> connected_at;  // steady-clock nanoseconds
  std::optional<int64_t> answered_at;   // milliseconds since 1970
  bool recording = false;
  bool microphone_muted = false;
  bool remote_held = false;
  bool parked = false;
  bool automatic_resume = false;
  bool observer = false;
  bool video_active = false;
  bool video_offered = false;
  bool video_enabled = false;
  bool incoming_video_pending = false;
  uint64_t incoming_video_sequence = 0;
  int32_t media_id = 0;
  bool conference = false;
  bool hosted_conference = false;
  bool conference_participant = false;
  std::vector<std::string> conference_call_ids;
  std::vector<std::string> participants;
};

// The media layer's per-call texts and ZRTP trust, replaced by tests.
struct CallMediaAccess {
  std::function<std::string(int32_t media_id)> audio_stats;  // empty: no audio session
  std::function<std::string(int32_t media_id)> security;     // empty: unknown
  std::function<int(int32_t media_id, const char* sas, uint32_t verified)> verify_sas;
};
CallMediaAccess owned_media_access();

struct Fnv1a {
  size_t operator()(const std::string& text) const {
    uint64_t h = 14695981039346656037ull;
    for (unsigned char c : text) {
      h ^= c;
      h *= 1099511628211ull;
    }
    return static_cast<size_t>(h);
  }
};

struct RegistrationEntry {
  int32_t state = 0;
  int32_t status_code = 0;
  std::string detail;
};

// One registration session as the worker runs it; tests replace it with
// scripted sessions.
using SessionEntry = std::function<bool(sip::RegistrationSessionInputs&)>;

// The waits of the worker body, shortened by tests.
struct WorkerTimings {
  std::chrono::milliseconds backoff_unit{1000};     // one "Retrying in 1s" step
  std::chrono::milliseconds network_wait{1000};     // waiting for the network
  std::chrono::milliseconds cleanup_wait{2000};     // "Retrying cleanup in 2s"
  std::chrono::milliseconds reload_wait{2000};      // reload acknowledgement
};

}  // namespace quillon::engine

struct qv_engine {
  using SipWorker = quillon::engine::SipWorker;
  using RankedMutex = quillon::engine::RankedMutex;
  using LockRank = quillon::engine::LockRank;

  SipWorker first_worker;
  RankedMutex call_handling_mutex{LockRank::call_handling, "call_handling"};
  // Under call_handling_mutex: the countdown, the calls refused on arrival
  // (at most 32, oldest first) and the countdown's steady clock in ms
  // (empty: std::chrono::steady_clock; tests drive their own).
  quillon::call_handling::AutoAnswerTracker auto_answer;
  std::deque<quillon::call_handling::RejectedCall> rejected_calls;
  std::function<int64_t()> call_handling_clock;
  // The call settings' connection, under call_handling_mutex: the call poll
  // runs four times a second.
  quillon::storage::KeptConnection call_handling_database{SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, 3000};
  // The connection of the reads every poll and push makes (the device
  // choices, the voicemail account), read-only.
  RankedMutex poll_database_mutex{LockRank::leaf, "poll_database"};
  quillon::storage::KeptConnection poll_database{SQLITE_OPEN_READONLY, 3000};
  std::shared_ptr<quillon::sip::SharedLocalConference> local_conference;  // the calls of every non-hosted account
  std::atomic<int32_t> run_state{0};
  RankedMutex run_mutex{LockRank::run, "run"};
  bool stored_accounts_mode = false;
  bool report_url_required = true;
  std::list<std::unique_ptr<SipWorker>> extra_workers;
  std::vector<SipWorker*> workers;
  std::atomic<SipWorker*> active_worker{nullptr};
  std::string database_path;
  RankedMutex message_waiting_mutex{LockRank::leaf, "message_waiting"};
  std::map<int64_t, quillon::sip::MessageWaiting> message_waiting_table;
  quillon::engine::AppLog app_log;
  std::unique_ptr<quillon::engine::XmppRuntime> xmpp_runtime;
  std::atomic<int32_t> mirrored_state{0};
  std::atomic<int32_t> mirrored_status_code{0};
  std::atomic<uint64_t> incoming_video_sequence{0};
  std::atomic<bool> incoming_video_pending{false};
  std::atomic<uint64_t> call_sequence{0};
  uint64_t activation_failure_sequence = 0;  // under calls_mutex
  RankedMutex last_error_mutex{LockRank::leaf, "last_error"};
  std::string last_error;
  RankedMutex mirror_mutex{LockRank::mirror, "mirror"};
  int64_t last_report_account_id = 0;
  int32_t last_report_state = 0;
  int32_t last_report_status_code = 0;
  std::string last_report_detail = "Not configured";
  std::unordered_map<int64_t, quillon::engine::RegistrationEntry> account_registrations;
  // Moves on with every write of the mirror above, under its mutex.
  std::atomic<uint64_t> registration_revision{0};
  RankedMutex latest_call_mutex{LockRank::leaf, "latest_call"};
  std::string latest_call_id;
  RankedMutex event_callback_mutex{LockRank::leaf, "event_callback"};
  int (*event_callback)(uintptr_t) = nullptr;
  uintptr_t event_callback_user = 0;
  RankedMutex command_mutex{LockRank::command, "command"};
  std::deque<quillon::sip::CallCommand> command_queue;
  // The running sessions' wake signals: signalled after every command queued.
  quillon::sip::WakeHub worker_wakes;
  std::string pending_call_id;
  std::vector<std::string> pending_calls;
  std::unordered_map<std::string, uint64_t> hold_requests;
  RankedMutex calls_mutex{LockRank::calls, "calls"};
  std::unordered_map<std::string, quillon::engine::CallEntry, quillon::engine::Fnv1a> calls;
  std::string last_ended_call_id;  // under calls_mutex
  quillon::engine::CallJournal call_journal;
  // Whether the data folder can be written, probed at creation and again
  // when asked, at most every 5 s; empty when it can.
  RankedMutex storage_problem_mutex{LockRank::storage_probe, "storage_problem"};
  std::string storage_problem;
  std::chrono::steady_clock::time_point storage_probed{};
  // The open storage batch of the host thread's provisioning apply.
  std::unique_ptr<quillon::storage::StorageBatch> storage_batch;
  RankedMutex messaging_mutex{LockRank::messaging, "messaging"};
  std::unique_ptr<quillon::sip::SimpleRuntime> simple_runtime;
  RankedMutex ui_snapshot_mutex{LockRank::ui_snapshot, "ui_snapshot"};
  std::string ui_snapshot_with_images;
  std::string ui_snapshot_without_images;

  // Seams for the later engine issues and for tests; set before start.
  quillon::engine::SessionEntry session_entry;
  quillon::engine::WorkerTimings timings;
  // Fills the remaining session inputs (calls, messaging); empty leaves
  // the stand-ins: a poll that finds nothing and a call state that logs.
  std::function<void(qv_engine&, SipWorker&, quillon::sip::RegistrationSessionInputs&)> complete_session_inputs;
  // Media texts of the calls snapshot and the ZRTP check.
  quillon::engine::CallMediaAccess call_media = quillon::engine::owned_media_access();
  // The video log (qv_engine_create gives the real one; also call control's).
  std::function<void(const std::string&)> write_video_log = [](const std::string&) {};
  // Call control's hooks for every session (empty: the stand-ins).
  std::function<quillon::sip::CallControlHooks()> make_call_hooks;
  std::atomic<uint64_t> incoming_call_counter{0};
  std::atomic<uint64_t> video_state_counter{0};
};

namespace quillon::engine {

// Writes "Error: " + message under APP and keeps it as the last error.
void set_engine_last_error(qv_engine& engine, const std::string& message);
std::string engine_last_error(qv_engine& engine);
// Calls the host's callback with no engine lock held.
void notify_engine_event(qv_engine& engine);
// Why the data folder cannot be written (empty when it can), probed again
// when the last probe is older than `max_age`; a change is logged once.
std::string probe_storage(qv_engine& engine, std::chrono::milliseconds max_age);
// Empties both cached UI snapshots.
void invalidate_ui_snapshot(qv_engine& engine);
// True on a thread that runs an engine worker body.
bool on_engine_worker_thread();

// Size-query copy: copies min(capacity - 1, size) bytes and a NUL when a
// buffer and a capacity above 0 are given; returns size + 1.
size_t copy_text_out(const std::string& text, char* buffer, size_t capacity);
// malloc'ed NUL-terminated copy; null when out of memory.
char* malloc_text(const std::string& text);

// Registration mirror.
void report_worker_registration(qv_engine& engine, SipWorker& worker, int32_t state, int32_t code,
                                const std::string& text);
void record_engine_registration(qv_engine& engine, int32_t state, int32_t code, const std::string& text,
                                int64_t account_id);
// Under command_mutex: removes the queued dials of `account_id` (every
// account when `all`), completing each hand-over as not taken.
void purge_queued_dials_locked(qv_engine& engine, int64_t account_id, bool all);
void report_sip_worker_failure(qv_engine& engine, SipWorker& worker, const std::string& text);
std::string registration_snapshot(qv_engine& engine);
void store_message_waiting(qv_engine& engine, int64_t account_id, const sip::MessageWaiting& summary);
sip::MessageWaiting message_waiting_for_account(qv_engine& engine, int64_t account_id);

// Worker.
void start_worker_thread(qv_engine& engine, SipWorker& worker);
void stop_and_join_worker(SipWorker& worker);
void run_sip_worker_body(qv_engine& engine, SipWorker& worker);
bool run_sip_parser_self_test(std::string& error);
bool worker_can_dial(qv_engine& engine, SipWorker& worker);
// The first worker's run-state changes: from starting or running only, so a
// stop under way (4) is never overwritten.
void first_worker_move_run_state(qv_engine& engine, SipWorker& worker, int32_t to);
void log_thread_exception(const char* thread, const char* type, const char* message);

// Binding recovery.
bool load_worker_binding(qv_engine& engine, SipWorker& worker, storage::SipAccount& account, std::string& error);
bool cleanup_disabled_account_bindings(qv_engine& engine, SipWorker& worker, const storage::SipAccount& account,
                                       std::string& error);
void retry_binding_cleanup(qv_engine& engine, SipWorker& worker, const std::string& error);
bool restore_stopped_registration_binding(qv_engine& engine, SipWorker& worker);
bool confirm_stopped_binding(qv_engine& engine, SipWorker& worker);
std::function<void(bool, const sip::Message&)> sip_trace_callback(qv_engine& engine);

// Start and stop.
int reload_sip_workers(qv_engine& engine, bool unregister);

// Dial hand-over.
int dispatch_dial(qv_engine& engine, const char* target, bool video);

}  // namespace quillon::engine
