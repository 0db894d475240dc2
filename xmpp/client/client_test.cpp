#include "xmpp/client/client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/tls_trust.h"
#include "tests/peers/prosody.h"
#include "xmpp/client/test_peer.h"
#include "xmpp/schema/database.h"

namespace quillon::xmpp {
namespace {

using namespace std::chrono_literals;
using testing::TestPeer;

// What the client reported, filled by plain callbacks.
struct Events {
  int connected = 0;
  std::vector<int> disconnect_codes;
  std::vector<std::vector<std::string>> messages;  // from, body, id, thread, stanza id
  std::vector<std::pair<std::string, std::string>> receipts;
  std::vector<std::tuple<std::string, int, std::string>> presences;
  std::vector<std::tuple<std::string, std::string, int>> roster;  // jid, name, subscription
  std::vector<std::string> subscription_requests;
  std::vector<std::vector<std::string>> archived;  // from, to, text, id, stamp
  std::vector<std::string> log;
};
Events* events = nullptr;

Client::Callbacks recording_callbacks() {
  Client::Callbacks c;
  c.OnConnected = [](int) { ++events->connected; };
  c.OnDisconnected = [](int, int code) { events->disconnect_codes.push_back(code); };
  c.OnMessage = [](int, const char* from, const char* body, const char* id, const char* thread, const char* sid) {
    events->messages.push_back({from, body, id, thread, sid});
  };
  c.OnReceipt = [](int, const char* from, const char* id) { events->receipts.emplace_back(from, id); };
  c.OnPresence = [](int, const char* from, int show, const char* status) {
    events->presences.emplace_back(from, show, status);
  };
  c.OnRosterItem = [](int, const char* jid, const char* name, const char*, int sub) {
    events->roster.emplace_back(jid, name, sub);
  };
  c.OnSubscriptionRequest = [](int, const char* from) { events->subscription_requests.push_back(from); };
  c.OnArchivedMessage = [](int, const char* from, const char* to, const char* text, const char* id,
                           const char* stamp) { events->archived.push_back({from, to, text, id, stamp}); };
  return c;
}

class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    events = &events_;
    set_thread_log_sink([](const std::string& line) {
      events->log.push_back(line);
      if (std::getenv("XMPP_TEST_LOG") != nullptr) std::fprintf(stderr, "%s\n", line.c_str());
    });
    platform::clear_trusted_ca_files();
  }
  void TearDown() override {
    client_.reset();
    set_thread_log_sink(nullptr);
    events = nullptr;
  }

  void start_prosody(quillon::testing::ProsodyConfig config = {}) {
    prosody_ = std::make_unique<quillon::testing::Prosody>(std::move(config));
    std::string error;
    ASSERT_TRUE(prosody_->start(error)) << error;
  }

  AccountSettings account(const std::string& user, const std::string& password) const {
    AccountSettings a;
    a.Id = 1;
    a.Jid = user;
    a.Domain = "localhost";
    a.Password = password;
    a.Server = "127.0.0.1";
    a.Port = prosody_->c2s_port();
    a.Resource = "desk";
    return a;
  }

  // Alice on our client, connected and with her first roster answer in.
  void connect_alice(bool trust_ca = true) {
    if (trust_ca) {
      ASSERT_TRUE(platform::add_trusted_ca_file(prosody_->ca_file().string()));
    }
    client_ = std::make_unique<Client>();
    client_->SetCallbacks(recording_callbacks());
    ASSERT_TRUE(client_->AddAccount(account("alice", "alicepw")));
    ASSERT_TRUE(client_->Connect(1));
    ASSERT_TRUE(pump_until([&] { return events_.connected == 1; }, 5s)) << log_text();
  }

  bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                  TestPeer* peer = nullptr) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::max<std::chrono::milliseconds>(timeout, quillon::xmpp::testing::kTestPatience);
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      client_->Poll();
      if (peer != nullptr) peer->pump(1ms);
    }
    return true;
  }
  void pump_for(std::chrono::milliseconds duration, TestPeer* peer = nullptr) {
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
      client_->Poll();
      if (peer != nullptr) peer->pump(1ms);
    }
  }

  std::unique_ptr<TestPeer> peer(const std::string& jid, const std::string& password) {
    auto p = std::make_unique<TestPeer>(jid, password, prosody_->c2s_port(), prosody_->ca_file().string());
    EXPECT_TRUE(p->connect());
    return p;
  }

  bool logged(const std::string& text) const {
    for (const std::string& line : events_.log) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
  std::string log_text() const {
    std::string all;
    for (const std::string& line : events_.log) all += line + "\n";
    return all + (prosody_ ? prosody_->log_text().substr(0, 4000) : "");
  }

  Events events_;
  std::unique_ptr<quillon::testing::Prosody> prosody_;
  std::unique_ptr<Client> client_;
};

