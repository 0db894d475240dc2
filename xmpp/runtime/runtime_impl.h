#pragma once

// The worker-side state of the runtime, shared by its event handlers,
// the command dispatcher and the stores. Touched by the worker thread
// only, except the job queue.

#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "xmpp/client/client.h"
#include "xmpp/runtime/runtime.h"

namespace quillon::xmpp {

using Clock = std::chrono::steady_clock;
using ProfileAddress = std::pair<int, std::string>;
// Resource to (show code, status text), in byte order of the resources.
using ResourcePresence = std::map<std::string, std::pair<int, std::string>>;
// Nickname to (show code, affiliation code), in byte order of the nicks.
using Occupants = std::map<std::string, std::pair<int, int>>;

struct PendingRoomOperation {
  Clock::time_point started;
  bool creating = false;
  std::vector<std::string> invitees;
};

struct SavedRoomSettings {
  std::string name, description, topic, is_public;
};

struct UploadSlot {
  int profile = 0;
  Clock::time_point created;
  bool done = false;
  std::string put_url, get_url;
  std::vector<std::pair<std::string, std::string>> headers;
};

struct Runtime::Impl {
  sqlite3* db = nullptr;
  Runtime::Log log;
  std::thread worker;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> jobs;
  bool stopping = false;
  bool online = false;
  bool push_handoff = false;
  bool handoff_value = false;
  Clock::time_point push_window_end{};
  std::unique_ptr<Client> client;
  std::map<int, std::string> states;
  std::map<int, std::string> running;
  std::map<ProfileAddress, ResourcePresence> presence;
  std::string push_token;
  std::map<ProfileAddress, std::string> room_states;
  std::map<ProfileAddress, std::string> invitation_errors;
  std::map<int, Clock::time_point> last_room_check;
  std::map<ProfileAddress, std::string> rejoin;
  std::map<ProfileAddress, Occupants> occupants;
  std::map<ProfileAddress, PendingRoomOperation> room_operations;
  std::map<ProfileAddress, SavedRoomSettings> saved_room_settings;
  std::map<int, std::vector<std::string>> discovered_rooms;
  std::map<std::string, UploadSlot> upload_slots;
  uint64_t upload_counter = 0;
  // The last "snapshot" answer and what it was read from: the UI asks every
  // few seconds, and the answer only changes with the database, the
  // accounts' states or a room's occupants.
  struct KeptSnapshot {
    std::string data_version;  // commits of other connections
    int64_t own_changes = 0;   // rows this connection changed
    std::map<int, std::string> states;
    std::map<ProfileAddress, Occupants> occupants;
    std::string reply;
  };
  std::optional<KeptSnapshot> kept_snapshot;
  // The monotonic clock of the room, upload and push windows; tests drive it.
  std::function<Clock::time_point()> clock;

  Clock::time_point now() const { return clock ? clock() : Clock::now(); }

  ~Impl();
  void write_log(const std::string& line) const;
  void post(std::function<void()> job);
  void run_worker();
  void reload();
  void apply_online(bool value);
  void install_callbacks();

  // Commands.
  std::string dispatch(const std::string& request);
  std::string request_field(const std::string& request, const std::string& name, const std::string& fallback);

  // Event handlers.
  void on_connected(int profile);
  void on_disconnected(int profile, int code);
  void update_contact_presence(int profile, const std::string& from, int show, const std::string& status);
  void on_message(int profile, const std::string& from, const std::string& body, const std::string& id,
                  const std::string& stanza_id);
  void on_archived_message(int profile, const std::string& from, const std::string& to, const std::string& text,
                           const std::string& id, const std::string& stamp);
  void on_sent_carbon(int profile, const std::string& to, const std::string& body, const std::string& id);

  // Message store.
  int64_t store_message(int profile, const std::string& address, const std::string& body, bool incoming,
                        const std::string& stanza_id, bool group, const std::string& sender,
                        const std::string& stamp);
  std::string ensure_conversation(int profile, const std::string& address, bool group);
  void mark_delivered(int profile, const std::string& from, const std::string& stanza_id);
  std::string room_participants(int profile, const std::string& room);

  // Roster, presence and push store.
  void store_roster_item(int profile, const std::string& address, int subscription, const std::string& name,
                         const std::string& group);
  void set_subscription_pending(int profile, const std::string& address, bool pending);
  void record_subscription_request(int profile, const std::string& address);
  void store_contact_presence(int profile, const std::string& address);
  void apply_push_setting(int profile);

  // Invitations.
  void record_invitation(int profile, const std::string& kind, const std::string& address, const std::string& sender,
                         const std::string& reason, const std::string& delivery, const std::string& stamp);
  void resolve_invitation(int profile, const std::string& kind, const std::string& address);
  // The room's invitation shown and pending no more, in one write.
  void decline_room_invitation(int profile, const std::string& room);
  std::string invitations_json();

  // Rooms.
  void join_room(int profile, const std::string& room, const std::string& nick, bool creating,
                 const std::vector<std::string>& invitees);
  void require_room_affiliation(int profile, const std::string& room, bool owner);
  void restore_room_settings(int profile, const std::string& room);
  void check_room_existence(int profile);
  void expire_room_operations();
  void mark_room_deleted(int profile, const std::string& room);
  std::string room_state(int profile, const std::string& room) const;
  void on_room_joined(int profile, const std::string& room);
  void on_room_created(int profile, const std::string& room);
  void on_room_left(int profile, const std::string& room);
  void on_room_configured(int profile, const std::string& room, bool accepted);
  void on_room_existence(int profile, const std::string& room, bool exists);
  void on_group_message(int profile, const std::string& room, const std::string& nick, const std::string& body,
                        const std::string& id, const std::string& stamp);
  void on_occupant_changed(int profile, const std::string& room, const std::string& nick, int show, int affiliation);
  void on_invitation_rejected(int profile, const std::string& room);
  void on_room_discovered(int profile, const std::string& room, const std::string& name);
  void on_upload_slot(int profile, const std::string& request_id, const std::string& put_url,
                      const std::string& get_url, const std::vector<std::pair<std::string, std::string>>& headers);
};

// The runtime of the calling worker thread, or null on any other thread.
Runtime::Impl* current_runtime();

// JSON string of the text: quotes, backslashes and control bytes escaped.
std::string json_quote(const std::string& text);
// Signed decimal conversion as the commands read numbers: leading blanks
// and a sign, stops at the first non-digit; "invalid <kind> argument"
// without digits, "<kind> argument out of range" outside the type.
int parse_int(const std::string& text);
int64_t parse_int64(const std::string& text);
// 0-9, a-f and A-F to their value; -1 for anything else.
int hex_digit_value(char c);
// Text of the saved presence state and its show code.
std::string presence_status_text(int state);
int presence_show_code(int state);

}  // namespace quillon::xmpp
