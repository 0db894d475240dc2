/*
 * Answers the engine's C interface from scripts a test sets beforehand, and logs calls so the test
 * can check them afterwards. A script is a list of numbers or texts kept under the exact name of a
 * C function; that function takes the next entry on each call and stays on the last one. Scripts,
 * positions, log and handed-out texts live in one process-wide State behind one mutex, so they
 * carry over from test to test until reset() runs. Call reset() before scripting, since it drops
 * scripts as well as the log.
 */
#include "tests/fakes/fake_qv_engine/fake_qv_engine.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

// The handle carries no data: the functions below test it against null and never look inside, and
// State holds the one instance that is handed out.
struct qv_engine {
  int unused = 0;
};

namespace quillon::fake_engine {

namespace {

// The mutex is not recursive. The helpers below lock it themselves, so none of them may be called
// while the caller holds it. The two index maps hold the position of the next entry for a name;
// they keep growing past the end of a list and are clamped when read.
struct State {
  std::mutex mutex;
  std::map<std::string, std::vector<int64_t>> results;
  std::map<std::string, size_t> result_index;
  std::map<std::string, std::vector<std::string>> texts;
  std::map<std::string, size_t> text_index;
  std::set<std::string> null_texts;
  std::vector<std::string> log;
  std::set<void*> outstanding;
  int freed = 0;
  qv_engine engine;
};

// Built on first use, so it is ready even if a static initializer elsewhere scripts something
// before main.
State& state() {
  static State s;
  return s;
}

// Ends the recursion of the template below. It has to be declared first, because
// argument-dependent lookup for a stream searches std and would not find it here.
void add(std::ostringstream&) {}
template <class T, class... Rest>
void add(std::ostringstream& out, const T& first, const Rest&... rest) {
  // One space goes before each argument and nothing is quoted, so an argument that contains spaces
  // looks like several. Compare log lines whole rather than splitting them.
  out << ' ';
  // Streaming a null char pointer is undefined, so C strings are picked out by type and null is
  // logged as a word.
  if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*>) {
    out << (first ? first : "(null)");
  } else {
    out << first;
  }
  add(out, rest...);
}

// Logs one call as its name followed by its arguments: dialing "bob" gives "qv_engine_dial bob".
// The line is formatted before the lock is taken, so the lock covers just the append.
template <class... A>
void note(const char* name, const A&... args) {
  std::ostringstream out;
  out << name;
  add(out, args...);
  std::lock_guard lock(state().mutex);
  state().log.push_back(out.str());
}

// Takes the next scripted number, or the fallback if the name has no script or an empty one. With
// {5, 7} scripted, successive calls give 5, 7, 7, 7.
int64_t result(const char* name, int64_t fallback) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  auto it = s.results.find(name);
  // The empty check must come before the clamp below: size() - 1 on an empty list would wrap to a
  // huge index.
  if (it == s.results.end() || it->second.empty()) return fallback;
  size_t& i = s.result_index[name];
  const int64_t r = it->second[std::min(i, it->second.size() - 1)];
  ++i;
  return r;
}

// The same stepping as result(), but with no fallback: false means nothing is scripted, and text
// is left as it was.
bool next_text(const char* name, std::string& text) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  auto it = s.texts.find(name);
  if (it == s.texts.end() || it->second.empty()) return false;
  size_t& i = s.text_index[name];
  text = it->second[std::min(i, it->second.size() - 1)];
  ++i;
  return true;
}

// The text the next copy of that name would give, without taking it.
bool peek_text(const char* name, std::string& text) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  auto it = s.texts.find(name);
  if (it == s.texts.end() || it->second.empty()) return false;
  // Clamped exactly as in next_text, so the two agree on the entry, including when the list has
  // run out and the last one repeats.
  text = it->second[std::min(s.text_index[name], it->second.size() - 1)];
  return true;
}

