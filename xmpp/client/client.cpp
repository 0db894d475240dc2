/*
 * Keeps one libstrophe connection per account and drives it from Poll, which steps the library,
 * starts due reconnects and sends pings. SetCallbacks and AddAccount must come before Connect,
 * which only starts an attempt; its outcome arrives later in on_connection_event. That method
 * registers the stanza handlers once a stream is up and plans the next attempt when one drops.
 * Callbacks may change the sessions, so code that runs them looks the session up again before
 * going on. Each connection has a handler context that must outlive it, which fixes the order in
 * which things are released.
 */
#include "xmpp/client/client.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/net_socket.h"
#include "platform/tls_trust.h"
#include "xmpp/client/stanza_util.h"
#include "xmpp/schema/database.h"

namespace quillon::xmpp {
namespace {

// Milliseconds, indexed by the number of attempts already planned; the last entry serves for all
// later ones.
constexpr int64_t kReconnectDelays[] = {2000, 4000, 8000, 16000, 30000};
constexpr int64_t kPingInterval = 60000;
// Seconds, unlike the two values above, because the socket options take seconds.
constexpr int kKeepAliveIdle = 60;
constexpr int kKeepAliveInterval = 1;

// The library writes no log of its own; only its word that every login
// mechanism was refused is counted.
void library_logger(void* userdata, xmpp_log_level_t level, const char* area, const char* message) {
  if (level != XMPP_LEVEL_ERROR || area == nullptr || message == nullptr) return;
  // The refusal is recognised by the library's wording alone. If that text changed,
  // on_connection_event would take a refused login during a retry for an ordinary failure and go
  // on retrying.
  if (std::strcmp(area, "auth") == 0 && std::strstr(message, "Cannot authenticate") != nullptr) {
    ++*static_cast<std::atomic<uint64_t>*>(userdata);
  }
}

int keepalive_sockopt(xmpp_conn_t*, void* socket) {
  const int fd = *static_cast<int*>(socket);
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepAliveIdle, sizeof kKeepAliveIdle);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepAliveInterval, sizeof kKeepAliveInterval);
  // The results of the calls above are ignored and 0 is returned, so a system that rejects an
  // option still gets its connection.
  return 0;
}

// libstrophe takes one CA file; several added files go into one bundle.
std::string ca_file_for_library() {
  const std::vector<std::string> files = platform::trusted_ca_files();
  if (files.empty()) return "";
  if (files.size() == 1) return files[0];
  // Both live as long as the process: the same temporary file is reused, and it is rewritten only
  // when the list of paths differs from the last one written.
  static std::string bundle;
  static std::vector<std::string> bundled;
  if (files != bundled) {
    if (bundle.empty()) {
      char name[] = "/tmp/quillon-xmpp-ca-XXXXXX";
      const int fd = mkstemp(name);
      // Without a temporary file the first CA file is used alone.
      if (fd < 0) return files[0];
      close(fd);
      bundle = name;
    }
    std::ofstream out(bundle, std::ios::binary | std::ios::trunc);
    for (const std::string& file : files) {
      std::ifstream in(file, std::ios::binary);
      // The added newline keeps the last line of one file from running into the first line of the
      // next.
      out << in.rdbuf() << "\n";
    }
    bundled = files;
  }
  return bundle;
}

}  // namespace

std::string bare_jid(const char* jid) {
  if (jid == nullptr) return "";
  // The explicit std::string selects the other overload; passing the pointer on would call this
  // one again.
  return bare_jid(std::string(jid));
}

// Without a slash, find returns npos and the whole text is kept. Only the first slash counts:
// "room/a/b" gives "room".
std::string bare_jid(const std::string& jid) { return jid.substr(0, jid.find('/')); }

// Steady time does not jump when the system clock is set, so delays hold. The values mean
// something only relative to each other.
int64_t steady_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Jid "u", Domain "d" and Resource "r" give "u@d/r". A Jid that already has an "@" keeps its own
// domain, and an empty one stays empty whatever the other fields hold.
std::string full_jid(const AccountSettings& account) {
  std::string jid = account.Jid;
  if (!jid.empty() && jid.find('@') == std::string::npos && !account.Domain.empty()) jid += "@" + account.Domain;
  if (!jid.empty() && !account.Resource.empty()) jid += "/" + account.Resource;
  return jid;
}

