/*
 * Creates and destroys the engine and holds the helpers its other parts share: the last error, the
 * storage probe, the host callback and text copies. Creation opens the database, then the log,
 * then wires media, call control and the messaging runtimes to the engine; destruction stops the
 * engine and detaches the media log before freeing it. A failing database or runtime is kept as
 * the last error and the engine is still returned. The C functions that can throw catch everything
 * and answer with a code or null.
 */
#include "engine/core/engine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include "engine/call_handling/settings_store.h"
#include "engine/core/app_reset.h"
#include "engine/core/call_handling.h"
#include "engine/core/calls.h"
#include "engine/core/import_sources.h"
#include "engines/media/transport/owned_media_log.h"
#include "engines/media/video/video_log.h"
#include "sip/calls/audio_call_media.h"
#include "sip/calls/call_control.h"
#include "sip/calls/media_conference.h"
#include "storage/app_database.h"
#include "storage/provisioned_settings.h"
#include "storage/storage_probe.h"

namespace quillon::engine {

// The error lock is released before the probe, which takes its own lock and may touch the disk.
void set_engine_last_error(qv_engine& engine, const std::string& message) {
  engine.app_log.write("APP", "Error: " + message);
  {
    std::lock_guard lock(engine.last_error_mutex);
    engine.last_error = message;
  }
  // A disk that filled since the last probe is said once, with its path.
  probe_storage(engine, std::chrono::seconds(5));
}

std::string probe_storage(qv_engine& engine, std::chrono::milliseconds max_age) {
  if (engine.database_path.empty()) return "";
  std::lock_guard lock(engine.storage_problem_mutex);
  const auto now = std::chrono::steady_clock::now();
  // A default time point means that no probe has run yet, so the first call goes to the disk
  // whatever the age.
  if (engine.storage_probed != std::chrono::steady_clock::time_point{} && now - engine.storage_probed < max_age) {
    return engine.storage_problem;
  }
  engine.storage_probed = now;
  std::string problem;
  if (quillon::storage::storage_writable(engine.database_path, problem)) problem.clear();
  // Only a change is logged. A disk that stays full gives one line, and another when it can be
  // written again.
  if (problem != engine.storage_problem) {
    // Standard error too: the application log sits in the same folder.
    const std::string line = problem.empty() ? "Storage can be written again: " + engine.database_path
                                             : "Storage cannot be written: " + problem;
    std::fprintf(stderr, "[Quillon] %s\n", line.c_str());
    engine.app_log.write("APP", line);
    engine.storage_problem = problem;
  }
  return problem;
}

std::string engine_last_error(qv_engine& engine) {
  std::lock_guard lock(engine.last_error_mutex);
  return engine.last_error;
}

void notify_engine_event(qv_engine& engine) {
  int (*callback)(uintptr_t) = nullptr;
  uintptr_t user = 0;
  {
    // The function and its user value are copied as a pair under the lock and called after it, so
    // the callback may call back into the engine, even to replace itself.
    std::lock_guard lock(engine.event_callback_mutex);
    callback = engine.event_callback;
    user = engine.event_callback_user;
  }
  if (callback != nullptr) callback(user);
}

void invalidate_ui_snapshot(qv_engine& engine) {
  std::lock_guard lock(engine.ui_snapshot_mutex);
  engine.ui_snapshot_with_images.clear();
  engine.ui_snapshot_without_images.clear();
}

// For "hello" and a capacity of 3 this copies "he" and a NUL and returns 6, so a result above the
// capacity tells the caller that the text was cut.
size_t copy_text_out(const std::string& text, char* buffer, size_t capacity) {
  if (buffer != nullptr && capacity > 0) {
    const size_t n = std::min(capacity - 1, text.size());
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
  }
  return text.size() + 1;
}

// The caller owns the result and must release it with free, not delete.
char* malloc_text(const std::string& text) {
  char* out = static_cast<char*>(std::malloc(text.size() + 1));
  if (out == nullptr) return nullptr;
  std::memcpy(out, text.data(), text.size());
  out[text.size()] = '\0';
  return out;
}

}  // namespace quillon::engine

using namespace quillon::engine;

