/*
 * Runs the XMPP engine on one worker thread that takes queued jobs, polls the client and keeps the
 * timed room and push work going. Callers post closures under the mutex; command also waits on a
 * future for the job's reply. Connection changes go through reload, which tears down all session
 * state and rebuilds it from the enabled profiles if the current mode allows a connection.
 * Shutdown sets a flag, lets the worker drain the queue and close the client, and joins it before
 * the database is closed.
 */
#include "xmpp/runtime/runtime.h"

#include <future>
#include <stdexcept>

#include "storage/secret_column.h"
#include "xmpp/runtime/runtime_impl.h"
#include "xmpp/schema/database.h"

namespace quillon::xmpp {
namespace {

// Set for the duration of run_worker, so code reached from the client on that thread can find its
// runtime.
thread_local Runtime::Impl* g_current = nullptr;

std::string error_reply(const std::string& message) { return "{\"error\":" + json_quote(message) + "}"; }

}  // namespace

Runtime::Impl* current_runtime() { return g_current; }

// The worker must have ended by now, or never started, since its jobs use this connection.
Runtime::Impl::~Impl() {
  if (db != nullptr) sqlite3_close(db);
}

// Swallows whatever the sink throws, because it is called from catch blocks and from the worker
// loop, where an escaping exception would end the program.
void Runtime::Impl::write_log(const std::string& line) const {
  if (!log) return;
  try {
    log(line);
  } catch (...) {
  }
}

void Runtime::Impl::post(std::function<void()> job) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    jobs.push_back(std::move(job));
  }
  // Notified after the lock is released, so the worker doesn't wake just to block on the mutex.
  wake.notify_one();
}

void Runtime::Impl::run_worker() {
  g_current = this;
  set_thread_log_sink([this](const std::string& line) { write_log(line); });
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> lock(mutex);
      // The client and the timed room and push work need the pump; without
      // them the worker sleeps until a job comes.
      const bool pumped = client || !running.empty() || !room_operations.empty() ||
                          push_window_end != Clock::time_point{};
      // A pumped worker polls at least about every 30 ms when idle; a new job or shutdown cuts the
      // wait short.
      if (pumped) {
        wake.wait_for(lock, std::chrono::milliseconds(30), [this] { return stopping || !jobs.empty(); });
      } else {
        wake.wait(lock, [this] { return stopping || !jobs.empty(); });
      }
      // Stopping alone doesn't end the loop: queued jobs are taken one per pass until none is
      // left, so waiting commands still get replies.
      if (stopping && jobs.empty()) break;
      if (!jobs.empty()) {
        job = std::move(jobs.front());
        jobs.pop_front();
      }
    }
    if (job) {
      try {
        job();
      } catch (const std::exception& e) {
        write_log(std::string("XMPP task failed: ") + e.what());
      } catch (...) {
        write_log("XMPP task failed");
      }
    }
    // An exception must never unwind through the library's C frames; the
    // client guards its handlers, and the pump is guarded here too.
    if (client) {
      try {
        client->Poll();
      } catch (const std::exception& e) {
        write_log(std::string("XMPP task failed: ") + e.what());
      } catch (...) {
        write_log("XMPP task failed");
      }
    }
    try {
      expire_room_operations();
      const auto now = this->now();
      // check_room_existence must not add to or erase from running while this loop walks it. A
      // profile without an entry in last_room_check is checked at once, others after 60 seconds.
      for (const auto& [profile, address] : running) {
        auto it = last_room_check.find(profile);
        if (it == last_room_check.end() || now - it->second >= std::chrono::seconds(60)) {
          check_room_existence(profile);
        }
      }
      if (!online && push_window_end != Clock::time_point{} && now >= push_window_end) {
        // Cleared before reload, so the expired window neither triggers again on the next pass nor
        // lets reload connect.
        push_window_end = Clock::time_point{};
        reload();
      }
    } catch (...) {
      write_log("XMPP room join cleanup failed");
    }
  }
  // The client closes on its own thread while the log sink, the current runtime and the database
  // are still there.
  client.reset();
  set_thread_log_sink(nullptr);
  g_current = nullptr;
}

void Runtime::Impl::apply_online(bool value) {
  // During a push handoff the request is dropped, not remembered.
  if (push_handoff) return;
  online = value;
  try {
    reload();
  } catch (const std::exception& e) {
    write_log(std::string("XMPP connection update failed: ") + e.what());
  }
}