// Returns the full size with the terminator, even if the buffer got less, and 0 when nothing is
// scripted. A call that only asks for the size, with a null buffer, takes an entry too. With {"a",
// "bb"} the size call returns 2, and the copy into 2 bytes then writes "b" and returns 3, which is
// how a test can make a text grow between the two calls. A single scripted text answers both
// alike.
size_t copy_text(const char* name, char* buffer, size_t capacity) {
  std::string text;
  if (!next_text(name, text)) return 0;
  if (buffer && capacity > 0) {
    // One byte is kept for the terminator, so a short buffer gets a cut but terminated string.
    // Capacity is known to be above zero here, so the subtraction cannot wrap.
    const size_t n = std::min(capacity - 1, text.size());
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
  }
  return text.size() + 1;
}

// Gives a heap copy the caller must hand to qv_engine_free_string. Null comes back when
// set_null_text named the function or no text is scripted; a forced null takes no entry from the
// list.
char* allocated_text(const char* name) {
  {
    // This lock has its own block because next_text locks the same mutex; holding it across that
    // call would deadlock.
    std::lock_guard lock(state().mutex);
    if (state().null_texts.count(name)) return nullptr;
  }
  std::string text;
  if (!next_text(name, text)) return nullptr;
  // Allocated with malloc to match the free in qv_engine_free_string.
  char* out = static_cast<char*>(std::malloc(text.size() + 1));
  std::memcpy(out, text.c_str(), text.size() + 1);
  std::lock_guard lock(state().mutex);
  state().outstanding.insert(out);
  return out;
}

}  // namespace

qv_engine* engine() { return &state().engine; }

// Texts still held by callers stay in the outstanding set, since they have yet to be freed. One
// handed out before the reset and freed after it therefore counts towards the new freed total.
void reset() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.results.clear();
  s.result_index.clear();
  s.texts.clear();
  s.text_index.clear();
  s.null_texts.clear();
  s.log.clear();
  s.freed = 0;
}

void set_result(const std::string& function, int64_t r) { set_results(function, {r}); }

// Replaces any earlier list and starts again at its first entry. An empty list acts like no
// script, so the function goes back to its fallback.
void set_results(const std::string& function, std::vector<int64_t> results) {
  std::lock_guard lock(state().mutex);
  state().results[function] = std::move(results);
  state().result_index[function] = 0;
}

void set_text(const std::string& function, std::string text) { set_texts(function, {std::move(text)}); }

void set_texts(const std::string& function, std::vector<std::string> texts) {
  std::lock_guard lock(state().mutex);
  state().texts[function] = std::move(texts);
  state().text_index[function] = 0;
  // The null mark is checked before the texts, so it would hide the new list if it stayed.
  state().null_texts.erase(function);
}

// Affects the functions that return an allocated string; those that fill a buffer never look at
// this mark. A list already scripted is kept but hidden, and set_texts or reset() lifts the mark.
void set_null_text(const std::string& function) {
  std::lock_guard lock(state().mutex);
  state().null_texts.insert(function);
}

// Returns a copy, so a test can walk it while other threads go on logging.
std::vector<std::string> log() {
  std::lock_guard lock(state().mutex);
  return state().log;
}

std::vector<std::string> calls_of(const std::string& function) {
  std::vector<std::string> out;
  for (const auto& line : log()) {
    // Matches the bare name or the name and a space, so asking for qv_engine_copy_ui_snapshot does
    // not also return the calls of qv_engine_copy_ui_snapshot_with_images.
    if (line == function || line.rfind(function + " ", 0) == 0) out.push_back(line);
  }
  return out;
}

// Leaves scripts and their positions alone, so a test can check a later phase without scripting
// again.
void clear_log() {
  std::lock_guard lock(state().mutex);
  state().log.clear();
}

int outstanding_texts() {
  std::lock_guard lock(state().mutex);
  return static_cast<int>(state().outstanding.size());
}

int freed_texts() {
  std::lock_guard lock(state().mutex);
  return state().freed;
}

}  // namespace quillon::fake_engine