// With UseTLS off, VerifyCert has no effect. With it on, TLS is mandatory, so the connection fails
// rather than going on in plain text; turning VerifyCert off then accepts any certificate.
long tls_flags(const AccountSettings& account) {
  if (!account.UseTLS) return XMPP_CONN_FLAG_DISABLE_TLS;
  return XMPP_CONN_FLAG_MANDATORY_TLS | (account.VerifyCert ? 0 : XMPP_CONN_FLAG_TRUST_TLS);
}

Client::Client() {
  // The library writes to sockets the server may have closed.
  platform::start_sockets();
  xmpp_initialize();
  // A member, not a local, because the context keeps the pointer to it for as long as it exists.
  library_log_ = {library_logger, &login_refusals_};
  ctx_ = xmpp_ctx_new(nullptr, &library_log_);
}

// Connections go first, then the context they belong to, then the library itself.
Client::~Client() {
  // The ids are copied because Disconnect can run callbacks, and these may change sessions_ during
  // the loop.
  std::vector<int> ids;
  for (const auto& [id, session] : sessions_) ids.push_back(id);
  for (int id : ids) Disconnect(id);
  sessions_.clear();
  for (auto& [key, stream] : s5b_sessions_) platform::close_socket(stream.socket);
  if (ctx_ != nullptr) xmpp_ctx_free(ctx_);
  ctx_ = nullptr;
  xmpp_shutdown();
}

int64_t Client::now_ms() const { return clock_ ? clock_() : steady_ms(); }