TEST(ClientHelpers, FullJidAndTlsFlags) {
  struct Case {
    const char* jid;
    const char* domain;
    const char* resource;
    const char* full;
  } cases[] = {
      {"alice", "localhost", "desk", "alice@localhost/desk"},
      {"alice@example.org", "localhost", "desk", "alice@example.org/desk"},
      {"alice", "", "", "alice"},
      {"alice@x/one", "", "two", "alice@x/one/two"},
      {"", "localhost", "desk", ""},
  };
  for (const Case& c : cases) {
    AccountSettings a;
    a.Jid = c.jid;
    a.Domain = c.domain;
    a.Resource = c.resource;
    EXPECT_EQ(full_jid(a), c.full) << c.jid;
  }
  AccountSettings a;
  a.UseTLS = 1;
  a.VerifyCert = 1;
  EXPECT_EQ(tls_flags(a), 2);
  a.VerifyCert = 0;
  EXPECT_EQ(tls_flags(a), 10);
  a.UseTLS = 0;
  EXPECT_EQ(tls_flags(a), 1);
  a.VerifyCert = 1;
  EXPECT_EQ(tls_flags(a), 1);
}

TEST(ClientHelpers, CapsVerIsTheHashOfTheSortedFeatures) {
  EXPECT_EQ(caps_verification_string().rfind("client/pc//Quillon<http://jabber.org/protocol/bytestreams<", 0), 0u);
  EXPECT_EQ(caps_ver(), "6diMTWg2COZT9s83Syfsgb6CIwg=");
}

TEST(ClientHelpers, StanzaIdsDifferWithinOneMillisecond) {
  Client client;
  const std::string a = client.NewStanzaId(), b = client.NewStanzaId();
  EXPECT_NE(a, b);
  EXPECT_EQ(a.rfind("qv-", 0), 0u);
  EXPECT_EQ(a.substr(a.rfind('-')), "-1");
  EXPECT_EQ(b.substr(b.rfind('-')), "-2");
}

TEST(ClientHelpers, OutOfBandUrlFoldsIntoTheBody) {
  xmpp_initialize();
  xmpp_ctx_t* ctx = xmpp_ctx_new(nullptr, nullptr);
  struct Case {
    const char* body;
    const char* url;
    const char* expected;
  } cases[] = {
      {"photo.jpg", "https://h/x/photo.jpg", "https://h/x/photo.jpg"},
      {"look at this", "https://h/x/photo.jpg", "https://h/x/photo.jpg\nlook at this"},
      {"", "https://h/x/photo.jpg", "https://h/x/photo.jpg"},
      {"https://h/x/photo.jpg", "https://h/x/photo.jpg", ""},
      {"plain", "", ""},
  };
  for (const Case& c : cases) {
    xmpp_stanza_t* message = xmpp_message_new(ctx, "chat", "a@b", "1");
    if (*c.url != '\0') {
      xmpp_stanza_t* x = xmpp_stanza_new(ctx);
      xmpp_stanza_set_name(x, "x");
      xmpp_stanza_set_ns(x, "jabber:x:oob");
      xmpp_stanza_t* url = xmpp_stanza_new(ctx);
      xmpp_stanza_set_name(url, "url");
      xmpp_stanza_t* text = xmpp_stanza_new(ctx);
      xmpp_stanza_set_text(text, c.url);
      xmpp_stanza_add_child(url, text);
      xmpp_stanza_release(text);
      xmpp_stanza_add_child(x, url);
      xmpp_stanza_release(url);
      xmpp_stanza_add_child(message, x);
      xmpp_stanza_release(x);
    }
    EXPECT_EQ(oob_body(message, c.body), c.expected) << c.body;
    xmpp_stanza_release(message);
  }
  xmpp_ctx_free(ctx);
  xmpp_shutdown();
}