void Runtime::Impl::reload() {
  upload_slots.clear();
  presence.clear();
  // Runs while the old client still exists. Each call has to remove its entry from the map, or
  // this loop would not end.
  while (!saved_room_settings.empty()) {
    const ProfileAddress key = saved_room_settings.begin()->first;
    restore_room_settings(key.first, key.second);
  }
  // unique_ptr::reset nulls the pointer before destroying the client, so a handler running during
  // the close sees no client.
  client.reset();
  last_room_check.clear();
  rejoin.clear();
  states.clear();
  running.clear();
  room_states.clear();
  occupants.clear();
  room_operations.clear();
  // Stored presence belonged to the closed sessions, so every contact goes offline even if no new
  // connection follows.
  exec(db, "UPDATE XmppRoster SET Show=5,Status=''");
  if (push_handoff && !handoff_value) return;
  // Offline connects only inside an open push window. The default window end is the clock's epoch,
  // which counts as already past.
  if (!push_handoff && !online && now() >= push_window_end) return;
  if (query_value(db, "SELECT coalesce(xmppEnabled,0) FROM Config LIMIT 1") != "1") return;
  client = std::make_unique<Client>();
  install_callbacks();
  Statement rows = prepare(db,
                           "SELECT Id,AccountName,Jid,Password,Domain,Resource,DisplayName,Server,Port,UseTLS,"
                           "VerifyCert,Priority FROM XmppProfiles WHERE AccountEnabled=1");
  while (step_row(db, rows)) {
    AccountSettings account;
    account.reconnect = 1;
    account.Id = parse_int(column_text(rows, 0));
    account.AccountName = column_text(rows, 1);
    account.Jid = column_text(rows, 2);
    account.Password = storage::unprotect_secret(column_text(rows, 3));
    account.Domain = column_text(rows, 4);
    account.Resource = column_text(rows, 5);
    account.DisplayName = column_text(rows, 6);
    account.Server = column_text(rows, 7);
    account.Port = parse_int(column_text(rows, 8));
    account.UseTLS = column_text(rows, 9) == "1";
    account.VerifyCert = column_text(rows, 10) == "1";
    account.Priority = parse_int(column_text(rows, 11));
    std::string own = account.Jid;
    // A login name without a domain is completed: alice with domain localhost becomes
    // alice@localhost.
    if (own.find('@') == std::string::npos) own += "@" + account.Domain;
    running[account.Id] = own;
    client->AddAccount(account);
    // Set before Connect, so a state reported by a handler during the call isn't overwritten with
    // "Connecting".
    states[account.Id] = "Connecting";
    if (!client->Connect(account.Id)) states[account.Id] = "Connection failed";
  }
}

Runtime::Runtime(const std::string& database_path, Log log) : impl_(std::make_unique<Impl>()) {
  impl_->log = std::move(log);
  sqlite3* db = nullptr;
  // Without the create flag a missing file is an error instead of a new empty database.
  if (sqlite3_open_v2(database_path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) !=
      SQLITE_OK) {
    // The message belongs to the handle, which SQLite may return even on failure; copy it before
    // closing.
    const std::string message = db != nullptr ? sqlite3_errmsg(db) : "XMPP storage unavailable";
    sqlite3_close(db);
    throw std::runtime_error(message);
  }
  sqlite3_busy_timeout(db, 3000);
  impl_->db = db;
  // Started last, when log and database are in place. If the thread can't start, destroying impl_
  // closes the database.
  impl_->worker = std::thread([impl = impl_.get()] { impl->run_worker(); });
}

Runtime::~Runtime() {
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Set under the lock so the worker can't miss it between testing its condition and going to
    // sleep.
    impl_->stopping = true;
  }
  impl_->wake.notify_all();
  if (impl_->worker.joinable()) impl_->worker.join();
}

std::string Runtime::command(const std::string& request) {
  // Shared because std::function needs a copyable closure and a promise can only be moved.
  auto promise = std::make_shared<std::promise<std::string>>();
  std::future<std::string> reply = promise->get_future();
  Impl* impl = impl_.get();
  impl->post([impl, request, promise] {
    std::string message;
    try {
      promise->set_value(impl->dispatch(request));
      return;
    } catch (const std::exception& e) {
      message = e.what();
    } catch (...) {
      message = "XMPP command failed";
    }
    // Logged before the reply is set, so the line is out by the time the caller wakes.
    impl->write_log("XMPP command failed: " + message);
    promise->set_value(error_reply(message));
  });
  return reply.get();
}

void Runtime::set_clock(std::function<std::chrono::steady_clock::time_point()> clock) {
  Impl* impl = impl_.get();
  impl->post([impl, clock = std::move(clock)] { impl->clock = clock; });
}

void Runtime::set_online(bool online) {
  Impl* impl = impl_.get();
  impl->post([impl, online] { impl->apply_online(online); });
}

}  // namespace quillon::xmpp