void Client::Log(const char* format, ...) {
  // Without a sink the line is not even formatted.
  if (!has_thread_log_sink()) return;
  char buffer[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  write_thread_log(buffer);
}

// Connect refuses to start until this has been called. Single entries may stay null, as each is
// tested before it is called.
bool Client::SetCallbacks(const Callbacks& callbacks) {
  callbacks_ = callbacks;
  ready_ = true;
  Log("[XMPP] SetCallbacks: %zu bytes, connected=%p", sizeof callbacks,
      reinterpret_cast<void*>(callbacks.OnConnected));
  return true;
}

// Only stores the settings; nothing is connected yet. An Id already present is refused and its
// session left as it was.
bool Client::AddAccount(const AccountSettings& account) {
  if (sessions_.count(account.Id) != 0) return false;
  Session session;
  session.profile_id = account.Id;
  session.account = account;
  sessions_.emplace(account.Id, std::move(session));
  return true;
}

// The pointer stays good while the entry exists, since a map does not move its elements, but not
// past its removal. Hence the repeated lookups after callbacks.
Client::Session* Client::FindSession(int profile_id) {
  auto it = sessions_.find(profile_id);
  return it == sessions_.end() ? nullptr : &it->second;
}

bool Client::IsConnected(int profile_id) const {
  auto it = sessions_.find(profile_id);
  return it != sessions_.end() && it->second.connected;
}

Client::Session* Client::connected_session(int profile_id) {
  Session* session = FindSession(profile_id);
  if (session == nullptr || !session->connected || session->connection == nullptr) return nullptr;
  return session;
}

// At 5000 ms with the counter at 3 the id is "qv-5000-3". The counter keeps ids made within the
// same millisecond apart.
std::string Client::NewStanzaId() {
  std::string id = "qv-" + std::to_string(steady_ms()) + "-" + std::to_string(counter_);
  ++counter_;
  return id;
}

// Takes over the stanza and releases it even when there is no connection, so callers must not
// touch it afterwards.
void Client::send(Session& session, xmpp_stanza_t* stanza) {
  if (session.connection != nullptr) xmpp_send(session.connection, stanza);
  xmpp_stanza_release(stanza);
}

void Client::release_connection(Session& session) {
  if (session.connection == nullptr) return;
  // Cleared first: releasing a live connection runs its handler, which
  // must no longer see it as the session's.
  xmpp_conn_t* conn = session.connection;
  session.connection = nullptr;
  xmpp_conn_release(conn);
  // Only now, because the release may still call ConnectionHandler with this context.
  contexts_.erase(conn);
}

// True means the attempt has started, not that the account is online. Any earlier connection of
// the session is dropped first.
bool Client::Connect(int profile_id) {
  Session* session = FindSession(profile_id);
  if (session == nullptr || ctx_ == nullptr || !ready_) return false;
  release_connection(*session);
  xmpp_conn_t* conn = xmpp_conn_new(ctx_);
  if (conn == nullptr) return false;
  // Stored before connecting, since on_connection_event ignores events of a connection that is not
  // the session's own.
  session->connection = conn;
  // The baseline for spotting a refused login: if 3 is stored here and the count is 4 when the
  // attempt ends, a login was refused in between.
  session->refusals_at_connect = login_refusals_;
  const AccountSettings& account = session->account;
  const std::string jid = full_jid(account);
  Log("[XMPP] Connect profileId=%d fullJid=%s passLen=%d\n", profile_id, jid.c_str(),
      static_cast<int>(account.Password.size()));
  xmpp_conn_set_jid(conn, jid.c_str());
  xmpp_conn_set_pass(conn, account.Password.c_str());
  const long flags = tls_flags(account);
  Log("[XMPP] Connect: TLS flags=0x%lx (UseTLS=%d VerifyCert=%d)\n", flags, account.UseTLS, account.VerifyCert);
  xmpp_conn_set_flags(conn, flags);
  xmpp_conn_set_sockopt_callback(conn, keepalive_sockopt);
  const std::string ca_file = ca_file_for_library();
  if (!ca_file.empty()) xmpp_conn_set_cafile(conn, ca_file.c_str());
  // Server overrides Domain as the host to contact. With both empty the library gets null and
  // works from the JID's domain; port 0 likewise leaves the choice to it.
  const std::string target = !account.Server.empty() ? account.Server : account.Domain;
  const int port = account.Port > 0 ? account.Port : 0;
  Log("[XMPP] Connect: altDomain=%s port=%d\n", target.empty() ? "(null)" : target.c_str(), port);
  auto owned = std::make_unique<HandlerContext>(HandlerContext{this, profile_id});
  HandlerContext* context = owned.get();
  contexts_[conn] = std::move(owned);
  const int rc = xmpp_connect_client(conn, target.empty() ? nullptr : target.c_str(),
                                     static_cast<unsigned short>(port), ConnectionHandler, context);
  Log("[XMPP] xmpp_connect_client returned %d (XMPP_EOK=%d)\n", rc, XMPP_EOK);
  if (rc != XMPP_EOK) {
    Log("[XMPP] Connect FAILED for profileId=%d\n", profile_id);
    release_connection(*session);
    return false;
  }
  session->reconnect_pending = false;
  // Lifts the block set by Disconnect, so a later drop may be retried again.
  session->stopped = false;
  return true;
}

void Client::ConnectionHandler(xmpp_conn_t* conn, xmpp_conn_event_t event, int error,
                               xmpp_stream_error_t* stream_error, void* userdata) {
  auto* context = static_cast<HandlerContext*>(userdata);
  if (context == nullptr || context->client == nullptr) return;
  try {
    context->client->on_connection_event(context->profile_id, context, conn, event, error, stream_error);
  } catch (...) {
    Log("[XMPP] connection event dropped after a failure");
  }
}

void Client::on_connection_event(int profile_id, HandlerContext* context, xmpp_conn_t* conn,
                                 xmpp_conn_event_t event, int error, xmpp_stream_error_t* stream_error) {
  Session* session = FindSession(profile_id);
  // Ignores events from a connection that was replaced or is being released; release_connection
  // relies on this when it clears the pointer first.
  if (session == nullptr || session->connection != conn) return;
  Log("[XMPP] ConnectionHandler: profileId=%d event=%d error=%d\n", profile_id, static_cast<int>(event), error);
  if (stream_error != nullptr) {
    Log("[XMPP] StreamError: type=%d text=%s stanza=%p\n", static_cast<int>(stream_error->type),
        stream_error->text != nullptr ? stream_error->text : "(null)", static_cast<void*>(stream_error->stanza));
  }
  if (event == XMPP_CONN_CONNECT) {
    session->connected = true;
    session->reconnect_pending = false;
    session->retrying = false;
    // The next drop starts again with the shortest pause.
    session->reconnect_attempts = 0;
    // Handlers belong to a connection, so they are added on each connect, and before the requests
    // below so that the answers find them.
    xmpp_handler_add(conn, HandleMessage, nullptr, "message", nullptr, context);
    xmpp_handler_add(conn, HandlePresenceStanza, nullptr, "presence", nullptr, context);
    xmpp_handler_add(conn, HandleIq, nullptr, "iq", nullptr, context);
    PublishPresence(profile_id, kShowAvailable, nullptr);
    RequestRoster(profile_id);
    query_upload_service(profile_id);
    if (ready_ && callbacks_.OnConnected != nullptr) callbacks_.OnConnected(profile_id);
    return;
  }
  if (event == XMPP_CONN_RAW_CONNECT) return;
  // Remembered because the flag is cleared before OnDisconnected runs; inside that callback
  // IsConnected already returns false.
  const bool was_connected = session->connected;
  session->connected = false;
  // Both hold only for the stream that ended. The upload service is asked for again on the next
  // connect.
  session->joined_rooms.clear();
  session->upload_service.clear();
  if (ready_ && callbacks_.OnDisconnected != nullptr) callbacks_.OnDisconnected(profile_id, error);
  // The callback may have disconnected or removed the session.
  session = FindSession(profile_id);
  if (session == nullptr || session->connection != conn) return;
  // An established connection that drops is retried with growing pauses
  // until it is back, is disconnected on request or the client goes; an
  // attempt that never got through is not repeated, and neither is one
  // whose login the server refused: the password is wrong until changed.
  const bool login_refused = !was_connected && error == 0 && stream_error == nullptr &&
                             login_refusals_ > session->refusals_at_connect;
  if (login_refused) Log("[XMPP] Login refused for profileId=%d; not retrying\n", profile_id);
  if ((was_connected || session->retrying) && !login_refused && session->account.reconnect && !session->stopped) {
    session->retrying = true;
    session->reconnect_pending = true;
    // Read before the count goes up: with 1 attempt counted and the clock at 10000, the next try
    // is due at 14000 and the count becomes 2. From 4 on the pause stays at 30000.
    const int64_t delay = kReconnectDelays[std::min(session->reconnect_attempts, 4)];
    ++session->reconnect_attempts;
    session->reconnect_time = now_ms() + delay;
  } else {
    session->retrying = false;
  }
}

// One step of the client, to be called over and over. The library waits at most about a
// millisecond for traffic and runs the handlers from inside this call.
void Client::Poll() {
  if (ctx_ == nullptr) return;
  xmpp_run_once(ctx_, 1);
  const int64_t now = now_ms();
  if (!s5b_sessions_.empty()) PollS5bSessions();
  drop_stale_transfers(now);
  for (auto& [id, session] : sessions_) {
    if (session.reconnect_pending && now >= session.reconnect_time) {
      session.reconnect_pending = false;
      const int attempts = session.reconnect_attempts;
      if (Connect(id)) {
        // If this attempt never gets through, was_connected is false, and only this flag lets
        // on_connection_event plan another. The restored count keeps the pauses growing.
        session.retrying = true;
        session.reconnect_attempts = attempts;
      } else {
        session.retrying = false;
      }
    }
    if (!session.connected) continue;
    auto ping = last_ping_.find(id);
    if (ping == last_ping_.end()) {
      // The first pass only notes the time, so the first ping follows more than a minute later.
      last_ping_[id] = now;
    } else if (now - ping->second > kPingInterval) {
      if (session.connection != nullptr && !session.account.Domain.empty()) {
        xmpp_stanza_t* iq = xmpp_iq_new(ctx_, "get", "ping1");
        xmpp_stanza_set_to(iq, session.account.Domain.c_str());
        add_child(iq, new_element(ctx_, "ping", "urn:xmpp:ping"));
        send(session, iq);
      }
      // Moved on even when no ping was sent, so an account without a Domain is looked at once per
      // interval.
      ping->second = now;
    }
  }
}

// The retry fields are set before the stream is closed, because closing raises a disconnect event
// that would otherwise plan a reconnect.
void Client::Disconnect(int profile_id) {
  Session* session = FindSession(profile_id);
  if (session == nullptr) return;
  session->reconnect_pending = false;
  session->retrying = false;
  session->stopped = true;
  session->reconnect_attempts = 0;
  if (session->connection != nullptr) {
    if (session->connected) {
      xmpp_disconnect(session->connection);
      // xmpp_disconnect only begins the closing. These rounds, up to about 50 ms in all, let the
      // stream end go out and the event come in.
      for (int i = 0; i < 5; ++i) xmpp_run_once(ctx_, 10);
    }
    session = FindSession(profile_id);
    if (session == nullptr) return;
    release_connection(*session);
  }
  // Cleared by hand, since an event raised by the release is ignored and would not do it.
  session->connected = false;
  session->joined_rooms.clear();
}

}  // namespace quillon::xmpp