TEST_F(ClientTest, ChatWithReceiptsBothWays) {
  start_prosody();
  connect_alice();
  auto bob = peer("bob@localhost/phone", "bobpw");
  bob->send("<message type='chat' to='alice@localhost/desk' id='b1'><body>hi &amp; hello</body>"
            "<request xmlns='urn:xmpp:receipts'/></message>");
  ASSERT_TRUE(pump_until([&] { return !events_.messages.empty(); }, 3s, bob.get())) << log_text();
  EXPECT_EQ(events_.messages[0][0], "bob@localhost/phone");
  EXPECT_EQ(events_.messages[0][1], "hi & hello");
  EXPECT_EQ(events_.messages[0][2], "b1");
  // Our client acknowledges it.
  EXPECT_TRUE(pump_until([&] { return bob->received("id=\"b1\" xmlns=\"urn:xmpp:receipts\"") ||
                                       bob->received("xmlns=\"urn:xmpp:receipts\" id=\"b1\""); },
                         3s, bob.get()));

  ASSERT_GE(client_->SendChat(1, "bob@localhost", "https://example.org/a.png"), 0);
  const std::string id = client_->last_sent_id();
  ASSERT_TRUE(pump_until([&] { return bob->received(id); }, 3s, bob.get()));
  for (const char* part : {"<body>https://example.org/a.png</body>", "<url>https://example.org/a.png</url>",
                           "urn:xmpp:receipts", "urn:xmpp:chat-markers:0", "http://jabber.org/protocol/chatstates"}) {
    EXPECT_TRUE(bob->received(part)) << part;
  }
  bob->send("<message type='chat' to='alice@localhost/desk'><received xmlns='urn:xmpp:receipts' id='" + id +
            "'/><body>not a message</body></message>");
  ASSERT_TRUE(pump_until([&] { return !events_.receipts.empty(); }, 3s, bob.get()));
  EXPECT_EQ(events_.receipts[0].second, id);
  EXPECT_EQ(events_.messages.size(), 1u);
  // Passwords never reach the log, only their length.
  EXPECT_TRUE(logged("passLen=7"));
  EXPECT_FALSE(logged("alicepw"));
}

TEST_F(ClientTest, AnswersDiscoveryPingAndRefusesWhatItDoesNotServe) {
  start_prosody();
  connect_alice();
  auto bob = peer("bob@localhost/phone", "bobpw");
  bob->send("<iq type='get' to='alice@localhost/desk' id='d1'><query xmlns='http://jabber.org/protocol/disco#info' "
            "node='x#y'/></iq>");
  bob->send("<iq type='get' to='alice@localhost/desk' id='p1'><ping xmlns='urn:xmpp:ping'/></iq>");
  bob->send("<iq type='get' to='alice@localhost/desk' id='u1'><query xmlns='jabber:iq:version'/></iq>");
  bob->send("<iq type='set' to='alice@localhost/desk' id='s1'><thing xmlns='urn:example:unknown'/></iq>");
  ASSERT_TRUE(pump_until([&] { return bob->received("id=\"s1\""); }, 3s, bob.get())) << log_text();
  pump_for(100ms, bob.get());
  std::string disco, ping, unknown_get, unknown_set;
  for (const std::string& s : bob->stanzas()) {
    if (s.find("id=\"d1\"") != std::string::npos) disco = s;
    if (s.find("id=\"p1\"") != std::string::npos) ping = s;
    if (s.find("id=\"u1\"") != std::string::npos) unknown_get = s;
    if (s.find("id=\"s1\"") != std::string::npos) unknown_set = s;
  }
  EXPECT_NE(disco.find("type=\"result\""), std::string::npos) << disco;
  for (const char* part : {"<identity ", "category=\"client\"", "type=\"pc\"", "name=\"Quillon\""}) {
    EXPECT_NE(disco.find(part), std::string::npos) << disco;
  }
  EXPECT_EQ(disco.find("node="), std::string::npos) << disco;
  EXPECT_LT(disco.find("disco#info\"/>"), disco.find("protocol/si\"/>"));
  EXPECT_LT(disco.find("urn:xmpp:chat-markers:0"), disco.find("urn:xmpp:ping"));
  EXPECT_NE(ping.find("type=\"result\""), std::string::npos) << ping;
  for (const std::string& refused : {unknown_get, unknown_set}) {
    EXPECT_NE(refused.find("type=\"error\""), std::string::npos) << refused;
    EXPECT_NE(refused.find("service-unavailable"), std::string::npos) << refused;
  }
}

