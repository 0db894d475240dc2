// Stanzas as the XMPP client receives them from its server: an input is a
// run of <message/>, <presence/> and <iq/> elements, delivered over a
// loopback socket by a minimal server in this process to a client that
// logged in as me@example.com/desk and joined room@conference.example.com.
// The client and its login are kept from one input to the next (a login is
// slower than a hundred stanzas); before each input the client asks the
// questions an input may answer (see Server::ask), and a ping after it
// waits until the client has handled it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <strophe.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>

#include "xmpp/client/client.h"

using namespace quillon::xmpp;

namespace {

constexpr int kProfile = 1;
constexpr char kRoom[] = "room@conference.example.com";
constexpr char kStreamHead[] =
    "<?xml version='1.0'?><stream:stream from='example.com' id='s1' version='1.0' xmlns='jabber:client' "
    "xmlns:stream='http://etherx.jabber.org/streams'>";


// The client's promise to its callbacks: texts are never null.
void texts(std::initializer_list<const char*> list) {
  for (const char* t : list) {
    if (t == nullptr) abort();
  }
}

Client::Callbacks callbacks() {
  Client::Callbacks c;
  c.OnConnected = [](int) {};
  c.OnDisconnected = [](int, int) {};
  c.OnMessage = [](int, const char* a, const char* b, const char* d, const char* e, const char* f) {
    texts({a, b, d, e, f});
  };
  c.OnReceipt = [](int, const char* a, const char* b) { texts({a, b}); };
  c.OnChatState = [](int, const char* a, int) { texts({a}); };
  c.OnPresence = [](int, const char* a, int, const char* b) { texts({a, b}); };
  c.OnRosterItem = [](int, const char* a, const char* b, const char* d, int) { texts({a, b, d}); };
  c.OnRosterDone = [](int) {};
  c.OnRoomMessage = [](int, const char* a, const char* b, const char* d, const char* e, const char* f) {
    texts({a, b, d, e, f});
  };
  c.OnRoomJoined = [](int, const char* a) { texts({a}); };
  c.OnRoomLeft = [](int, const char* a) { texts({a}); };
  c.OnOccupant = [](int, const char* a, const char* b, int, int) { texts({a, b}); };
  c.OnRoomListItem = [](int, const char* a, const char* b) { texts({a, b}); };
  c.OnChatMarker = [](int, const char* a, const char* b, int) { texts({a, b}); };
  c.OnArchivedMessage = [](int, const char* a, const char* b, const char* d, const char* e, const char* f) {
    texts({a, b, d, e, f});
  };
  c.OnArchiveComplete = [](int, int) {};
  c.OnUploadSlot = [](int, const char* a, const char* b) { texts({a, b}); };
  c.OnVCard = [](int, const char* a, const char* b, const char* d) { texts({a, b, d}); };
  c.OnSubscriptionRequest = [](int, const char* a) { texts({a}); };
  c.OnReactions = [](int, const char* a, const char* b, const char* d) { texts({a, b, d}); };
  c.OnFileOffer = [](int, const char* a, const char* b, const char* d, int64_t, const char* e) { texts({a, b, d, e}); };
  c.OnRoomCreated = [](int, const char* a) { texts({a}); };
  c.OnRoomInvitation = [](int, const char* a, const char* b, const char* d) { texts({a, b, d}); };
  return c;
}

bool write_all(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The server's side of one login and of the stanzas after it.
class Server {
 public:
  Server() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_, 4) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      std::perror("listen");
      abort();
    }
    port_ = ntohs(addr.sin_port);
    folder_ = std::filesystem::temp_directory_path() / ("xmpp-stanza-fuzz-" + std::to_string(::getpid()));
  }
  ~Server() {
    close_peer();
    ::close(listener_);
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }

  // A connected client, logging in again when the last input dropped it.
  Client* client() {
    if (client_ && client_->IsConnected(kProfile)) return client_.get();
    client_.reset();
    close_peer();
    client_ = std::make_unique<Client>();
    client_->SetCallbacks(callbacks());
    client_->OnRoomConfigResult = [](int, const std::string&, bool) {};
    client_->OnRoomList = [](int, const std::vector<std::string>&) {};
    client_->OnRoomExists = [](int, const std::string&, bool) {};
    client_->OnInvitationScanDone = [](int, const std::string&) {};
    client_->OnMessageError = [](int, const std::string&) {};
    client_->OnSentCarbon = [](int, const std::string&, const std::string&, const std::string&) {};
    client_->OnRosterAsk = [](int, const std::string&, bool) {};
    client_->OnUploadSlotResult = [](int, const std::string&, const std::string&, const std::string&,
                                     const std::vector<std::pair<std::string, std::string>>&) {};
    client_->OnRoomInvitationVerified = [](int, const std::string&, const std::string&, const std::string&,
                                           const std::string&, const std::string&) {};
    client_->set_download_folder(folder_.string());
    AccountSettings account;
    account.Id = kProfile;
    account.Jid = "me";
    account.Domain = "example.com";
    account.Resource = "desk";
    account.Password = "secret";
    account.Server = "127.0.0.1";
    account.Port = port_;
    account.UseTLS = 0;
    account.reconnect = 0;
    client_->AddAccount(account);
    if (!client_->Connect(kProfile)) abort();
    int step = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!client_->IsConnected(kProfile)) {
      if (std::chrono::steady_clock::now() > deadline) {
        std::fprintf(stderr, "the client did not log in\n");
        abort();
      }
      client_->Poll();
      if (peer_ < 0) {
        peer_ = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK);
        const int on = 1;
        if (peer_ >= 0) ::setsockopt(peer_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        continue;
      }
      read_some();
      if (step == 0 && take("<stream:stream")) {
        write_all(peer_, std::string(kStreamHead) +
                             "<stream:features><mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>"
                             "<mechanism>PLAIN</mechanism></mechanisms></stream:features>");
        step = 1;
      } else if (step == 1 && take("</auth>")) {
        write_all(peer_, "<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>");
        step = 2;
      } else if (step == 2 && take("<stream:stream")) {
        write_all(peer_, std::string(kStreamHead) +
                             "<stream:features><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/></stream:features>");
        step = 3;
      } else if (step == 3 && received_.find("</iq>") != std::string::npos) {
        const size_t at = received_.find("id=\"");
        if (at == std::string::npos) abort();
        const std::string id = received_.substr(at + 4, received_.find('"', at + 4) - at - 4);
        received_.clear();
        write_all(peer_, "<iq type='result' id='" + id +
                             "'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'><jid>me@example.com/desk</jid>"
                             "</bind></iq>");
        step = 4;
      }
    }
    client_->send_room_join(kProfile, kRoom, "me");
    return client_.get();
  }

  // Asks for an upload slot ("upload-1"), and, for an input that names
  // them, asks what else it may answer: a history query, a room's
  // existence, the room list and a room configuration. Gives the stand-ins
  // "@mam@", "@exists@", "@rooms@" and "@roomcfg@" for the ids they were
  // sent with (waiting for those costs a round trip).
  std::map<std::string, std::string> ask(bool questions) {
    Client* c = client();
    if (Client::Session* session = c->FindSession(kProfile)) session->upload_service = "upload.example.com";
    c->RequestUploadSlot(kProfile, "a.txt", 5, "text/plain", "upload-1");
    if (!questions) return {};
    c->QueryArchive(kProfile, "ann@example.com", "", false, "", false);
    c->query_room_existence(kProfile, kRoom);
    c->query_rooms(kProfile, "conference.example.com");
    c->send_room_configuration(kProfile, kRoom, "Room", "About the room", true, false, true);
    std::map<std::string, std::string> ids{
        {"@mam@", "mam-"}, {"@exists@", "room-exists-"}, {"@rooms@", "rooms-"}, {"@roomcfg@", "roomcfg-"}};
    size_t found = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (found < ids.size() && c->IsConnected(kProfile)) {
      if (std::chrono::steady_clock::now() > deadline) {
        std::fprintf(stderr, "the client sent no queries\n");
        abort();
      }
      c->Poll();
      read_some();
      found = 0;
      for (auto& [token, id] : ids) {
        if (id.find("qv-") != std::string::npos) {
          ++found;
          continue;
        }
        const size_t at = received_.find("id=\"" + id + "qv-");
        if (at == std::string::npos) continue;
        id = received_.substr(at + 4, received_.find('"', at + 4) - at - 4);
        ++found;
      }
    }
    return ids;
  }

  // Sends the stanzas and waits for the answer to a ping sent after them.
  void deliver(const std::string& stanzas) {
    Client* c = client();
    const std::string id = "fuzz-ping-" + std::to_string(++pings_);
    if (!write_all(peer_, stanzas + "<iq type='get' from='example.com' id='" + id +
                              "'><ping xmlns='urn:xmpp:ping'/></iq>")) {
      return;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (c->IsConnected(kProfile) && !take("'" + id + "'") && !take("\"" + id + "\"")) {
      if (std::chrono::steady_clock::now() > deadline) {
        std::fprintf(stderr, "the client answered no ping\n");
        abort();
      }
      c->Poll();
      read_some();
    }
    // Received files are not kept.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder_, ec)) std::filesystem::remove_all(entry, ec);
  }

 private:
  void read_some() {
    char buffer[65536];
    // Acknowledged at once: the client's small writes would otherwise wait
    // for a delayed acknowledgement.
    const int on = 1;
    ::setsockopt(peer_, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
    for (;;) {
      const ssize_t n = ::recv(peer_, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      received_.append(buffer, static_cast<size_t>(n));
    }
  }
  // Whether what was received holds `text`; forgets it up to there.
  bool take(const std::string& text) {
    const size_t at = received_.find(text);
    if (at == std::string::npos) return false;
    received_.erase(0, at + text.size());
    return true;
  }
  void close_peer() {
    if (peer_ >= 0) ::close(peer_);
    peer_ = -1;
    received_.clear();
  }

  int listener_ = -1;
  int peer_ = -1;
  int port_ = 0;
  uint64_t pings_ = 0;
  std::string received_;
  std::filesystem::path folder_;
  std::unique_ptr<Client> client_;
};

// Streamhosts of file offers point at loopback, whatever the input says.
void keep_on_loopback(xmpp_stanza_t* stanza) {
  for (xmpp_stanza_t* c = xmpp_stanza_get_children(stanza); c != nullptr; c = xmpp_stanza_get_next(c)) {
    if (!xmpp_stanza_is_tag(c)) continue;
    const char* name = xmpp_stanza_get_name(c);
    if (name != nullptr && std::string(name) == "streamhost") xmpp_stanza_set_attribute(c, "host", "127.0.0.1");
    keep_on_loopback(c);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Server server_instance;
  Server* server = &server_instance;
  static xmpp_ctx_t* ctx = [] {
    xmpp_initialize();
    return xmpp_ctx_new(nullptr, nullptr);
  }();
  if (size > 65536) return 0;
  std::string text = "<f>" + std::string(reinterpret_cast<const char*>(data), size) + "</f>";
  bool questions = false;
  for (const char* token : {"@mam@", "@exists@", "@rooms@", "@roomcfg@"}) {
    questions |= text.find(token) != std::string::npos;
  }
  for (const auto& [token, id] : server->ask(questions)) {
    for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + id.size())) {
      text.replace(at, token.size(), id);
    }
  }
  xmpp_stanza_t* root = xmpp_stanza_new_from_string(ctx, text.c_str());
  if (root == nullptr) return 0;
  std::string stanzas;
  for (xmpp_stanza_t* s = xmpp_stanza_get_children(root); s != nullptr; s = xmpp_stanza_get_next(s)) {
    const char* name = xmpp_stanza_is_tag(s) ? xmpp_stanza_get_name(s) : nullptr;
    if (name == nullptr) continue;
    const std::string n = name;
    if (n != "message" && n != "presence" && n != "iq") continue;
    keep_on_loopback(s);
    char* buffer = nullptr;
    size_t length = 0;
    if (xmpp_stanza_to_text(s, &buffer, &length) == XMPP_EOK) {
      stanzas.append(buffer, length);
      xmpp_free(ctx, buffer);
    }
  }
  xmpp_stanza_release(root);
  if (!stanzas.empty()) server->deliver(stanzas);
  return 0;
}