extern "C" {

qv_engine* qv_engine_create(const qv_engine_config* config) {
  // No config at all is accepted and gives an engine without a database path, which skips the
  // storage and runtime steps below.
  if (config != nullptr && (config->size < 16 || config->version != QV_ENGINE_CONFIG_VERSION)) return nullptr;
  try {
    qv_engine* engine = new (std::nothrow) qv_engine();
    if (engine == nullptr) return nullptr;
    if (config != nullptr && config->database_path != nullptr) engine->database_path = config->database_path;
    const std::string& path = engine->database_path;
    // Storage sits below call handling; the engine gives it the reader.
    quillon::storage::set_managed_policy_check([](sqlite3* db, const std::string& document) {
      quillon::call_handling::AccountSettings scratch;
      quillon::call_handling::read_managed_policy(db, document, scratch);
    });
    set_reset_call_handling_memory(clear_call_handling_memory);
    if (!path.empty()) {
      std::string error;
      // Imports are discarded only after the database has opened, since the second call is skipped
      // when the first fails. This happens before the engine is returned, so the host never sees
      // leftover contacts.
      if (!quillon::storage::open_app_database(path, error) || !discard_unfinished_file_imports(path, error)) {
        set_engine_last_error(*engine, error);
      }
    }
    engine->app_log.open(path);
    // An age of 0 forces a new probe, even if recording an error above has just made one.
    probe_storage(*engine, std::chrono::milliseconds(0));
    // Device, camera and pipeline lines join the program's log; the
    // per-packet detail (levels 4 and 5) would drown it and stays on
    // standard error.
    quillon::media::set_owned_media_log_callback(
        [](int level, const char* text, void* user) {
          if (level <= 3) {
            static_cast<qv_engine*>(user)->app_log.write("MEDIA", text);
          } else {
            std::fprintf(stderr, "owned_media[%d]: %s\n", level, text);
          }
        },
        engine);
    engine->write_video_log = [](const std::string& line) { quillon::media::write_video_log("%s", line.c_str()); };
    // Every session's calls run through call control with AudioCall media.
    engine->make_call_hooks = [engine] {
      return quillon::sip::make_call_control_hooks(quillon::sip::audio_call_media_factory(), engine->write_video_log,
                                                   quillon::sip::media_audio_conference());
    };
    // One local conference for the calls of every account.
    engine->local_conference = quillon::sip::make_shared_local_conference(local_conference_callback(*engine));
    if (!path.empty()) {
      RuntimeLog log = [engine](const std::string& line) { engine->app_log.write("APP", line); };
      // Each runtime has its own try block, so a failure in the first does not keep the second
      // from being made.
      try {
        if (auto factory = xmpp_runtime_factory()) engine->xmpp_runtime = factory(path, log);
      } catch (const std::exception& e) {
        set_engine_last_error(*engine, e.what());
      }
      try {
        if (auto factory = simple_runtime_factory()) engine->simple_runtime = factory(path, log);
      } catch (const std::exception& e) {
        set_engine_last_error(*engine, e.what());
      }
    }
    return engine;
  } catch (...) {
    return nullptr;
  }
}

void qv_engine_destroy(qv_engine* engine) {
  // A worker thread may not destroy the engine it is running in, so the call does nothing there.
  if (engine == nullptr || on_engine_worker_thread()) return;
  // The order matters: workers stop while the engine still exists, then the media log lets go of
  // the pointer, and only then is the memory freed.
  qv_engine_stop(engine);
  quillon::media::clear_owned_media_log_callback(engine);
  delete engine;
}

void qv_engine_set_event_callback(qv_engine* engine, int (*callback)(uintptr_t), uintptr_t user) {
  if (engine == nullptr) return;
  std::lock_guard lock(engine->event_callback_mutex);
  engine->event_callback = callback;
  engine->event_callback_user = user;
}

// A null engine answers 3.
int qv_engine_state(qv_engine* engine) { return engine == nullptr ? 3 : engine->run_state.load(); }

void qv_engine_log(qv_engine* engine, const char* text) {
  if (engine == nullptr || text == nullptr) return;
  try {
    engine->app_log.write("APP", text);
  } catch (...) {
  }
}

int qv_engine_sip_log_enabled(qv_engine* engine) {
  return engine != nullptr && engine->app_log.enabled.load() ? 1 : 0;
}

size_t qv_engine_copy_storage_problem(qv_engine* engine, char* buffer, size_t capacity) {
  if (engine == nullptr) return 0;
  try {
    const std::string problem = probe_storage(*engine, std::chrono::seconds(5));
    // 0 means that the folder can be written; otherwise the size includes the NUL, so it is at
    // least 2.
    return problem.empty() ? 0 : copy_text_out(problem, buffer, capacity);
  } catch (...) {
    return 0;
  }
}

size_t qv_engine_copy_sip_log(qv_engine* engine, char* buffer, size_t capacity) {
  if (engine == nullptr) return 0;
  try {
    uint64_t size = 0;
    std::string text;
    // Asks for the end of the log that fits beside the NUL, but returns the size of the whole log
    // plus 1. For a 1000-byte log and a capacity of 101 it requests 100 bytes and returns 1001.
    const bool exists = engine->app_log.tail(buffer != nullptr && capacity > 0 ? capacity - 1 : 0, size, text);
    copy_text_out(text, buffer, capacity);
    return exists ? static_cast<size_t>(size) + 1 : 1;
  } catch (...) {
    // Leaves an empty text, so the host never reads an unset buffer.
    if (buffer != nullptr && capacity > 0) buffer[0] = '\0';
    return 1;
  }
}

int qv_engine_clear_sip_log(qv_engine* engine) {
  if (engine == nullptr) return -1;
  try {
    std::string error;
    if (engine->app_log.clear(error)) return 0;
    set_engine_last_error(*engine, error);
  } catch (...) {
  }
  // Reached by a refused clear, which has recorded its reason, and also by an exception.
  return -2;
}

int qv_engine_export_sip_log(qv_engine* engine, const char* path) {
  if (engine == nullptr || path == nullptr || *path == '\0') return -1;
  try {
    std::string error;
    if (engine->app_log.export_to(path, error)) return 0;
    set_engine_last_error(*engine, error);
  } catch (...) {
  }
  return -2;
}

}  // extern "C"