TEST_F(ClientTest, DropsForgedCarbonsRosterPushesAndArchiveResults) {
  start_prosody();
  connect_alice();
  client_->EnableCarbons(1);
  std::vector<std::string> carbons;
  client_->OnSentCarbon = [&](int, const std::string& to, const std::string& body, const std::string&) {
    carbons.push_back(to + ":" + body);
  };
  auto carol = peer("carol@localhost/x", "carolpw");
  carol->send("<message to='alice@localhost/desk' type='chat'><sent xmlns='urn:xmpp:carbons:2'><forwarded "
              "xmlns='urn:xmpp:forward:0'><message from='alice@localhost/desk' to='bob@localhost' "
              "type='chat'><body>forged</body></message></forwarded></sent></message>");
  carol->send("<iq type='set' to='alice@localhost/desk' id='r1'><query xmlns='jabber:iq:roster'><item "
              "jid='mallory@localhost' subscription='both'/></query></iq>");
  carol->send("<message to='alice@localhost/desk'><result xmlns='urn:xmpp:mam:2' queryid='mam-x' id='a1'><forwarded "
              "xmlns='urn:xmpp:forward:0'><message from='bob@localhost' type='chat'><body>old</body></message>"
              "</forwarded></result></message>");
  carol->send("<message to='alice@localhost/desk' type='chat' id='end'><body>last</body></message>");
  ASSERT_TRUE(pump_until([&] { return !events_.messages.empty(); }, 3s, carol.get())) << log_text();
  pump_for(200ms, carol.get());
  EXPECT_TRUE(carbons.empty());
  EXPECT_EQ(events_.messages.size(), 1u);
  EXPECT_EQ(events_.messages[0][1], "last");
  EXPECT_TRUE(events_.archived.empty());
  for (const auto& item : events_.roster) EXPECT_NE(std::get<0>(item), "mallory@localhost");
  EXPECT_FALSE(carol->received("id=\"r1\""));

  // A second resource of alice's own account: its messages come back as
  // sent carbons.
  auto other = peer("alice@localhost/laptop", "alicepw");
  other->send("<message type='chat' to='bob@localhost' id='own1'><body>from the laptop</body></message>");
  ASSERT_TRUE(pump_until([&] { return !carbons.empty(); }, 3s, other.get())) << log_text();
  EXPECT_EQ(carbons[0], "bob@localhost:from the laptop");
}

TEST_F(ClientTest, ReconnectsWithGrowingPausesUntilBack) {
  start_prosody();
  ASSERT_TRUE(platform::add_trusted_ca_file(prosody_->ca_file().string()));
  int64_t now = 1000;
  client_ = std::make_unique<Client>();
  client_->set_clock([&] { return now; });
  client_->SetCallbacks(recording_callbacks());
  ASSERT_TRUE(client_->AddAccount(account("alice", "alicepw")));
  ASSERT_TRUE(client_->Connect(1));
  ASSERT_TRUE(pump_until([&] { return events_.connected == 1; }, 5s)) << log_text();
  // The server goes: retries at 2 s, then 4 s after the failed one.
  prosody_->kill();
  ASSERT_TRUE(pump_until([&] { return events_.disconnect_codes.size() == 1; }, 5s));
  now += 1999;
  pump_for(100ms);
  EXPECT_EQ(events_.disconnect_codes.size(), 1u);
  now += 1;
  ASSERT_TRUE(pump_until([&] { return events_.disconnect_codes.size() == 2; }, 5s)) << log_text();
  now += 3999;
  pump_for(100ms);
  EXPECT_EQ(events_.disconnect_codes.size(), 2u);
  now += 1;
  ASSERT_TRUE(pump_until([&] { return events_.disconnect_codes.size() == 3; }, 5s)) << log_text();
  // Back after a longer outage: the next pause is 8 s, then connected.
  std::string error;
  ASSERT_TRUE(prosody_->start(error)) << error;
  now += 7999;
  pump_for(100ms);
  EXPECT_EQ(events_.connected, 1);
  now += 1;
  ASSERT_TRUE(pump_until([&] { return events_.connected == 2; }, 5s)) << log_text();
  // Disconnect on request reports once and never reconnects.
  client_->Disconnect(1);
  EXPECT_EQ(events_.disconnect_codes.size(), 4u);
  now += 120000;
  pump_for(200ms);
  EXPECT_EQ(events_.connected, 2);
  EXPECT_EQ(events_.disconnect_codes.size(), 4u);
}

