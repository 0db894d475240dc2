#pragma once

// The XMPP protocol client: one libstrophe session per enabled account,
// stepped from the XMPP worker thread. It sends the stanzas the runtime
// asks for and reports what arrives through a table of plain callbacks and
// a few hooks. Single-threaded: every call and every event runs on the
// thread that pumps it.

#include <strophe.h>

#include <atomic>
#include <cstdint>
#include <tuple>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "xmpp/client/file_transfer.h"

namespace quillon::xmpp {

struct AccountSettings {
  uint8_t reconnect = 1;
  std::string AccountName;
  std::string Jid;
  std::string Password;
  std::string Domain;
  std::string Resource;
  std::string DisplayName;
  std::string Server;
  int32_t Port = 0;
  int32_t Id = 0;
  uint8_t UseTLS = 1;
  uint8_t VerifyCert = 1;
  int32_t Priority = 5;
};

// Show codes, both directions.
enum ShowCode { kShowAvailable = 0, kShowAway = 1, kShowChat = 2, kShowDnd = 3, kShowXa = 4, kShowOffline = 5 };

class Client {
 public:
  // Slot 0 is never called. Texts are never null.
  struct Callbacks {
    void (*Reserved)(int) = nullptr;
    void (*OnConnected)(int) = nullptr;
    void (*OnDisconnected)(int, int error) = nullptr;
    void (*OnMessage)(int, const char* from, const char* body, const char* id, const char* thread,
                      const char* stanza_id) = nullptr;
    void (*OnReceipt)(int, const char* from, const char* id) = nullptr;
    void (*OnChatState)(int, const char* from, int state) = nullptr;
    void (*OnPresence)(int, const char* from, int show, const char* status) = nullptr;
    void (*OnRosterItem)(int, const char* jid, const char* name, const char* group, int subscription) = nullptr;
    void (*OnRosterDone)(int) = nullptr;
    void (*OnRoomMessage)(int, const char* room, const char* nick, const char* text, const char* id,
                          const char* stamp) = nullptr;
    void (*OnRoomJoined)(int, const char* room) = nullptr;
    void (*OnRoomLeft)(int, const char* room) = nullptr;
    void (*OnOccupant)(int, const char* room, const char* nick, int show, int affiliation) = nullptr;
    void (*OnRoomListItem)(int, const char* room, const char* name) = nullptr;
    void (*OnChatMarker)(int, const char* from, const char* id, int marker) = nullptr;
    void (*OnArchivedMessage)(int, const char* from, const char* to, const char* text, const char* id,
                              const char* stamp) = nullptr;
    void (*OnArchiveComplete)(int, int complete) = nullptr;
    void (*OnUploadSlot)(int, const char* put_url, const char* get_url) = nullptr;
    void (*OnVCard)(int, const char* from, const char* photo, const char* full_name) = nullptr;
    void (*OnSubscriptionRequest)(int, const char* from) = nullptr;
    void (*OnReactions)(int, const char* from, const char* id, const char* reactions) = nullptr;
    void (*OnFileOffer)(int, const char* sender, const char* sid, const char* name, int64_t size,
                        const char* description) = nullptr;
    void (*OnRoomCreated)(int, const char* room) = nullptr;
    void (*OnRoomInvitation)(int, const char* room, const char* inviter, const char* reason) = nullptr;
  };

  struct Session {
    int profile_id = 0;
    xmpp_conn_t* connection = nullptr;
    AccountSettings account;
    bool connected = false;
    bool reconnect_pending = false;
    bool stopped = false;
    // An established connection dropped and is being re-established.
    bool retrying = false;
    int32_t reconnect_attempts = 0;
    int64_t reconnect_time = 0;
    // The library's count of refused logins when this attempt began.
    uint64_t refusals_at_connect = 0;
    std::map<std::string, std::string> joined_rooms;
    std::string upload_service;
  };