using quillon::fake_engine::allocated_text;
using quillon::fake_engine::copy_text;
using quillon::fake_engine::note;
using quillon::fake_engine::result;

// The whole body of a function that returns a number. It needs a parameter called engine and
// returns by itself, so nothing can follow it. The call is logged before the null check, so one on
// a null engine shows in the log but takes no scripted entry. The type of null_value sets the
// cast: functions returning int64_t pass int64_t{-1}, as a plain -1 would cut a scripted
// 4294967297 down to 1. Logging and taking the result lock separately, so with several threads
// their orders may differ.
#define FAKE_INT(name, null_value, fallback, ...)  \
  note(#name, ##__VA_ARGS__);                    \
  if (!engine) return null_value;                \
  return static_cast<decltype(null_value)>(result(#name, fallback))

extern "C" {

// Not logged, and each call returns the same handle whatever the configuration.
qv_engine* qv_engine_create(const qv_engine_config*) { return quillon::fake_engine::engine(); }
// Frees nothing, as the handle belongs to State. The log shows 1 for a real handle and 0 for null.
void qv_engine_destroy(qv_engine* engine) { note("qv_engine_destroy", engine != nullptr); }
// The callback is dropped, so no event ever arrives from here; code that waits for one has to be
// driven by the test.
void qv_engine_set_event_callback(qv_engine*, int (*)(uintptr_t), uintptr_t) { note("qv_engine_set_event_callback"); }
int qv_engine_state(qv_engine* engine) { FAKE_INT(qv_engine_state, 3, 2); }
int qv_engine_use_stored_accounts(qv_engine* engine) { FAKE_INT(qv_engine_use_stored_accounts, -1, 0); }
int qv_engine_make_report_url_optional(qv_engine* engine) { FAKE_INT(qv_engine_make_report_url_optional, -1, 0); }
int qv_engine_start(qv_engine* engine) { FAKE_INT(qv_engine_start, -1, 0); }
void qv_engine_stop(qv_engine*) { note("qv_engine_stop"); }
int qv_engine_reload_accounts(qv_engine* engine) { FAKE_INT(qv_engine_reload_accounts, -1, 0); }
int qv_engine_stop_registrations(qv_engine* engine) { FAKE_INT(qv_engine_stop_registrations, -1, 0); }
int qv_engine_set_active_sip_account(qv_engine* engine, int64_t id) {
  FAKE_INT(qv_engine_set_active_sip_account, -1, 0, id);
}
int qv_engine_network_changed(qv_engine* engine, int available) {
  FAKE_INT(qv_engine_network_changed, -1, 0, available);
}
// Takes no engine, so unlike its neighbours it has no null case.
size_t qv_engine_copy_network_path(char* buffer, size_t capacity) {
  note("qv_engine_copy_network_path", capacity);
  return copy_text("qv_engine_copy_network_path", buffer, capacity);
}
void qv_engine_log(qv_engine*, const char* text) { note("qv_engine_log", text); }
int qv_engine_sip_log_enabled(qv_engine* engine) { FAKE_INT(qv_engine_sip_log_enabled, 0, 0); }
size_t qv_engine_copy_storage_problem(qv_engine* engine, char* buffer, size_t capacity) {
  note("qv_engine_copy_storage_problem", capacity);
  return engine ? copy_text("qv_engine_copy_storage_problem", buffer, capacity) : 0;
}
// The capacity is logged, which lets a test tell a size query from the copy that follows it.
size_t qv_engine_copy_sip_log(qv_engine* engine, char* buffer, size_t capacity) {
  note("qv_engine_copy_sip_log", capacity);
  return engine ? copy_text("qv_engine_copy_sip_log", buffer, capacity) : 0;
}
int qv_engine_clear_sip_log(qv_engine* engine) { FAKE_INT(qv_engine_clear_sip_log, -1, 0); }
int qv_engine_export_sip_log(qv_engine* engine, const char* path) { FAKE_INT(qv_engine_export_sip_log, -1, 0, path); }
int qv_engine_registration_state(qv_engine* engine) { FAKE_INT(qv_engine_registration_state, 5, 4); }
// Scripted on its own with set_result and 1 by default. It does not follow the calls text that
// qv_engine_live_call_count reads, so a test that needs both to agree must script both.
int qv_engine_call_count(qv_engine* engine) { FAKE_INT(qv_engine_call_count, 0, 1); }
// Unnoted: the poll reads it every time.
uint64_t qv_engine_registration_revision(qv_engine* engine) {
  return engine ? static_cast<uint64_t>(result("qv_engine_registration_revision", 0)) : 0;
}
int qv_engine_registration_status_code(qv_engine* engine) { FAKE_INT(qv_engine_registration_status_code, 0, 200); }
// Not logged, so calls_of finds nothing for it.
size_t qv_engine_copy_registration_detail(qv_engine* engine, char* buffer, size_t capacity) {
  return engine ? copy_text("qv_engine_copy_registration_detail", buffer, capacity) : 0;
}
char* qv_engine_account_registration_status(qv_engine* engine) {
  note("qv_engine_account_registration_status");
  return engine ? allocated_text("qv_engine_account_registration_status") : nullptr;
}
int qv_engine_voicemail_count(qv_engine* engine) { FAKE_INT(qv_engine_voicemail_count, 0, 0); }
int qv_engine_voicemail_waiting(qv_engine* engine) { FAKE_INT(qv_engine_voicemail_waiting, 0, 0); }
int qv_engine_dial(qv_engine* engine, const char* target) { FAKE_INT(qv_engine_dial, -1, 0, target); }
int qv_engine_dial_video(qv_engine* engine, const char* target) { FAKE_INT(qv_engine_dial_video, -1, 0, target); }
int qv_engine_answer_call(qv_engine* engine, const char* id) { FAKE_INT(qv_engine_answer_call, -1, 0, id); }
int qv_engine_answer_call_with_video(qv_engine* engine, const char* id, int video) {
  FAKE_INT(qv_engine_answer_call_with_video, -1, 0, id, video);
}
int qv_engine_answer_incoming_video(qv_engine* engine, const char* id, int accept) {
  FAKE_INT(qv_engine_answer_incoming_video, -1, 0, id, accept);
}
int qv_engine_reject_call(qv_engine* engine, const char* id, int status) {
  FAKE_INT(qv_engine_reject_call, -1, 0, id, status);
}
int qv_engine_end_call(qv_engine* engine, const char* id) { FAKE_INT(qv_engine_end_call, -1, 0, id); }
int qv_engine_end_conference_participant(qv_engine* engine, const char* id) {
  FAKE_INT(qv_engine_end_conference_participant, -1, 0, id);
}
int qv_engine_mute_call(qv_engine* engine, const char* id, int muted) { FAKE_INT(qv_engine_mute_call, -1, 0, id, muted); }
int qv_engine_hold_call(qv_engine* engine, const char* id, int held) { FAKE_INT(qv_engine_hold_call, -1, 0, id, held); }
int qv_engine_set_call_video(qv_engine* engine, const char* id, int on) {
  FAKE_INT(qv_engine_set_call_video, -1, 0, id, on);
}
int qv_engine_send_dtmf(qv_engine* engine, const char* id, int event) { FAKE_INT(qv_engine_send_dtmf, -1, 0, id, event); }
int qv_engine_transfer_call(qv_engine* engine, const char* id, const char* target) {
  FAKE_INT(qv_engine_transfer_call, -1, 0, id, target);
}
int qv_engine_record_call(qv_engine* engine, const char* id, int on) { FAKE_INT(qv_engine_record_call, -1, 0, id, on); }
int qv_engine_attended_transfer(qv_engine* engine, const char* id, const char* other) {
  FAKE_INT(qv_engine_attended_transfer, -1, 0, id, other);
}
int qv_engine_merge_calls(qv_engine* engine, const char* id, const char* other) {
  FAKE_INT(qv_engine_merge_calls, -1, 0, id, other);
}
int qv_engine_split_conference(qv_engine* engine, const char* id) { FAKE_INT(qv_engine_split_conference, -1, 0, id); }
int qv_engine_forward_call(qv_engine* engine, const char* id, const char* target) {
  FAKE_INT(qv_engine_forward_call, -1, 0, id, target);
}
int qv_engine_verify_zrtp_sas(qv_engine* engine, const char* id, const char* sas, int verified) {
  FAKE_INT(qv_engine_verify_zrtp_sas, -1, 0, id, sas, verified);
}
size_t qv_engine_copy_pending_incoming_call_id(qv_engine* engine, char* buffer, size_t capacity) {
  return engine ? copy_text("qv_engine_copy_pending_incoming_call_id", buffer, capacity) : 0;
}
int qv_engine_incoming_video_pending(qv_engine* engine) { FAKE_INT(qv_engine_incoming_video_pending, 0, 0); }
int64_t qv_engine_incoming_video_sequence(qv_engine* engine) {
  FAKE_INT(qv_engine_incoming_video_sequence, int64_t{0}, 0);
}
// Counted from the calls text the next copy would give, so a scripted
// snapshot answers both.
int qv_engine_live_call_count(qv_engine* engine, int* ringing_incoming) {
  note("qv_engine_live_call_count");
  // Cleared before any early return, so the caller reads 0 rather than an old value when there is
  // no engine or no usable text.
  if (ringing_incoming) *ringing_incoming = 0;
  std::string text;
  if (!engine || !quillon::fake_engine::peek_text("qv_engine_copy_calls_json", text)) return 0;
  // Parsing with exceptions off turns bad text into a discarded value, which is not an object and
  // so ends as 0 calls.
  const auto json = nlohmann::json::parse(text, nullptr, false);
  const auto calls = json.is_object() ? json.find("calls") : json.end();
  if (!json.is_object() || calls == json.end() || !calls->is_array()) return 0;
  for (const auto& call : *calls) {
    if (!ringing_incoming || !call.is_object()) continue;
    const auto state = call.find("state");
    const auto incoming = call.find("incoming");
    // Counts calls in state 1 that are incoming. For
    // {"calls":[{"state":1,"incoming":true},{"state":3,"incoming":true}]} the function returns 2
    // and sets ringing_incoming to 1.
    if (state != call.end() && *state == 1 && incoming != call.end() && *incoming == true) ++*ringing_incoming;
  }
  // The size of the whole array: entries that are not objects are skipped by the loop but still
  // counted here.
  return static_cast<int>(calls->size());
}
size_t qv_engine_copy_calls_json(qv_engine* engine, char* buffer, size_t capacity) {
  note("qv_engine_copy_calls_json", capacity);
  return engine ? copy_text("qv_engine_copy_calls_json", buffer, capacity) : 0;
}
size_t qv_engine_copy_last_ended_call_json(qv_engine* engine, char* buffer, size_t capacity) {
  note("qv_engine_copy_last_ended_call_json", capacity);
  return engine ? copy_text("qv_engine_copy_last_ended_call_json", buffer, capacity) : 0;
}
size_t qv_engine_copy_ui_snapshot(qv_engine* engine, char* buffer, size_t capacity) {
  note("qv_engine_copy_ui_snapshot", capacity);
  return engine ? copy_text("qv_engine_copy_ui_snapshot", buffer, capacity) : 0;
}
// Scripted under its own name, so a text set for qv_engine_copy_ui_snapshot does not show up here.
size_t qv_engine_copy_ui_snapshot_with_images(qv_engine* engine, char* buffer, size_t capacity) {
  note("qv_engine_copy_ui_snapshot_with_images", capacity);
  return engine ? copy_text("qv_engine_copy_ui_snapshot_with_images", buffer, capacity) : 0;
}
int qv_engine_delete_contact(qv_engine* engine, int64_t id) { FAKE_INT(qv_engine_delete_contact, -1, 0, id); }
// Unscripted, this returns 1 whatever id comes in, so a test that cares about the saved id must
// script it.
int64_t qv_engine_save_group(qv_engine* engine, int64_t id, const char* name) {
  FAKE_INT(qv_engine_save_group, int64_t{-1}, 1, id, name);
}
int qv_engine_delete_group(qv_engine* engine, int64_t id) { FAKE_INT(qv_engine_delete_group, -1, 0, id); }
int qv_engine_set_contact_groups(qv_engine* engine, int64_t id, const char* groups) {
  FAKE_INT(qv_engine_set_contact_groups, -1, 0, id, groups);
}
int qv_engine_delete_recent_call(qv_engine* engine, int64_t id) { FAKE_INT(qv_engine_delete_recent_call, -1, 0, id); }
int qv_engine_save_preferences(qv_engine* engine, int sip_log, int full_screen, const char* language,
                               const char* quality, const char* telecom, int incoming, int message, int waiting) {
  FAKE_INT(qv_engine_save_preferences, -1, 0, sip_log, full_screen, language, quality, telecom, incoming, message,
           waiting);
}
size_t qv_engine_copy_device_preferences(qv_engine* engine, char* buffer, size_t capacity) {
  return engine ? copy_text("qv_engine_copy_device_preferences", buffer, capacity) : 0;
}
int qv_engine_save_device_preferences(qv_engine* engine, const char* json) {
  FAKE_INT(qv_engine_save_device_preferences, -1, 0, json);
}
int qv_engine_delete_sip_account(qv_engine* engine, uint64_t id) { FAKE_INT(qv_engine_delete_sip_account, -1, 0, id); }
int qv_engine_get_sip_video_allowed(qv_engine* engine, int64_t id) {
  FAKE_INT(qv_engine_get_sip_video_allowed, -1, 1, id);
}
int qv_engine_get_sip_video_enabled(qv_engine* engine, int64_t id) {
  FAKE_INT(qv_engine_get_sip_video_enabled, -1, 1, id);
}
int qv_engine_save_sip_video_enabled(qv_engine* engine, int64_t id, int enabled) {
  FAKE_INT(qv_engine_save_sip_video_enabled, -1, 0, id, enabled);
}
int qv_engine_set_sip_account_enabled(qv_engine* engine, int64_t id, int enabled) {
  FAKE_INT(qv_engine_set_sip_account_enabled, -1, 0, id, enabled);
}
int64_t qv_engine_update_sip_account(qv_engine* engine, uint64_t id, const char* name, const char* username,
                                     const char* password, const char* domain, const char* transport, int port,
                                     int enabled) {
  FAKE_INT(qv_engine_update_sip_account, int64_t{-1}, 1, id, name, username, password, domain, transport, port,
           enabled);
}
int64_t qv_engine_save_provisioned_account(qv_engine* engine, const char* account_name, const char* username,
                                           const char* password, const char* domain, const char* proxy,
                                           const char* auth_user, const char* transport, int port) {
  FAKE_INT(qv_engine_save_provisioned_account, int64_t{-1}, 1, account_name, username, password, domain, proxy,
           auth_user, transport, port);
}
int qv_engine_apply_portal_settings(qv_engine* engine, int64_t id, const char* json) {
  FAKE_INT(qv_engine_apply_portal_settings, -1, 0, id, json);
}
int qv_engine_apply_portal_project_setting(qv_engine* engine, const char* context, const char* accounts) {
  FAKE_INT(qv_engine_apply_portal_project_setting, -1, 0, context, accounts);
}
int qv_engine_save_hosted_profile(qv_engine* engine, const char* api, const char* realtime, const char* extension_id,
                                  const char* extension, const char* display, int team_chat, int inbox,
                                  uint64_t profile) {
  FAKE_INT(qv_engine_save_hosted_profile, -1, 0, api, realtime, extension_id, extension, display, team_chat, inbox,
           profile);
}
int qv_engine_save_provisioning_policy(qv_engine* engine, const char* code) {
  FAKE_INT(qv_engine_save_provisioning_policy, -1, 0, code);
}
int qv_engine_finish_contact_import(qv_engine* engine, const char* prefix, const char* replaced) {
  FAKE_INT(qv_engine_finish_contact_import, -1, 0, prefix, replaced);
}
// Begin and end are logged but not paired or checked against each other; a test has to verify
// their order, and the commit flag, from the log.
int qv_engine_begin_storage_batch(qv_engine* engine) { FAKE_INT(qv_engine_begin_storage_batch, -1, 0); }
int qv_engine_end_storage_batch(qv_engine* engine, int commit) {
  FAKE_INT(qv_engine_end_storage_batch, -1, 0, commit);
}
int qv_engine_save_remote_phonebook_identity(qv_engine* engine, const char* user, const char* password,
                                             const char* code) {
  FAKE_INT(qv_engine_save_remote_phonebook_identity, -1, 0, user, password, code);
}
size_t qv_engine_copy_provisioning_refresh_context(qv_engine* engine, char* buffer, size_t capacity) {
  return engine ? copy_text("qv_engine_copy_provisioning_refresh_context", buffer, capacity) : 0;
}
size_t qv_engine_copy_remote_phonebook_context(qv_engine* engine, char* buffer, size_t capacity) {
  return engine ? copy_text("qv_engine_copy_remote_phonebook_context", buffer, capacity) : 0;
}
// Only logs and answers. The scripts and the log stay until the test calls reset().
int qv_engine_reset_app(qv_engine* engine) { FAKE_INT(qv_engine_reset_app, -1, 0); }

// The reply is chosen by function name, not by the command, so different commands draw from one
// list in the order they are made.
char* qv_engine_call_handling_command(qv_engine* engine, const char* command) {
  note("qv_engine_call_handling_command", command);
  return engine ? allocated_text("qv_engine_call_handling_command") : nullptr;
}
void qv_engine_free_string(char* text) {
  if (!text) return;
  auto& s = quillon::fake_engine::state();
  {
    std::lock_guard lock(s.mutex);
    // Forgotten before it is freed: once freed, the address could be handed out again by another
    // thread, and erasing it then would drop the new text from the count.
    if (s.outstanding.erase(text)) ++s.freed;
  }
  std::free(text);
}
char* qv_engine_sip_simple_command(qv_engine* engine, const char* command) {
  note("qv_engine_sip_simple_command", command);
  return engine ? allocated_text("qv_engine_sip_simple_command") : nullptr;
}
char* qv_engine_xmpp_command(qv_engine* engine, const char* command) {
  note("qv_engine_xmpp_command", command);
  return engine ? allocated_text("qv_engine_xmpp_command") : nullptr;
}
// The id is logged but does not pick the text, so threads with different ids share one list.
size_t qv_engine_copy_message_thread(qv_engine* engine, int64_t id, char* buffer, size_t capacity) {
  note("qv_engine_copy_message_thread", id, capacity);
  return engine ? copy_text("qv_engine_copy_message_thread", buffer, capacity) : 0;
}
int64_t qv_engine_save_contact(qv_engine* engine, int64_t id, const char* first, const char* last, const char* number) {
  FAKE_INT(qv_engine_save_contact, int64_t{-1}, 1, id, first, last, number);
}
// The JSON is logged as passed and never parsed, so malformed input gets the same answer.
int64_t qv_engine_save_contact_full(qv_engine* engine, const char* json) {
  FAKE_INT(qv_engine_save_contact_full, int64_t{-1}, 1, json);
}

}  // extern "C"
