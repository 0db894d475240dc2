#pragma once

// The SIP messaging runtime: its own connection to the application
// database with the messaging tables, one action queue per SIP profile for
// the registration sessions, the writer thread that stores their events,
// and the `sipSimple` command executor.

#include <sqlite3.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "sip/simple/simple_event.h"
#include "sip/simple/simple_runtime.h"
#include "sip/simple/simple_sql.h"
#include "storage/account/sip_account.h"

namespace quillon::sip {

using SimpleLog = std::function<void(const std::string& line)>;

struct PublicationState {
  std::string identity;  // the account identity it belongs to
  bool unsupported = false;  // the server answered a publication with 489
};

class SimpleStore final : public SimpleRuntime {
 public:
  static constexpr size_t kQueueLimit = 256;

  // Opens the existing database at `database_path`, brings the messaging
  // tables up to date and starts the writer. Throws std::runtime_error with
  // the reason; nothing is left running then.
  SimpleStore(const std::string& database_path, SimpleLog log);
  // Stores every queued event, then closes the connection.
  ~SimpleStore() override;
  SimpleStore(const SimpleStore&) = delete;
  SimpleStore& operator=(const SimpleStore&) = delete;

  void attach_session(const storage::SipAccount& account) override;
  void command(std::string& reply, const std::string& request, const MessageWaitingLookup& message_waiting,
               bool report_url_required) override;
  bool refresh_presence() override;
  std::optional<SimpleEvent> take_action(int32_t profile_id) override;
  void post_event(int32_t profile_id, const SimpleEvent& event) override;
  void fail_pending_messages(int32_t profile_id) override;
  void set_action_listener(std::function<void()> listener) override;

  // Statement functions; callers hold db_mutex.
  void execute(const std::string& sql, const SqlParams& params = {});
  std::string query_text(const std::string& sql, const SqlParams& params = {});
  sqlite3* connection() const { return db; }
  std::string database_file() const;

  void log_line(const std::string& line) { log(line); }

  // Queues for current_profile (db_mutex held, current_profile just set).
  // Throws "Too many pending SIP actions" on a full queue; false when a
  // "presence" action was dropped for an unsupported publication.
  bool queue_action(SimpleEvent action);
  // Throws as queue_action would on a full queue of current_profile. Only
  // holders of db_mutex queue, so the room stays until they do.
  void require_queue_room();

  // Lookups of the configuration (db_mutex held).
  bool config_flag(const std::string& column);
  bool hosted_profile_active();
  std::string operator_code();
  bool presence_allowed(const storage::SipAccount& account);
  bool busy_lamp_allowed(const storage::SipAccount& account);
  std::string json_quote(const std::string& text);
  // The stored own presence state (Config.lastPresenceState, else 1).
  int32_t stored_presence_state();

  // Rewrites the profile's watches from the contacts and queues their
  // "watch" and "unwatch" actions (db_mutex held).
  void sync_watches(const storage::SipAccount& account);

  // Messaging configuration of an account (db_mutex held).
  std::string http_sms_settings(const std::string& account_id);
  std::string byo_messaging_configuration(const storage::SipAccount& account);
  std::string http_sms_configuration(const storage::SipAccount& account);
  bool sms_enabled(const storage::SipAccount& account);

  // Whether the profile has an attached session (takes queue_mutex).
  bool attached(int32_t profile_id);
  // Clears the profile's 489 mark (takes queue_mutex).
  void clear_publication_unsupported(int32_t profile_id);

  // Read and written by the executor under db_mutex.
  int32_t current_profile = 0;
  std::string attention_peer;
  std::string attention_profile;

  // What the database holds, as far as this connection can tell: commits
  // of other connections and its own changes both move it (db_mutex held).
  struct DataVersion {
    int64_t others = -1;
    int64_t own = -1;
    bool operator==(const DataVersion&) const = default;
  };
  DataVersion data_version();

  // The last "attention" answer and what it was read from: the badges ask
  // every second, and the answer only changes with the database, the focus
  // or the voicemail summary (db_mutex held).
  struct AttentionAnswer {
    std::string request;
    DataVersion version;
    std::string focus_profile;
    std::string focus_peer;
    int32_t current_profile = 0;
    bool lookup = false;                       // a summary could be asked for
    std::optional<int64_t> voicemail_account;  // and was, for this account
    MessageWaiting summary;
    std::string reply;
  };
  std::optional<AttentionAnswer> attention_answer;

  std::mutex db_mutex;

 private:
  void run_event_writer();
  void store_event(int32_t profile_id, const SimpleEvent& event);
  void persist_event(int32_t profile_id, const SimpleEvent& event);
  void queue_session_start(const storage::SipAccount& account);
  // Appends a 408 "delivery" for each "message" action of the queue and
  // empties it (queue_mutex held); true when one was appended.
  bool fail_queue(int32_t profile_id, std::deque<SimpleEvent>& queue);

  sqlite3* db = nullptr;
  PreparedStatement data_version_statement;  // finalized before db closes
  std::mutex queue_mutex;
  std::condition_variable writer_wake;
  std::thread writer;
  bool stopping = false;
  std::set<int32_t> attached_profiles;
  std::map<int32_t, std::deque<SimpleEvent>> action_queues;
  std::function<void()> action_listener;  // under queue_mutex
  std::map<int32_t, PublicationState> publication_states;
  std::deque<std::pair<int32_t, SimpleEvent>> events;
  SimpleLog log;
};

// The runtime for the engine's factory.
std::unique_ptr<SimpleRuntime> make_simple_runtime(const std::string& database_path, SimpleLog log);

}  // namespace quillon::sip