  // Event hooks, each may be empty.
  std::function<void(int, const std::string&, bool)> OnRoomConfigResult;
  std::function<void(int, const std::vector<std::string>&)> OnRoomList;
  std::function<void(int, const std::string&, bool)> OnRoomExists;
  std::function<void(int, const std::string&)> OnInvitationScanDone;
  std::function<void(int, const std::string&)> OnMessageError;
  std::function<void(int, const std::string& to, const std::string& body, const std::string& id)> OnSentCarbon;
  std::function<void(int, const std::string&, bool)> OnRosterAsk;
  std::function<void(int, const std::string& request_id, const std::string& put_url, const std::string& get_url,
                     const std::vector<std::pair<std::string, std::string>>& headers)>
      OnUploadSlotResult;
  std::function<void(int, const std::string& room, const std::string& inviter, const std::string& reason,
                     const std::string& delivery, const std::string& stamp)>
      OnRoomInvitationVerified;

  Client();
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool SetCallbacks(const Callbacks& callbacks);
  bool AddAccount(const AccountSettings& account);
  bool Connect(int profile_id);
  void Disconnect(int profile_id);
  void Poll();
  bool IsConnected(int profile_id) const;
  Session* FindSession(int profile_id);
  std::string NewStanzaId();
  // printf-style; lines go to the current thread's XMPP log sink, cut to
  // 2047 characters.
  static void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));

  // One-to-one chat.
  int SendChat(int profile_id, const std::string& to, const std::string& text);
  const std::string& last_sent_id() const { return last_sent_id_; }

  // Roster, subscriptions and presence.
  void RequestRoster(int profile_id);
  void AddContact(int profile_id, const std::string& jid, const std::string& name, const std::string& group);
  void RemoveContact(int profile_id, const std::string& jid);
  void Subscribe(int profile_id, const std::string& jid, bool subscribe);
  void AnswerSubscription(int profile_id, const std::string& jid, bool accept);
  void PublishPresence(int profile_id, int show, const char* status);

  // Carbons, archive and push.
  void EnableCarbons(int profile_id);
  void QueryArchive(int profile_id, const std::string& jid, const std::string& start, bool room,
                    const std::string& after, bool invitation_scan);
  void StartInvitationScan(int profile_id, const std::string& since);
  void FinishInvitationScan(int profile_id);
  void EnablePush(int profile_id, const std::string& service, const std::string& node, const char* secret);
  void DisablePush(int profile_id, const std::string& service, const char* node);

  // Group chat rooms. Every sender does nothing while the account is not
  // connected; send_group_message then returns -1.
  void send_room_join(int profile_id, const std::string& room, const std::string& nick);
  void send_room_leave(int profile_id, const std::string& room);
  void KickFromRoom(int profile_id, const std::string& room, const std::string& nick, const std::string& reason);
  void InviteToRoom(int profile_id, const std::string& room, const std::string& invitee, const std::string& reason,
                    bool grant);
  void send_room_destroy(int profile_id, const std::string& room, const std::string& reason);
  void send_room_configuration(int profile_id, const std::string& room, const std::string& name,
                               const std::string& description, bool persistent, bool is_public, bool members_only);
  void send_room_subject(int profile_id, const std::string& room, const std::string& subject);
  int send_group_message(int profile_id, const std::string& room, const std::string& text);
  void query_room_existence(int profile_id, const std::string& room);
  void query_rooms(int profile_id, const std::string& service);

  // HTTP upload slots.
  void RequestUploadSlot(int profile_id, const std::string& filename, int64_t size, const std::string& content_type,
                         const std::string& request_id);
  void ForgetUploadRequest(int profile_id, const std::string& request_id);

  // Incoming files land in this folder (created 0700 when missing); empty
  // means the user's private temporary folder.
  void set_download_folder(const std::string& folder) { download_folder_ = folder; }
  // Whether a file offer or stream is open; for tests.
  size_t open_transfers() const { return offers_.size() + ibb_sessions_.size() + s5b_sessions_.size(); }

  // The monotonic clock in milliseconds; tests drive it.
  void set_clock(std::function<int64_t()> clock) { clock_ = std::move(clock); }

  // Library handlers; public only so the C trampolines can reach them.
  struct HandlerContext {
    Client* client;
    int profile_id;
  };
  static void ConnectionHandler(xmpp_conn_t* conn, xmpp_conn_event_t event, int error,
                                xmpp_stream_error_t* stream_error, void* userdata);
  static int HandleMessage(xmpp_conn_t* conn, xmpp_stanza_t* stanza, void* userdata);
  static int HandlePresenceStanza(xmpp_conn_t* conn, xmpp_stanza_t* stanza, void* userdata);
  static int HandleIq(xmpp_conn_t* conn, xmpp_stanza_t* stanza, void* userdata);

 private:
  struct ScanState {
    std::string query_id;
    std::string since;
    std::string last_marker;
    std::string newest_stamp;
    bool done = false;
    bool failed = false;
  };
  struct Pending {
    std::string jid;
  };
  struct InvitationCheck {
    std::string room, inviter, reason, delivery, stamp;
    bool scan = false;
    uint64_t sequence = 0;  // order of arrival
  };
  // Invitations of one account awaiting the room's answer.
  static constexpr size_t kMaxInvitationChecks = 64;
  using Key = std::pair<int, std::string>;
  // Transfers are keyed by (profile, sender's full JID, stream id).
  struct TransferKey {
    int profile;
    std::string sender, sid;
    bool operator<(const TransferKey& o) const {
      return std::tie(profile, sender, sid) < std::tie(o.profile, o.sender, o.sid);
    }
  };
  struct FileOffer {
    std::string iq_id, name;
    int64_t size = 0;
    int64_t accepted_at = 0;
  };
  struct IbbSession {
    std::string name;
    int64_t size = 0;
    ReceivedFile file;
    int32_t next_seq = 0;
    int64_t last_activity = 0;
  };
  struct Streamhost {
    std::string jid, host;
    int port = 0;
  };
  struct S5bSession {
    std::string iq_id, name;
    int64_t size = 0;
    std::vector<Streamhost> hosts;
    size_t host_index = 0;
    int socket = -1;
    std::string bytes;  // of the SOCKS5 replies; the file's go to `file`
    ReceivedFile file;
    std::string host_jid;
    std::string destination;
    int state = 0;
    int64_t phase_started = 0;
    int64_t last_activity = 0;
  };

  int64_t now_ms() const;
  void on_connection_event(int profile_id, HandlerContext* context, xmpp_conn_t* conn, xmpp_conn_event_t event,
                           int error, xmpp_stream_error_t* stream_error);
  void release_connection(Session& session);
  void send(Session& session, xmpp_stanza_t* stanza);
  Session* connected_session(int profile_id);

  void HandleCarbon(int profile_id, xmpp_stanza_t* carbon);
  void HandleChat(int profile_id, xmpp_stanza_t* stanza);
  void HandleReactions(int profile_id, const char* from, xmpp_stanza_t* stanza);
  void HandleRoster(int profile_id, xmpp_stanza_t* iq);
  void HandlePresence(int profile_id, xmpp_stanza_t* stanza);
  void HandleArchiveResult(int profile_id, xmpp_stanza_t* result);
  void HandleArchiveFin(int profile_id, xmpp_stanza_t* fin, const std::string& iq_id);
  void route_iq(int profile_id, xmpp_conn_t* conn, xmpp_stanza_t* stanza);
  void route_message(int profile_id, xmpp_conn_t* conn, xmpp_stanza_t* stanza);
  void answer_disco_info(Session& session, xmpp_stanza_t* request);
  void answer_error(Session& session, xmpp_stanza_t* request, const char* condition = "service-unavailable",
                    const char* kind = "cancel");

  bool detect_invitation(int profile_id, xmpp_stanza_t* message, const std::string& stamp,
                         const std::string& archive_id, bool scan);
  void verify_invitation_answer(int profile_id, const InvitationCheck& check, xmpp_stanza_t* answer, bool gone);
  void make_room_for_invitation_check(int profile_id);
  void route_group_message(int profile_id, xmpp_stanza_t* message);
  void handle_room_presence(int profile_id, xmpp_stanza_t* presence);
  void handle_room_items(int profile_id, xmpp_stanza_t* iq);
  void query_upload_service(int profile_id);
  void handle_service_items(int profile_id, xmpp_stanza_t* iq);
  void HandleServiceInfo(int profile_id, xmpp_stanza_t* iq);

  // Incoming files.
  void HandleSiOffer(int profile_id, xmpp_stanza_t* iq);
  void HandleIbbOpen(int profile_id, xmpp_stanza_t* iq);
  void HandleIbbData(int profile_id, xmpp_stanza_t* iq);
  void HandleIbbClose(int profile_id, xmpp_stanza_t* iq);
  void HandleS5bOffer(int profile_id, xmpp_stanza_t* iq);
  void PollS5bSessions();
  bool SaveReceivedFile(int profile_id, const std::string& sender, const std::string& sid, const std::string& name,
                        ReceivedFile& file);
  // A partial file for a stream being accepted; false when none can be made.
  bool open_received_file(ReceivedFile& file);
  // Transfers (offers accepted, streams running) of one sender, and of all.
  size_t transfers_of(int profile_id, const std::string& bare_sender) const;
  void answer_result(int profile_id, xmpp_stanza_t* request);
  void drop_stale_transfers(int64_t now);
  bool s5b_next_host(S5bSession& session);
  void note_roster_contact(int profile_id, const std::string& jid, int subscription);

  xmpp_ctx_t* ctx_ = nullptr;
  // The library tells of a refused login only in its log.
  xmpp_log_t library_log_{};
  std::atomic<uint64_t> login_refusals_{0};
  // Room, invitation and upload tables of the group chat and file work.
  std::map<Key, Pending> room_exists_queries_;
  std::map<Key, Pending> room_invitations_sent_;
  std::map<Key, Pending> room_list_requests_;
  std::map<int, ScanState> scans_;
  std::map<Key, InvitationCheck> invitation_verifications_;
  uint64_t invitation_sequence_ = 0;
  std::map<int, Session> sessions_;
  Callbacks callbacks_{};
  bool ready_ = false;
  int32_t counter_ = 1;
  std::string last_sent_id_;
  std::map<Key, Pending> room_configurations_;
  std::map<Key, Pending> upload_requests_;
  std::map<int, int64_t> last_ping_;
  std::map<Key, Pending> service_checks_;
  int32_t discovery_counter_ = 0;
  // Bare JIDs of roster contacts with a subscription either way, per
  // profile: the only senders whose files are taken.
  std::map<int, std::set<std::string>> file_senders_;
  std::map<TransferKey, FileOffer> offers_;
  std::map<TransferKey, IbbSession> ibb_sessions_;
  std::map<TransferKey, S5bSession> s5b_sessions_;
  std::string download_folder_;
  // History queries: query id to the archive it went to ("" = own).
  std::map<Key, std::string> history_queries_;
  std::function<int64_t()> clock_;
  // One handler context per library connection, freed with it.
  std::map<xmpp_conn_t*, std::unique_ptr<HandlerContext>> contexts_;
};

// The part of a JID before the first "/"; empty for null.
std::string bare_jid(const char* jid);
std::string bare_jid(const std::string& jid);
int64_t steady_ms();
// The full JID a session logs in with.
std::string full_jid(const AccountSettings& account);
// libstrophe connection flags for the account's TLS switches.
long tls_flags(const AccountSettings& account);
// XEP-0115 verification string and its "ver".
std::string caps_verification_string();
std::string caps_ver();
// The body with an out-of-band URL folded in, or empty.
std::string oob_body(xmpp_stanza_t* stanza, const char* body);
std::string stanza_id_of(xmpp_stanza_t* stanza);
// True when the stanza comes from the account itself or its server.
bool is_own_account_sender(xmpp_conn_t* conn, xmpp_stanza_t* stanza);
void add_form_field(xmpp_ctx_t* ctx, xmpp_stanza_t* form, const std::string& var, const std::string& value,
                    const char* type);

}  // namespace quillon::xmpp
