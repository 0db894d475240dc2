/*
 * Turns the host's call actions into commands for the SIP workers. The C functions check their
 * arguments and pass through guarded() to queue_call_command, which tests the request against
 * engine.calls, appends it to engine.command_queue and wakes the workers. There 0 means queued,
 * not carried out; -1 is a bad call or an engine that is not running, -2 a full queue, -3 a
 * conference that would grow too large and -4 a call that does not allow the action. The calls
 * mutex is released before the command mutex is taken, so a call can still change before its
 * command runs.
 */
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "engine/core/call_handling.h"
#include "engine/core/calls.h"

namespace quillon::engine {
namespace {

constexpr size_t kQueueLimit = 32;

bool in_local_conference(const CallEntry& call) { return call.conference && !call.hosted_conference; }

bool worker_hosted(const CallEntry& call) { return call.worker != nullptr && call.worker->hosted.load(); }

// A call outside a conference counts as a group of one, so a merge can treat both sides alike.
std::vector<std::string> conference_or_self(const std::string& id, const CallEntry& call) {
  return call.conference_call_ids.empty() ? std::vector<std::string>{id} : call.conference_call_ids;
}

int64_t steady_nanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// Two calls can be bridged when they are up (state 3 or 4), belong to two different workers,
// neither hosted, and are in no conference. Calls of the same worker give false, as they need no
// bridge.
bool can_bridge_calls(const CallEntry& a, const CallEntry& b) {
  if (a.worker == nullptr || b.worker == nullptr || a.worker == b.worker) return false;
  if (a.worker->hosted.load() || b.worker->hosted.load()) return false;
  if (a.conference || b.conference || a.hosted_conference || b.hosted_conference) return false;
  auto up = [](const CallEntry& c) { return c.state == 3 || c.state == 4; };
  return up(a) && up(b);
}

// The types are the numbers the C functions below pass: 9 transfer, 11 attended transfer, 12
// merge, 13 split, 16 forward. An unknown call id is refused here for a forward only; other
// commands for it are queued.
int queue_call_command(qv_engine& engine, int type, const char* call_id, int value, const char* text) {
  if (call_id == nullptr || *call_id == '\0' || engine.run_state.load() != 2) return -1;
  const std::string id = call_id;
  const bool has_text = text != nullptr && *text != '\0';
  bool bridged = false;
  {
    std::lock_guard lock(engine.calls_mutex);
    const auto found = engine.calls.find(id);
    const CallEntry* call = found != engine.calls.end() ? &found->second : nullptr;
    // Only an incoming call still in state 1 can be forwarded.
    if (type == 16 && (call == nullptr || !call->incoming || call->state != 1)) return -4;
    bool checked = false;
    if (call != nullptr && call->conference) {
      // Within a conference, video can be switched only when it is hosted. The branch below
      // refuses to transfer a member of a local one.
      if (type == 6) {
        if (!call->hosted_conference) return -4;
        checked = true;
      } else if ((type == 9 || type == 11) && in_local_conference(*call)) {
        return -4;
      }
    }
    if (!checked && (type == 11 || type == 12) && has_text) {
      const auto other_found = engine.calls.find(text);
      const CallEntry* other = other_found != engine.calls.end() ? &other_found->second : nullptr;
      if (type == 11 && other != nullptr && in_local_conference(*other)) return -4;
      // An unknown call counts as being on the same worker. Where this is false both pointers are
      // therefore set, which the dereferences below rely on.
      const bool same_worker = call == nullptr || other == nullptr || call->worker == other->worker;
      bool merge_checks = type == 12;
      if (!same_worker) {
        if (type == 12) {
          // Merging across two workers needs the local conference, and both accounts must be other
          // than hosted.
          if (!engine.local_conference || worker_hosted(*call) || worker_hosted(*other)) return -4;
        } else {
          if (!can_bridge_calls(*call, *other)) return -4;
          bridged = true;
        }
      }
      if (merge_checks) {
        if ((call != nullptr && (call->parked || call->hosted_conference)) ||
            (other != nullptr && (other->parked || other->hosted_conference))) {
          return -4;
        }
        if (call != nullptr && other != nullptr) {
          // Counts the members of the merged conference, each id once. {A,B,C} with {C,D,E,F}
          // gives six and passes; {A,B,C} with {D,E,F,G} gives seven and returns -3.
          std::vector<std::string> joined = conference_or_self(id, *call);
          for (const auto& each : conference_or_self(text, *other)) {
            if (std::find(joined.begin(), joined.end(), each) == joined.end()) joined.push_back(each);
          }
          if (joined.size() > 6) return -3;
        }
      }
    }
  }
  std::lock_guard lock(engine.command_mutex);
  if (engine.command_queue.size() >= kQueueLimit) return -2;
  // While pending_call_id is set, transfers, merges and splits are refused; the other commands are
  // still queued. The full queue is tested first, so -2 wins over -4.
  if (!engine.pending_call_id.empty() && (type == 9 || type == 11 || type == 12 || type == 13)) return -4;
  sip::CallCommand command;
  command.type = type;
  command.call_id = id;
  command.text = text != nullptr ? text : "";
  command.value = value;
  // Set for holding and for resuming alike, as both arrive as type 5.
  command.user_hold = type == 5;
  // An attended transfer between two workers becomes type 14 with the ids exchanged: a transfer of
  // A to B is queued with call_id B and text A. Its deadline lies two seconds ahead on the steady
  // clock, so setting the system time does not move it.
  if (bridged) {
    command.type = 14;
    command.call_id = text;
    command.text = id;
    command.deadline = steady_nanoseconds() + 2'000'000'000;
  }
  engine.command_queue.push_back(std::move(command));
  // The owning worker is not worked out here, so all of them are woken.
  engine.worker_wakes.signal_all();
  return 0;
}

}  // namespace quillon::engine

using namespace quillon::engine;

namespace {

// Keeps C++ exceptions, such as a failed allocation while a command is built, from crossing the C
// boundary; they become -1.
template <typename F>
int guarded(qv_engine* engine, F&& body) {
  if (engine == nullptr) return -1;
  try {
    return body(*engine);
  } catch (...) {
    return -1;
  }
}

int queue(qv_engine* engine, int type, const char* call_id, int value, const char* text = nullptr) {
  return guarded(engine, [&](qv_engine& e) { return queue_call_command(e, type, call_id, value, text); });
}

// Refuses characters that would end or split the address in a SIP header: sip:1002@example passes,
// while the same in angle brackets or with a space does not. Null and empty are refused too.
bool plain_target(const char* target) {
  if (target == nullptr || *target == '\0') return false;
  for (const char* c = target; *c != '\0'; ++c) {
    if (*c == '\r' || *c == '\n' || *c == '<' || *c == '>' || *c == ' ' || *c == '\t') return false;
  }
  return true;
}

// Keeps file names apart when two recordings begin within the same microsecond.
std::atomic<uint64_t> g_recording_counter{0};

}  // namespace

extern "C" {

int qv_engine_answer_call(qv_engine* engine, const char* call_id) {
  // Marked before queueing, so the mark is already set when a worker takes up the command.
  if (engine != nullptr) mark_call_handled(*engine, call_id);
  return queue(engine, 1, call_id, 0);
}

int qv_engine_answer_call_with_video(qv_engine* engine, const char* call_id, int video) {
  if (engine != nullptr) mark_call_handled(*engine, call_id);
  // The plain answer sends 0, so 1 and -1 keep an explicit yes or no to video distinct from it.
  return queue(engine, 1, call_id, video != 0 ? 1 : -1);
}

int qv_engine_answer_incoming_video(qv_engine* engine, const char* call_id, int accept) {
  const int result = queue(engine, 7, call_id, accept != 0 ? 1 : 0);
  if (result != 0) return result;
  // Reached only after the command was queued, which also proves that engine and call_id are not
  // null. A refused command leaves the request pending, so the user can answer it again.
  engine->incoming_video_pending.store(false);
  {
    std::lock_guard lock(engine->calls_mutex);
    const auto found = engine->calls.find(call_id);
    if (found != engine->calls.end()) found->second.incoming_video_pending = false;
  }
  notify_engine_event(*engine);
  return 0;
}

int qv_engine_reject_call(qv_engine* engine, const char* call_id, int status) {
  return queue(engine, 2, call_id, status);
}

int qv_engine_end_call(qv_engine* engine, const char* call_id) {
  if (engine != nullptr) mark_call_handled(*engine, call_id);
  return queue(engine, 3, call_id, 0);
}

// For members of a local conference only. The value 1 tells the worker this apart from
// qv_engine_end_call, which sends 0 with the same type.
int qv_engine_end_conference_participant(qv_engine* engine, const char* call_id) {
  if (engine == nullptr || call_id == nullptr) return -1;
  {
    std::lock_guard lock(engine->calls_mutex);
    const auto found = engine->calls.find(call_id);
    if (found == engine->calls.end() || !found->second.conference || found->second.hosted_conference) return -4;
  }
  return queue(engine, 3, call_id, 1);
}

int qv_engine_mute_call(qv_engine* engine, const char* call_id, int muted) {
  return queue(engine, 4, call_id, muted != 0 ? 1 : 0);
}

int qv_engine_hold_call(qv_engine* engine, const char* call_id, int held) {
  return queue(engine, 5, call_id, held != 0 ? 1 : 0);
}

int qv_engine_set_call_video(qv_engine* engine, const char* call_id, int enabled) {
  return queue(engine, 6, call_id, enabled != 0 ? 1 : 0);
}

int qv_engine_send_dtmf(qv_engine* engine, const char* call_id, int event) {
  // Only the low byte counts: 261 is sent as 5, while 17 and -1 (255) return -3. A null engine
  // skips the range test and gets -1 from queue().
  const int code = event & 0xff;
  if (engine != nullptr && code > 16) return -3;
  return queue(engine, 8, call_id, code);
}

int qv_engine_transfer_call(qv_engine* engine, const char* call_id, const char* target) {
  return queue(engine, 9, call_id, 0, target);
}

// Starting a recording prepares the folder on the caller's thread and queues the full file path;
// stopping needs no path. The folder lies beside the database and is the one that the app reset
// deletes.
int qv_engine_record_call(qv_engine* engine, const char* call_id, int on) {
  return guarded(engine, [&](qv_engine& e) {
    if (call_id == nullptr || *call_id == '\0') return -1;
    if (on == 0) return queue_call_command(e, 10, call_id, 0, nullptr);
    if (e.database_path.empty()) return -2;
    const std::filesystem::path folder = std::filesystem::path(e.database_path).parent_path() / "recordings";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec || !std::filesystem::is_directory(folder)) return -3;
    // Recordings are private.
    ::chmod(folder.c_str(), 0700);
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    const std::string name =
        "call-" + std::to_string(micros) + "-" + std::to_string(g_recording_counter.fetch_add(1)) + ".wav";
    return queue_call_command(e, 10, call_id, 1, (folder / name).string().c_str());
  });
}

int qv_engine_attended_transfer(qv_engine* engine, const char* call_id, const char* other_call_id) {
  return queue(engine, 11, call_id, 0, other_call_id);
}

// Merging a call with itself, or with a missing id, returns -2 before anything is queued.
int qv_engine_merge_calls(qv_engine* engine, const char* call_id, const char* other_call_id) {
  if (engine == nullptr) return -1;
  if (other_call_id == nullptr || *other_call_id == '\0' || call_id == nullptr ||
      std::string(call_id) == other_call_id) {
    return -2;
  }
  return queue(engine, 12, call_id, 0, other_call_id);
}

int qv_engine_split_conference(qv_engine* engine, const char* call_id) { return queue(engine, 13, call_id, 0); }

int qv_engine_forward_call(qv_engine* engine, const char* call_id, const char* target) {
  if (!plain_target(target)) return -1;
  return queue(engine, 16, call_id, 0, target);
}

// Goes straight to the media code instead of the queue, so the result is the actual outcome. The
// calls mutex is held throughout, which keeps the call in place between the lookup and its use;
// verify_sas must therefore not take that mutex itself.
int qv_engine_verify_zrtp_sas(qv_engine* engine, const char* call_id, const char* sas, int verified) {
  if (engine == nullptr || call_id == nullptr || sas == nullptr || (verified != 0 && verified != 1)) return -1;
  return guarded(engine, [&](qv_engine& e) {
    std::lock_guard lock(e.calls_mutex);
    const auto found = e.calls.find(call_id);
    if (found == e.calls.end() || (found->second.state != 3 && found->second.state != 4)) return -1;
    if (!e.call_media.verify_sas) return -1;
    return e.call_media.verify_sas(found->second.media_id, sas, static_cast<uint32_t>(verified));
  });
}

// Copied under the mutex that guards the id, so the host gets a whole id even while another call
// arrives.
size_t qv_engine_copy_pending_incoming_call_id(qv_engine* engine, char* buffer, size_t capacity) {
  if (engine == nullptr) return 0;
  std::lock_guard lock(engine->latest_call_mutex);
  return copy_text_out(engine->latest_call_id, buffer, capacity);
}

int qv_engine_incoming_video_pending(qv_engine* engine) {
  return engine != nullptr && engine->incoming_video_pending.load() ? 1 : 0;
}

int64_t qv_engine_incoming_video_sequence(qv_engine* engine) {
  return engine != nullptr ? static_cast<int64_t>(engine->incoming_video_sequence.load()) : 0;
}

}  // extern "C"