TEST_F(ClientTest, LoginRefusedAfterADropIsNotRetried) {
  start_prosody();
  ASSERT_TRUE(platform::add_trusted_ca_file(prosody_->ca_file().string()));
  int64_t now = 1000;
  client_ = std::make_unique<Client>();
  client_->set_clock([&] { return now; });
  client_->SetCallbacks(recording_callbacks());
  ASSERT_TRUE(client_->AddAccount(account("alice", "alicepw")));
  ASSERT_TRUE(client_->Connect(1));
  ASSERT_TRUE(pump_until([&] { return events_.connected == 1; }, 5s)) << log_text();
  // The server comes back with another password for alice: the retry is
  // refused and no further attempt follows.
  prosody_->kill();
  ASSERT_TRUE(pump_until([&] { return events_.disconnect_codes.size() == 1; }, 5s));
  prosody_->set_password("alice", "changedpw");
  std::string error;
  ASSERT_TRUE(prosody_->start(error)) << error;
  now += 2000;
  ASSERT_TRUE(pump_until([&] { return events_.disconnect_codes.size() == 2; }, 5s)) << log_text();
  EXPECT_TRUE(logged("Login refused for profileId=1")) << log_text();
  const auto attempts = [&] {
    size_t n = 0;
    for (const std::string& line : events_.log) n += line.find("xmpp_connect_client returned") != std::string::npos;
    return n;
  };
  const size_t before = attempts();
  for (int step = 0; step < 6; ++step) {
    now += 30000;
    pump_for(100ms);
  }
  EXPECT_EQ(attempts(), before);
  EXPECT_EQ(events_.connected, 1);
  EXPECT_EQ(events_.disconnect_codes.size(), 2u);
}

TEST_F(ClientTest, KeepAlivePingAfterSixtySecondsOnTheClientClock) {
  start_prosody();
  int64_t now = 5000;
  ASSERT_TRUE(platform::add_trusted_ca_file(prosody_->ca_file().string()));
  client_ = std::make_unique<Client>();
  client_->set_clock([&] { return now; });
  client_->SetCallbacks(recording_callbacks());
  ASSERT_TRUE(client_->AddAccount(account("alice", "alicepw")));
  ASSERT_TRUE(client_->Connect(1));
  ASSERT_TRUE(pump_until([&] { return events_.connected == 1; }, 5s)) << log_text();
  pump_for(50ms);
  now += 60000;
  pump_for(200ms);
  EXPECT_FALSE(logged("id=ping1"));
  now += 1;
  ASSERT_TRUE(pump_until([&] { return logged("type=result from=localhost id=ping1"); }, 3s)) << log_text();
}

TEST_F(ClientTest, UnverifiedCertificatesNeverConnect) {
  // An unknown CA, and a certificate for another name signed by a CA we
  // trust: both end before the stream is up. VerifyCert 0 accepts the first.
  struct Case {
    bool wrong_name;
    bool trust_ca;
    uint8_t verify;
    bool connects;
  } cases[] = {{false, false, 1, false}, {true, true, 1, false}, {false, false, 0, true}};
  for (const Case& c : cases) {
    events_ = Events{};
    client_.reset();
    platform::clear_trusted_ca_files();
    quillon::testing::ProsodyConfig config;
    if (c.wrong_name) config.certificate_dns = {"wrong.example"};
    start_prosody(config);
    if (c.trust_ca) {
      ASSERT_TRUE(platform::add_trusted_ca_file(prosody_->ca_file().string()));
    }
    client_ = std::make_unique<Client>();
    client_->SetCallbacks(recording_callbacks());
    AccountSettings a = account("alice", "alicepw");
    a.VerifyCert = c.verify;
    ASSERT_TRUE(client_->AddAccount(a));
    ASSERT_TRUE(client_->Connect(1));
    ASSERT_TRUE(pump_until([&] { return events_.connected > 0 || !events_.disconnect_codes.empty(); }, 5s));
    EXPECT_EQ(events_.connected > 0, c.connects) << c.wrong_name << log_text();
  }
}

TEST_F(ClientTest, TruncatedStreamDisconnects) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  ::listen(listener, 1);
  std::thread server([listener] {
    const int fd = ::accept(listener, nullptr, nullptr);
    char buffer[4096];
    (void)::read(fd, buffer, sizeof buffer);
    const std::string partial =
        "<?xml version='1.0'?><stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' "
        "from='localhost' id='s1' version='1.0'><stream:features><mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-";
    (void)::write(fd, partial.data(), partial.size());
    ::close(fd);
  });
  client_ = std::make_unique<Client>();
  client_->SetCallbacks(recording_callbacks());
  AccountSettings a;
  a.Id = 1;
  a.Jid = "alice@localhost";
  a.Password = "alicepw";
  a.Server = "127.0.0.1";
  a.Port = ntohs(address.sin_port);
  a.UseTLS = 0;
  ASSERT_TRUE(client_->AddAccount(a));
  ASSERT_TRUE(client_->Connect(1));
  EXPECT_TRUE(pump_until([&] { return !events_.disconnect_codes.empty(); }, 5s));
  EXPECT_EQ(events_.connected, 0);
  server.join();
  ::close(listener);
}

}  // namespace
}  // namespace quillon::xmpp
