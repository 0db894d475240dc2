/*
 * Runs the XMPP client end to end against a real Prosody server, and against small socket servers
 * written here for behaviour Prosody cannot produce. The client does its work inside Poll, so the
 * tests loop over it with pump_until and pump_for, pumping a TestPeer alongside when another user
 * takes part. Capture-free callbacks and a log sink record what the client reports into one Events
 * object, reached through a global pointer that is valid between SetUp and TearDown. Retry,
 * keep-alive and expiry tests replace the client's clock and move it by hand, while the pump loops
 * keep measuring real time. The file transfer tests build on the same fixture and add a contact, a
 * temporary download folder and a clock that can jump ahead.
 */
#include "xmpp/client/client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/sha.h>
#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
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
  // Counts connections rather than flagging one, so a test can tell a reconnect (2) from the first
  // login (1).
  int connected = 0;
  // One entry for each OnDisconnected call. The tests use the size, since a failed retry adds an
  // entry just as a dropped connection does.
  std::vector<int> disconnect_codes;
  std::vector<std::vector<std::string>> messages;  // from, body, id, thread, stanza id
  std::vector<std::pair<std::string, std::string>> receipts;
  std::vector<std::tuple<std::string, int, std::string>> presences;
  std::vector<std::tuple<std::string, std::string, int>> roster;  // jid, name, subscription
  std::vector<std::string> subscription_requests;
  std::vector<std::vector<std::string>> archived;  // from, to, text, id, stamp
  std::vector<std::string> log;
};
// The callbacks below capture nothing, so they find the running test's record through this
// pointer. It is null outside a ClientTest, and no recording callback may run then.
Events* events = nullptr;

// Each callback copies its C strings into std::string, so the record does not depend on how long
// the client keeps the buffers it passes.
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

// Owns the server, the client and the record of events. A test starts a server, connects, then
// alternates between acting and pumping. Nothing is reported unless a pump loop or a direct client
// call runs.
class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before the log sink and before any client exists, as both write through the pointer.
    events = &events_;
    set_thread_log_sink([](const std::string& line) {
      events->log.push_back(line);
      // With XMPP_TEST_LOG set in the environment, to any value, the client's log is also echoed
      // to stderr while the test runs.
      if (std::getenv("XMPP_TEST_LOG") != nullptr) std::fprintf(stderr, "%s\n", line.c_str());
    });
    // The trusted CA list belongs to the process, not to a client. Without this, a CA added by an
    // earlier test could make a certificate acceptable here.
    platform::clear_trusted_ca_files();
  }
  void TearDown() override {
    // The client goes first, while the sink and the events pointer still work, so whatever it logs
    // or reports during destruction has somewhere to go.
    client_.reset();
    set_thread_log_sink(nullptr);
    events = nullptr;
  }

  void start_prosody(quillon::testing::ProsodyConfig config = {}) {
    prosody_ = std::make_unique<quillon::testing::Prosody>(std::move(config));
    std::string error;
    ASSERT_TRUE(prosody_->start(error)) << error;
  }

  // Reads the port from prosody_, so start_prosody must have succeeded first. The id 1 is the one
  // the tests pass to Connect, SendChat and Disconnect.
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
    // The CA has to be registered before Connect, because the certificate is checked during the
    // login that the last line waits for.
    if (trust_ca) {
      ASSERT_TRUE(platform::add_trusted_ca_file(prosody_->ca_file().string()));
    }
    client_ = std::make_unique<Client>();
    client_->SetCallbacks(recording_callbacks());
    ASSERT_TRUE(client_->AddAccount(account("alice", "alicepw")));
    ASSERT_TRUE(client_->Connect(1));
    ASSERT_TRUE(pump_until([&] { return events_.connected == 1; }, 5s)) << log_text();
  }

  // Polls until done() holds and returns false on timeout. The given timeout is only a lower
  // bound: it is raised to kTestPatience when that is longer, so a slow machine does not fail a
  // test. Real time is measured here, even when the client runs on a test clock.
  bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                  TestPeer* peer = nullptr) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::max<std::chrono::milliseconds>(timeout, quillon::xmpp::testing::kTestPatience);
    // The condition is tested before the deadline, so a result that came in during the last pass
    // still counts, and a condition that already holds costs no Poll.
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      client_->Poll();
      if (peer != nullptr) peer->pump(1ms);
    }
    return true;
  }
  // Keeps everything running for a fixed real time. It is used mostly ahead of checks that
  // something did not happen, where there is no event to wait for.
  void pump_for(std::chrono::milliseconds duration, TestPeer* peer = nullptr) {
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
      client_->Poll();
      if (peer != nullptr) peer->pump(1ms);
    }
  }

  // A failed connect is recorded with EXPECT and the peer is still returned, so the pointer is not
  // null even then.
  std::unique_ptr<TestPeer> peer(const std::string& jid, const std::string& password) {
    auto p = std::make_unique<TestPeer>(jid, password, prosody_->c2s_port(), prosody_->ca_file().string());
    EXPECT_TRUE(p->connect());
    return p;
  }

  // alice connected with the client's clock read from `now`.
  void connect_alice_on_clock(int64_t& now) {
    start_prosody();
    ASSERT_TRUE(platform::add_trusted_ca_file(prosody_->ca_file().string()));
    client_ = std::make_unique<Client>();
    // The lambda refers to the caller's variable, so a test moves time by assigning to it. Setting
    // the clock before Connect puts every timer on the same scale from the start.
    client_->set_clock([&now] { return now; });
    client_->SetCallbacks(recording_callbacks());
    ASSERT_TRUE(client_->AddAccount(account("alice", "alicepw")));
    ASSERT_TRUE(client_->Connect(1));
    ASSERT_TRUE(pump_until([&] { return events_.connected == 1; }, 5s)) << log_text();
  }

  // Substring search over all lines logged since the events were last cleared. A negative check
  // therefore covers the whole test so far, not just the latest step.
  bool logged(const std::string& text) const {
    for (const std::string& line : events_.log) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
  std::string log_text() const {
    std::string all;
    for (const std::string& line : events_.log) all += line + "\n";
    // Attached to failures as context. The server's part is cut to its first 4000 characters to
    // keep the message readable, and is left out when no server was started.
    return all + (prosody_ ? prosody_->log_text().substr(0, 4000) : "");
  }

  Events events_;
  std::unique_ptr<quillon::testing::Prosody> prosody_;
  // Declared after prosody_, so it is destroyed before the server if TearDown has not already
  // released it.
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
  // Turning verification off adds 8 to the 2 used for TLS, giving 10. With UseTLS 0 the result is
  // 1 for either value of VerifyCert.
  EXPECT_EQ(tls_flags(a), 2);
  a.VerifyCert = 0;
  EXPECT_EQ(tls_flags(a), 10);
  a.UseTLS = 0;
  EXPECT_EQ(tls_flags(a), 1);
  a.VerifyCert = 1;
  EXPECT_EQ(tls_flags(a), 1);
}

// Entity capabilities hash the identity and the sorted feature list, so adding, removing or
// renaming a feature changes the pinned value and it has to be updated on purpose. Here rfind with
// position 0 is a starts-with test.
TEST(ClientHelpers, CapsVerIsTheHashOfTheSortedFeatures) {
  EXPECT_EQ(caps_verification_string().rfind("client/pc//Quillon<http://jabber.org/protocol/bytestreams<", 0), 0u);
  EXPECT_EQ(caps_ver(), "6diMTWg2COZT9s83Syfsgb6CIwg=");
}

// Two ids made back to back may share a timestamp. The part after the last dash is a counter that
// starts at 1 for a new client, and it keeps them apart.
TEST(ClientHelpers, StanzaIdsDifferWithinOneMillisecond) {
  Client client;
  const std::string a = client.NewStanzaId(), b = client.NewStanzaId();
  EXPECT_NE(a, b);
  EXPECT_EQ(a.rfind("qv-", 0), 0u);
  EXPECT_EQ(a.substr(a.rfind('-')), "-1");
  EXPECT_EQ(b.substr(b.rfind('-')), "-2");
}

// A body that merely repeats the last path segment of the URL is replaced by the URL, while any
// other text is kept on a second line. The result is empty both when the body already is the URL
// and when the message carries no out-of-band URL.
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
    // Builds x, url and text from the outside in, then attaches them from the inside out. Adding a
    // child takes a reference of its own, so each local one is released straight after. Releasing
    // the message at the end then frees the whole tree.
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
  // The entity in the body checks unescaping: the callback must deliver "hi & hello", not the wire
  // form.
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

  // A body that is itself a URL is also sent as an out-of-band url element, which the list of
  // expected parts below checks.
  ASSERT_GE(client_->SendChat(1, "bob@localhost", "https://example.org/a.png"), 0);
  // The id is chosen inside SendChat. The test needs it to recognise the message at bob's end and
  // to write a receipt that refers to it.
  const std::string id = client_->last_sent_id();
  ASSERT_TRUE(pump_until([&] { return bob->received(id); }, 3s, bob.get()));
  for (const char* part : {"<body>https://example.org/a.png</body>", "<url>https://example.org/a.png</url>",
                           "urn:xmpp:receipts", "urn:xmpp:chat-markers:0", "http://jabber.org/protocol/chatstates"}) {
    EXPECT_TRUE(bob->received(part)) << part;
  }
  // The receipt carries a body on purpose. It must be reported as a receipt alone, which is why
  // the message count below is still 1.
  bob->send("<message type='chat' to='alice@localhost/desk'><received xmlns='urn:xmpp:receipts' id='" + id +
            "'/><body>not a message</body></message>");
  ASSERT_TRUE(pump_until([&] { return !events_.receipts.empty(); }, 3s, bob.get()));
  EXPECT_EQ(events_.receipts[0].second, id);
  EXPECT_EQ(events_.messages.size(), 1u);
  // Passwords never reach the log, only their length.
  EXPECT_TRUE(logged("passLen=7"));
  EXPECT_FALSE(logged("alicepw"));
}

// Sends four requests at once and sorts the answers by id afterwards, so their order of arrival
// does not matter. Requests without a handler must be answered with an error, as XMPP requires a
// reply to each get and set.
TEST_F(ClientTest, AnswersDiscoveryPingAndRefusesWhatItDoesNotServe) {
  start_prosody();
  connect_alice();
  auto bob = peer("bob@localhost/phone", "bobpw");
  // The query names a node the client does not know. The expected answer is the ordinary one, with
  // no node attribute repeated in it.
  bob->send("<iq type='get' to='alice@localhost/desk' id='d1'><query xmlns='http://jabber.org/protocol/disco#info' "
            "node='x#y'/></iq>");
  bob->send("<iq type='get' to='alice@localhost/desk' id='p1'><ping xmlns='urn:xmpp:ping'/></iq>");
  bob->send("<iq type='get' to='alice@localhost/desk' id='u1'><query xmlns='jabber:iq:version'/></iq>");
  bob->send("<iq type='set' to='alice@localhost/desk' id='s1'><thing xmlns='urn:example:unknown'/></iq>");
  // Waits for the answer to the last request, then pumps a little longer for any that are still on
  // their way.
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
  // Features appear in sorted order. The closing quote and slash in the search text keep
  // disco#info and si from matching longer names that start the same way.
  EXPECT_LT(disco.find("disco#info\"/>"), disco.find("protocol/si\"/>"));
  EXPECT_LT(disco.find("urn:xmpp:chat-markers:0"), disco.find("urn:xmpp:ping"));
  EXPECT_NE(ping.find("type=\"result\""), std::string::npos) << ping;
  for (const std::string& refused : {unknown_get, unknown_set}) {
    EXPECT_NE(refused.find("type=\"error\""), std::string::npos) << refused;
    EXPECT_NE(refused.find("service-unavailable"), std::string::npos) << refused;
  }
}

// Carbons, roster pushes and archive results are only meaningful from the user's own account or
// server. Carol sends one of each directly to alice, and none may reach a callback. A real carbon
// at the end shows that the feature itself was on.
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
  // An ordinary message serves as an end marker. Stanzas from one sender to one recipient arrive
  // in order, so once it is reported the three forged ones have already been delivered.
  carol->send("<message to='alice@localhost/desk' type='chat' id='end'><body>last</body></message>");
  ASSERT_TRUE(pump_until([&] { return !events_.messages.empty(); }, 3s, carol.get())) << log_text();
  pump_for(200ms, carol.get());
  EXPECT_TRUE(carbons.empty());
  // Also shows that the text inside the forged carbon and archive result was not reported as a
  // normal chat message.
  EXPECT_EQ(events_.messages.size(), 1u);
  EXPECT_EQ(events_.messages[0][1], "last");
  EXPECT_TRUE(events_.archived.empty());
  for (const auto& item : events_.roster) EXPECT_NE(std::get<0>(item), "mallory@localhost");
  // The push is ignored without a reply, so carol learns nothing from it about the session.
  EXPECT_FALSE(carol->received("id=\"r1\""));

  // A second resource of alice's own account: its messages come back as
  // sent carbons.
  auto other = peer("alice@localhost/laptop", "alicepw");
  // The server copies this to alice's desk session as a sent carbon. The recipient recorded is the
  // one in the forwarded message, bob, not the address on the wrapper.
  other->send("<message type='chat' to='bob@localhost' id='own1'><body>from the laptop</body></message>");
  ASSERT_TRUE(pump_until([&] { return !carbons.empty(); }, 3s, other.get())) << log_text();
  EXPECT_EQ(carbons[0], "bob@localhost:from the laptop");
}

// Trace of the clock: the drop is at 1000, so the first retry is due at 3000. It fails and the
// next is due at 7000, then the next at 15000. Each step stops one millisecond short, checks that
// nothing happened, and then adds the last one.
TEST_F(ClientTest, ReconnectsWithGrowingPausesUntilBack) {
  int64_t now = 1000;
  // A failing ASSERT inside a helper returns from the helper alone. This wrapper makes the test
  // body stop as well, instead of going on without a connected client.
  ASSERT_NO_FATAL_FAILURE(connect_alice_on_clock(now));
  // The server goes: retries at 2 s, then 4 s after the failed one.
  prosody_->kill();
  ASSERT_TRUE(pump_until([&] { return events_.disconnect_codes.size() == 1; }, 5s));
  now += 1999;
  pump_for(100ms);
  EXPECT_EQ(events_.disconnect_codes.size(), 1u);
  now += 1;
  // With no server listening, the retry itself ends in another OnDisconnected. That is how the
  // test sees that an attempt was made.
  ASSERT_TRUE(pump_until([&] { return events_.disconnect_codes.size() == 2; }, 5s)) << log_text();
  now += 3999;
  pump_for(100ms);
  EXPECT_EQ(events_.disconnect_codes.size(), 2u);
  now += 1;
  ASSERT_TRUE(pump_until([&] { return events_.disconnect_codes.size() == 3; }, 5s)) << log_text();
  // Back after a longer outage: the next pause is 8 s, then connected.
  std::string error;
  // The server is back before the third retry is due, yet the client must still sit out the full 8
  // seconds.
  ASSERT_TRUE(prosody_->start(error)) << error;
  now += 7999;
  pump_for(100ms);
  EXPECT_EQ(events_.connected, 1);
  now += 1;
  ASSERT_TRUE(pump_until([&] { return events_.connected == 2; }, 5s)) << log_text();
  // Disconnect on request reports once and never reconnects.
  client_->Disconnect(1);
  // Checked with no Poll in between, so Disconnect has to report before it returns. The later
  // check for 4 again shows that it is not reported twice.
  EXPECT_EQ(events_.disconnect_codes.size(), 4u);
  now += 120000;
  pump_for(200ms);
  EXPECT_EQ(events_.connected, 2);
  EXPECT_EQ(events_.disconnect_codes.size(), 4u);
}

TEST_F(ClientTest, LoginRefusedAfterADropIsNotRetried) {
  int64_t now = 1000;
  ASSERT_NO_FATAL_FAILURE(connect_alice_on_clock(now));
  // The server comes back with another password for alice: the retry is
  // refused and no further attempt follows.
  prosody_->kill();
  ASSERT_TRUE(pump_until([&] { return events_.disconnect_codes.size() == 1; }, 5s));
  // Done while the server is down, so the retry is the first login to meet the new password.
  prosody_->set_password("alice", "changedpw");
  std::string error;
  ASSERT_TRUE(prosody_->start(error)) << error;
  // The first pause is 2 seconds, so this makes the retry due at 3000.
  now += 2000;
  ASSERT_TRUE(pump_until([&] { return events_.disconnect_codes.size() == 2; }, 5s)) << log_text();
  EXPECT_TRUE(logged("Login refused for profileId=1")) << log_text();
  // Counts connection attempts by their log line, adding 1 for each match. Attempts that end
  // without any callback are counted too.
  const auto attempts = [&] {
    size_t n = 0;
    for (const std::string& line : events_.log) n += line.find("xmpp_connect_client returned") != std::string::npos;
    return n;
  };
  const size_t before = attempts();
  // Six steps of 30 seconds give the client 180 seconds of its own time to make another attempt.
  for (int step = 0; step < 6; ++step) {
    now += 30000;
    pump_for(100ms);
  }
  EXPECT_EQ(attempts(), before);
  EXPECT_EQ(events_.connected, 1);
  EXPECT_EQ(events_.disconnect_codes.size(), 2u);
}

// The pause must be exceeded, not just reached. With the clock held at 5000 through login, there
// is no ping at 65000 and there is one at 65001.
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
  // Lets the traffic that follows login finish while the clock still reads 5000, so that it cannot
  // shift the moment from which the 60 seconds count.
  pump_for(50ms);
  now += 60000;
  pump_for(200ms);
  EXPECT_FALSE(logged("id=ping1"));
  now += 1;
  // The logged line is the server's answer, so this covers sending the ping and also recognising
  // its result.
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
    // Assigning in place keeps the address of events_, so the global pointer the callbacks use
    // stays valid from case to case.
    events_ = Events{};
    // The old client is destroyed before start_prosody replaces the server it was using, so its
    // closing cannot be counted in the next case.
    client_.reset();
    platform::clear_trusted_ca_files();
    quillon::testing::ProsodyConfig config;
    // This certificate is signed by the trusted CA and differs only in the name, which isolates
    // the host name check from the chain check.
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
    // Either outcome ends the wait, so an unexpected connection shows up in the comparison below
    // rather than as a timeout.
    ASSERT_TRUE(pump_until([&] { return events_.connected > 0 || !events_.disconnect_codes.empty(); }, 5s));
    EXPECT_EQ(events_.connected > 0, c.connects) << c.wrong_name << log_text();
  }
}

// The peer closes in the middle of an XML attribute, before any login. The client must report a
// disconnect rather than wait for the rest, and must not report a connection.
TEST_F(ClientTest, TruncatedStreamDisconnects) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0, so the system picks a free one. getsockname then reads it back for the
  // account settings.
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
    // Ends inside the namespace of the mechanisms element, so the parser is left with an
    // unfinished tag when the connection closes.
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
  // A std::thread must be joined before it is destroyed, or the program terminates. The listener
  // is closed after that, when accept no longer uses it.
  server.join();
  ::close(listener);
}

// A server of our own on 127.0.0.1 for what prosody cannot play: it logs
// one account in over plain SASL, then writes what the test queues and
// records the ids of the room checks the client sends, answering none of
// them unless told.
class ScriptedServer {
 public:
  // The listener has to exist before the thread starts, because serve() polls it at once. port_ is
  // filled in by the same call, so port() is valid as soon as construction ends.
  ScriptedServer() {
    listener_ = quillon::testing::loopback_listener(1, port_);
    thread_ = std::thread([this] { serve(); });
  }
  ~ScriptedServer() {
    // The flag ends the loops in serve(), which wake at least every 20 ms. The listener is closed
    // only after the join, so its descriptor number cannot be reused while the thread still polls
    // it.
    stop_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  int port() const { return port_; }
  // Only queues the text. The server thread sends it once the client has bound its resource, so a
  // test may call this at any time, even before login is complete.
  void write(const std::string& xml) {
    std::lock_guard<std::mutex> lock(mutex_);
    outgoing_ += xml;
  }
  // Ids and addressees of the room checks (disco#info queries) so far.
  std::vector<std::pair<std::string, std::string>> room_checks() {
    // Returns a copy made under the lock, so the caller can keep it while the server thread goes
    // on adding entries.
    std::lock_guard<std::mutex> lock(mutex_);
    return room_checks_;
  }

 private:
  // Takes an attribute from a start tag with either kind of quote. The leading space in the key
  // stops id from matching the end of a longer name such as queryid. Gives an empty string when
  // the attribute is absent. Entities are not decoded.
  static std::string attribute(const std::string& tag, const std::string& name) {
    for (const char quote : {'"', '\''}) {
      const std::string key = " " + name + "=" + quote;
      const size_t at = tag.find(key);
      if (at == std::string::npos) continue;
      const size_t start = at + key.size();
      return tag.substr(start, tag.find(quote, start) - start);
    }
    return "";
  }
  // Plays the server's side of one connection on its own thread. Each pass sends what is queued,
  // waits up to 5 ms for input, appends that to `in` and answers according to the stage reached.
  // Stages only move forward: 0 to 1 on auth, 1 to 2 on bind.
  void serve() {
    pollfd waiting{listener_, POLLIN, 0};
    while (!stop_ && ::poll(&waiting, 1, 20) == 0) {
    }
    if (stop_) return;
    const int fd = ::accept(listener_, nullptr, nullptr);
    if (fd < 0) return;
    const std::string header =
        "<?xml version='1.0'?><stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/"
        "streams' from='localhost' id='s1' version='1.0'>";
    std::string in;
    int stage = 0;  // 0 before login, 1 authenticated, 2 bound
    // Nonzero once the first stream header has been answered, which keeps later input at stage 0
    // from getting a second header.
    size_t scanned = 0;
    while (!stop_) {
      std::string out;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // The swap empties the queue while the lock is held, and the send happens after it is
        // released. A slow send therefore does not block a test thread calling write().
        if (stage == 2) out.swap(outgoing_);
      }
      if (!out.empty() && ::send(fd, out.data(), out.size(), MSG_NOSIGNAL) < 0) break;
      pollfd readable{fd, POLLIN, 0};
      if (::poll(&readable, 1, 5) <= 0) continue;
      char buffer[65536];
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      in.append(buffer, static_cast<size_t>(n));
      std::string reply;
      if (stage == 0 && in.find("<stream:stream") != std::string::npos && in.find("<auth") == std::string::npos &&
          scanned == 0) {
        reply = header +
                "<stream:features><mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'><mechanism>PLAIN</mechanism>"
                "</mechanisms></stream:features>";
        scanned = in.size();
      } else if (stage == 0 && (in.find("</auth>") != std::string::npos || in.find("/>", in.find("<auth")) !=
                                                                               std::string::npos)) {
        // Any auth element is accepted, and the password is not looked at. The client opens a new
        // stream after success, so the old input is cleared to let its second header be
        // recognised.
        reply = "<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>";
        stage = 1;
        in.clear();
      } else if (stage == 1 && in.find("<stream:stream") != std::string::npos && in.find("<bind") == std::string::npos) {
        reply = header + "<stream:features><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/></stream:features>";
      } else if (stage == 1 && in.find("</iq>") != std::string::npos) {
        // Finds the last iq that starts before the bind element, as the reply must repeat that
        // request's id for the client to match it.
        const size_t iq = in.rfind("<iq", in.find("<bind"));
        reply = "<iq type='result' id='" + attribute(in.substr(iq, in.find('>', iq) - iq), "id") +
                "'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'><jid>alice@localhost/desk</jid></bind></iq>";
        stage = 2;
        in.clear();
      } else if (stage == 2) {
        // Consumes complete iq stanzas from the front of the buffer. An unfinished one stays in
        // place until a later read completes it.
        for (size_t at = in.find("<iq"); at != std::string::npos; at = in.find("<iq")) {
          const size_t end = in.find("</iq>", at);
          if (end == std::string::npos) break;
          const std::string tag = in.substr(at, in.find('>', at) - at);
          const std::string id = attribute(tag, "id");
          // Other requests the client makes after login are discarded without an answer. Only the
          // room checks matter to the test, and they too stay unanswered until it writes a reply
          // itself.
          if (id.rfind("invite-room-", 0) == 0) {
            std::lock_guard<std::mutex> lock(mutex_);
            room_checks_.emplace_back(id, attribute(tag, "to"));
          }
          // The 5 is the length of the closing iq tag, so the next search starts right behind this
          // stanza. Anything in front of it is dropped too.
          in.erase(0, end + 5);
        }
      }
      if (!reply.empty() && ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) < 0) break;
    }
    ::close(fd);
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  // Guards outgoing_ and room_checks_, the two members used by both the test and the server thread
  // after start.
  std::mutex mutex_;
  std::string outgoing_;
  std::vector<std::pair<std::string, std::string>> room_checks_;
  std::thread thread_;
};

// A stranger's invitations naming addresses that never answer: only the
// newest checks are kept, so an answer to one pushed out by the flood
// counts for nothing, while a check made after the flood still succeeds.
TEST_F(ClientTest, AFloodOfInvitationsKeepsOnlyTheNewestChecks) {
  ScriptedServer server;
  client_ = std::make_unique<Client>();
  client_->SetCallbacks(recording_callbacks());
  std::vector<std::string> verified;
  client_->OnRoomInvitationVerified = [&](int, const std::string& room, const std::string&, const std::string&,
                                          const std::string&, const std::string&) { verified.push_back(room); };
  AccountSettings a;
  a.Id = 1;
  a.Jid = "alice@localhost";
  a.Password = "alicepw";
  a.Server = "127.0.0.1";
  a.Port = server.port();
  a.Resource = "desk";
  // ScriptedServer offers no STARTTLS, so the login has to run unencrypted over loopback.
  a.UseTLS = 0;
  ASSERT_TRUE(client_->AddAccount(a));
  ASSERT_TRUE(client_->Connect(1));
  ASSERT_TRUE(pump_until([&] { return events_.connected == 1; }, 5s)) << log_text();

  constexpr int kFlood = 1000;
  std::string flood;
  for (int i = 0; i < kFlood; ++i) {
    flood += "<message from='mallory@elsewhere.example/x' to='alice@localhost/desk' id='m" + std::to_string(i) +
             "'><x xmlns='jabber:x:conference' jid='room" + std::to_string(i) + "@void.example'/></message>";
  }
  server.write(flood);
  // The client sends one query for each invitation, even for those whose earlier checks it has
  // already dropped. All 1000 ids are therefore known here, from room0 to room999 in order.
  ASSERT_TRUE(pump_until([&] { return server.room_checks().size() == kFlood; }, 10s)) << log_text();
  const auto checks = server.room_checks();
  ASSERT_EQ(checks.front().second, "room0@void.example");
  ASSERT_EQ(checks.back().second, "room" + std::to_string(kFlood - 1) + "@void.example");
  // Builds the disco#info result a real conference room would give. The id and the sender must
  // both match the check being answered.
  const auto conference = [](const std::pair<std::string, std::string>& check) {
    return "<iq type='result' id='" + check.first + "' from='" + check.second +
           "' to='alice@localhost/desk'><query xmlns='http://jabber.org/protocol/disco#info'>"
           "<identity category='conference' type='text'/></query></iq>";
  };
  server.write(conference(checks.front()) + conference(checks.back()));
  // The pushed-out check is answered first: were it still kept, it would
  // be the first verified.
  ASSERT_TRUE(pump_until([&] { return !verified.empty(); }, 10s)) << log_text();
  // Comparing the whole list shows two things: room999 was verified, and the answer for room0,
  // sent just ahead of it, had no effect.
  EXPECT_EQ(verified, std::vector<std::string>{checks.back().second});
  EXPECT_TRUE(logged("too many invitations awaiting an answer"));
}

// A streamhost of our own on 127.0.0.1 that plays one connection out as
// told: a good one sends the payload, the others misbehave.
class FakeStreamhost {
 public:
  // kGood completes the SOCKS5 handshake and sends the payload. kRefusesMethod rejects the login
  // methods offered, kShortReply stops three bytes into the connect reply, and kSilent reads the
  // greeting and then says nothing until the object is destroyed.
  enum Mode { kGood, kRefusesMethod, kShortReply, kSilent };
  FakeStreamhost(Mode mode, std::string payload = "") : mode_(mode), payload_(std::move(payload)) {
    listener_ = quillon::testing::loopback_listener(2, port_);
    thread_ = std::thread([this] { serve(); });
  }
  ~FakeStreamhost() {
    stop_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  int port() const { return port_; }
  int connections() const { return connections_; }
  // The 40 characters the client asked to connect to, or an empty string while no full request has
  // been read.
  std::string destination() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return destination_;
  }

 private:
  // recv may return fewer bytes than asked for, so this loops until all have come. Returns false
  // if the peer closes or the read fails, possibly with part of the buffer filled.
  bool read_exactly(int fd, char* data, size_t size) {
    for (size_t got = 0; got < size;) {
      const ssize_t n = ::recv(fd, data + got, size - got, 0);
      if (n <= 0) return false;
      got += static_cast<size_t>(n);
    }
    return true;
  }
  void serve() {
    pollfd p{listener_, POLLIN, 0};
    while (!stop_ && ::poll(&p, 1, 50) == 0) {
    }
    if (stop_) return;
    const int fd = ::accept(listener_, nullptr, nullptr);
    if (fd < 0) return;
    // Counted before any byte is exchanged, so even a contact that goes no further is seen. Since
    // one connection is served, the count is 0 or 1.
    ++connections_;
    // The greeting is version, method count and one method. The request is 4 header bytes, 1
    // length byte, a 40 character hash as the domain name and 2 port bytes, 47 in all.
    char greeting[3], request[47];
    if (read_exactly(fd, greeting, 3)) {
      if (mode_ == kRefusesMethod) {
        (void)::send(fd, "\x05\xff", 2, MSG_NOSIGNAL);
      } else if (mode_ == kSilent) {
        while (!stop_) std::this_thread::sleep_for(20ms);
      } else if (::send(fd, "\x05\x00", 2, MSG_NOSIGNAL) == 2 && read_exactly(fd, request, 47)) {
        {
          std::lock_guard<std::mutex> lock(mutex_);
          destination_.assign(request + 5, 40);
        }
        if (mode_ == kShortReply) {
          (void)::send(fd, "\x05\x00\x00", 3, MSG_NOSIGNAL);
        } else {
          // A SOCKS5 reply has the same layout as the request, so echoing it with byte 1 set to 0,
          // meaning success, gives a valid reply with the same address. The payload follows in the
          // same send, so the client must not lose bytes that arrive right behind the reply.
          std::string reply(request, 47);
          reply[1] = 0;
          reply += payload_;
          (void)::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
        }
      }
    }
    std::this_thread::sleep_for(100ms);
    ::close(fd);
  }

  Mode mode_;
  std::string payload_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;
  std::string destination_;
  std::thread thread_;
};

// Turns three bytes into four characters and pads a short last group with '='. For "hi", n is
// 0x686900, whose four 6-bit groups give a, G, k and then padding: "aGk=".
std::string base64(const std::string& bytes) {
  static const char kTable[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // The casts to uint8_t matter: a plain char of 0x80 or above may be negative and would set the
    // higher bits of n.
    const uint32_t n = (static_cast<uint8_t>(bytes[i]) << 16) |
                       (i + 1 < bytes.size() ? static_cast<uint8_t>(bytes[i + 1]) << 8 : 0) |
                       (i + 2 < bytes.size() ? static_cast<uint8_t>(bytes[i + 2]) : 0);
    out += kTable[(n >> 18) & 63];
    out += kTable[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? kTable[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kTable[n & 63] : '=';
  }
  return out;
}

std::string sha1_hex(const std::string& text) {
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  char hex[2 * SHA_DIGEST_LENGTH + 1];
  // Each call writes two digits and a terminator, and the next call overwrites that terminator.
  // The last one lands at index 40, which is why the buffer has one extra byte.
  for (int i = 0; i < SHA_DIGEST_LENGTH; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  return hex;
}

// A file that cannot be opened reads as an empty string, so a missing file shows up as a content
// mismatch.
std::string read_file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Alice on our client with bob as a contact who sees her presence.
class FileTransferTest : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    quillon::testing::ProsodyConfig config;
    // The passwords follow the pattern name plus "pw", which contact() relies on when it logs a
    // user in.
    for (const char* user : {"dave", "erin", "frank"}) config.users.emplace_back(user, std::string(user) + "pw");
    start_prosody(config);
    connect_alice();
    client_->set_download_folder((folder_.path() / "in").string());
    // Time runs normally but can be moved ahead at once: adding 61000 to clock_offset_ makes
    // offers a minute old without waiting.
    client_->set_clock([this] { return steady_ms() + clock_offset_; });
    bob_ = contact("bob");
  }

  // `user` connected as user@localhost/files and a contact of alice who
  // sees her presence.
  std::unique_ptr<TestPeer> contact(const std::string& user) {
    auto p = peer(user + "@localhost/files", user + "pw");
    const std::string jid = user + "@localhost";
    client_->AddContact(1, jid, user, "");
    // The subscription request has to reach the peer before it can be granted. The second wait
    // then makes sure the client has seen the grant, because offers from anyone who is not a
    // contact are refused.
    EXPECT_TRUE(pump_until([&] { return p->received("type=\"subscribe\""); }, 5s, p.get()));
    p->send("<presence to='alice@localhost' type='subscribed'/>");
    EXPECT_TRUE(pump_until(
        [&] {
          for (const auto& [roster_jid, name, sub] : events_.roster) {
            if (roster_jid == jid && sub == 1) return true;
          }
          return false;
        },
        5s, p.get()))
        << log_text();
    // Drops the stanzas from this exchange so that later searches see only what the transfer
    // itself produces.
    p->clear();
    return p;
  }

  // bob offers a file of `size` bytes under `sid`; the answer's XML.
  std::string offer(TestPeer& from, const std::string& sid, const std::string& name, int size,
                    const char* methods = "<option><value>http://jabber.org/protocol/bytestreams</value></option>"
                                          "<option><value>http://jabber.org/protocol/ibb</value></option>") {
    // The iq id is derived from sid, so a peer that offers the same sid twice cannot tell the two
    // answers apart. Name and sid go into the XML unescaped and must not contain quotes or markup.
    const std::string id = "si-" + sid;
    from.send("<iq type='set' id='" + id + "' to='alice@localhost/desk'><si xmlns='http://jabber.org/protocol/si' id='" +
              sid +
              "' profile='http://jabber.org/protocol/si/profile/file-transfer'><file "
              "xmlns='http://jabber.org/protocol/si/profile/file-transfer' name='" +
              name + "' size='" + std::to_string(size) +
              "'/><feature xmlns='http://jabber.org/protocol/feature-neg'><x xmlns='jabber:x:data' type='form'><field "
              "var='stream-method' type='list-single'>" +
              methods + "</field></x></feature></si></iq>");
    return answer(from, id);
  }
  // Sends the iq and returns the answer with its id.
  std::string iq(TestPeer& from, const std::string& id, const std::string& xml) {
    from.send(xml);
    return answer(from, id);
  }
  // Returns the iq with this id, or an empty string if none arrives in time, which then fails the
  // caller's search for expected text. All stanzas the peer has kept are searched, so ids must be
  // unique for each peer until clear().
  std::string answer(TestPeer& from, const std::string& id) {
    std::string found;
    pump_until(
        [&] {
          for (const std::string& s : from.stanzas()) {
            // Only stanzas that start with an iq tag count, so a message that happens to carry the
            // same id is not taken for the answer.
            if (s.find("id=\"" + id + "\"") != std::string::npos && s.rfind("<iq", 0) == 0) found = s;
          }
          return !found.empty();
        },
        5s, &from);
    return found;
  }
  std::string ibb(const std::string& id, const std::string& element) {
    return "<iq type='set' id='" + id + "' to='alice@localhost/desk'>" + element + "</iq>";
  }
  // One in-band block. seq starts at 0 and must rise by 1, and the offered size is compared with
  // the decoded bytes, not with the longer base64 text.
  std::string data(const std::string& id, const std::string& sid, int seq, const std::string& bytes) {
    return ibb(id, "<data xmlns='http://jabber.org/protocol/ibb' sid='" + sid + "' seq='" + std::to_string(seq) +
                       "'>" + base64(bytes) + "</data>");
  }
  std::string s5b_offer(const std::string& id, const std::string& sid, const std::string& hosts) {
    return "<iq type='set' id='" + id +
           "' to='alice@localhost/desk'><query xmlns='http://jabber.org/protocol/bytestreams' sid='" + sid +
           "' mode='tcp'>" + hosts + "</query></iq>";
  }
  static std::string host(const std::string& jid, const std::string& address, int port) {
    return "<streamhost jid='" + jid + "' host='" + address + "' port='" + std::to_string(port) + "'/>";
  }
  // Lists everything in the download folder, including links and hidden partial files. Sorted,
  // because the directory iterator promises no order.
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path() / "in")) out.push_back(entry.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }

  quillon::testing::TempDir folder_{"quillon-xmpp-files"};
  std::atomic<int64_t> clock_offset_{0};
  std::unique_ptr<TestPeer> bob_;
};

TEST_F(FileTransferTest, InBandStreamOfAContactIsSavedPrivatelyAndBadStreamsAreRefused) {
  // Only in-band offered: in-band chosen. The name cannot leave the folder.
  const std::string accept = offer(*bob_, "s1", "../../x", 11, "<option><value>http://jabber.org/protocol/ibb</value></option>");
  // The folder named in the offer is harmless only because of the mapping checked further down:
  // "../../x" becomes ".._.._x" inside the download folder.
  EXPECT_NE(accept.find("type=\"result\""), std::string::npos) << accept;
  EXPECT_NE(accept.find("<value>http://jabber.org/protocol/ibb</value>"), std::string::npos) << accept;
  EXPECT_NE(iq(*bob_, "o1", ibb("o1", "<open xmlns='http://jabber.org/protocol/ibb' sid='s1' block-size='4096'/>"))
                .find("type=\"result\""),
            std::string::npos);
  EXPECT_NE(iq(*bob_, "d0", data("d0", "s1", 0, "hello ")).find("type=\"result\""), std::string::npos);
  // carol may not write into bob's stream, nor offer anything of her own.
  auto carol = peer("carol@localhost/x", "carolpw");
  // Carol uses the right stream id and the sequence number that is due next, so the sender is the
  // only thing wrong. Bob's own block 1 is accepted afterwards, which shows that her attempt did
  // not advance the stream.
  EXPECT_NE(iq(*carol, "cd", data("cd", "s1", 1, "XXXXX")).find("item-not-found"), std::string::npos);
  EXPECT_NE(offer(*carol, "c1", "c.txt", 3).find("<forbidden"), std::string::npos);
  EXPECT_NE(iq(*bob_, "d1", data("d1", "s1", 1, "world")).find("type=\"result\""), std::string::npos);
  EXPECT_NE(iq(*bob_, "c1", ibb("c1", "<close xmlns='http://jabber.org/protocol/ibb' sid='s1'/>")).find("type=\"result\""),
            std::string::npos);
  // "hello " and "world" make up the 11 bytes offered. No pumping is needed here, as the file has
  // been reported by the time the close is answered.
  ASSERT_EQ(events_.messages.size(), 1u) << log_text();
  const std::string path = (folder_.path() / "in" / "xmpp_s1_.._.._x").string();
  // The sender is reported as the bare jid, so the file appears in the same conversation as bob's
  // messages from any resource.
  EXPECT_EQ(events_.messages[0][0], "bob@localhost");
  EXPECT_EQ(events_.messages[0][1], "file://" + path);
  EXPECT_EQ(read_file_text(path), "hello world");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((folder_.path() / "in").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A planted link at the file's name is left alone; the file gets a new name.
  const std::string target = (folder_.path() / "target").string();
  std::ofstream(target) << "keep";
  // Stands where the second file would go. Opening that name without care would follow the link
  // and overwrite the target.
  ASSERT_EQ(::symlink(target.c_str(), (folder_.path() / "in" / "xmpp_s2_y").c_str()), 0);
  offer(*bob_, "s2", "y", 2);
  iq(*bob_, "o2", ibb("o2", "<open xmlns='http://jabber.org/protocol/ibb' sid='s2' block-size='4096'/>"));
  iq(*bob_, "d2", data("d2", "s2", 0, "ok"));
  iq(*bob_, "e2", ibb("e2", "<close xmlns='http://jabber.org/protocol/ibb' sid='s2'/>"));
  ASSERT_EQ(events_.messages.size(), 2u);
  EXPECT_EQ(read_file_text(target), "keep");
  EXPECT_EQ(read_file_text((folder_.path() / "in" / "xmpp_s2-1_y").string()), "ok");

  // Streams that end wrong save and report nothing.
  struct Case {
    const char* sid;
    std::vector<std::pair<int, std::string>> chunks;  // seq, bytes
    const char* refusal;                              // of the last chunk, or "" when the close ends it
  } cases[] = {
      {"b1", {{0, "abc"}, {2, "def"}}, "unexpected-request"},  // a skipped seq
      {"b2", {{0, "abc"}, {0, "abc"}}, "unexpected-request"},  // a repeated seq
      {"b3", {{0, "0123456789"}, {1, "toolong"}}, "not-acceptable"},  // beyond the offered size
      {"b4", {{0, "short"}}, ""},                                     // closed early
  };
  for (const Case& c : cases) {
    // Every case offers 10 bytes. In b3 the first block uses all 10, so the 7 that follow go
    // beyond the offer, and in b4 the close comes after 5.
    offer(*bob_, c.sid, "z", 10);
    iq(*bob_, std::string("o-") + c.sid,
       ibb(std::string("o-") + c.sid, std::string("<open xmlns='http://jabber.org/protocol/ibb' sid='") + c.sid +
                                          "' block-size='4096'/>"));
    std::string last;
    for (size_t i = 0; i < c.chunks.size(); ++i) {
      const std::string id = std::string("d-") + c.sid + std::to_string(i);
      last = iq(*bob_, id, data(id, c.sid, c.chunks[i].first, c.chunks[i].second));
    }
    if (*c.refusal != '\0') {
      EXPECT_NE(last.find(c.refusal), std::string::npos) << c.sid << last;
    }
    iq(*bob_, std::string("e-") + c.sid,
       ibb(std::string("e-") + c.sid, std::string("<close xmlns='http://jabber.org/protocol/ibb' sid='") + c.sid + "'/>"));
  }
  // An open without an accepted offer, and offers beyond 50 MiB or without a size.
  EXPECT_NE(iq(*bob_, "o9", ibb("o9", "<open xmlns='http://jabber.org/protocol/ibb' sid='none' block-size='4096'/>"))
                .find("not-acceptable"),
            std::string::npos);
  // 50 MiB is 52428800 bytes, so this is one byte over the limit.
  EXPECT_NE(offer(*bob_, "huge", "h", 52428801).find("not-acceptable"), std::string::npos);
  EXPECT_NE(offer(*bob_, "zero", "h", 0).find("not-acceptable"), std::string::npos);
  EXPECT_EQ(events_.messages.size(), 2u);
  // None of the four bad streams left a file. The planted link is listed too, and it sorts last
  // because '-' comes before '_'.
  EXPECT_EQ(files(), (std::vector<std::string>{"xmpp_s1_.._.._x", "xmpp_s2-1_y", "xmpp_s2_y"}));
  // An accepted offer nobody streams is forgotten after a minute.
  offer(*bob_, "idle", "i", 4);
  // Exactly 1 also shows that the refused and broken streams above no longer hold a place.
  EXPECT_EQ(client_->open_transfers(), 1u);
  clock_offset_ += 61000;
  pump_for(20ms);
  EXPECT_EQ(client_->open_transfers(), 0u);
}

// A contact's bytes go to disk as they come, and one contact holds at most
// four transfers at once, over all its resources: the fifth offer is
// declined as stream initiation declines one, until a transfer ends.
TEST_F(FileTransferTest, TransfersAreStreamedToDiskAndBoundedPerSender) {
  const char* in_band = "<option><value>http://jabber.org/protocol/ibb</value></option>";
  for (int i = 0; i < 4; ++i) {
    const std::string sid = "n" + std::to_string(i);
    EXPECT_NE(offer(*bob_, sid, "f", 10, in_band).find("type=\"result\""), std::string::npos) << sid;
  }
  auto bob_elsewhere = peer("bob@localhost/phone", "bobpw");
  // Both of bob's resources are refused although the phone has offered nothing yet, so the limit
  // is counted by bare jid.
  for (TestPeer* from : {bob_.get(), bob_elsewhere.get()}) {
    const std::string declined = offer(*from, "n4", "f", 10, in_band);
    EXPECT_NE(declined.find("type=\"error\""), std::string::npos) << declined;
    EXPECT_NE(declined.find("<forbidden xmlns=\"urn:ietf:params:xml:ns:xmpp-stanzas\"/>"), std::string::npos)
        << declined;
    EXPECT_NE(declined.find(">Offer Declined</text>"), std::string::npos) << declined;
  }
  // Declined offers take no place, otherwise the count would be 6.
  EXPECT_EQ(client_->open_transfers(), 4u);

  // Half a file in: on disk already, private, under no final name.
  ASSERT_NE(iq(*bob_, "o0", ibb("o0", "<open xmlns='http://jabber.org/protocol/ibb' sid='n0' block-size='4096'/>"))
                .find("type=\"result\""),
            std::string::npos);
  ASSERT_NE(iq(*bob_, "d0", data("d0", "n0", 0, "01234")).find("type=\"result\""), std::string::npos);
  const std::vector<std::string> partial = files();
  // Four transfers are accepted but only n0 has been opened, so an accepted offer alone creates no
  // file.
  ASSERT_EQ(partial.size(), 1u);
  EXPECT_EQ(partial[0].rfind(".xmpp-partial-", 0), 0u) << partial[0];
  const std::string partial_path = (folder_.path() / "in" / partial[0]).string();
  EXPECT_EQ(read_file_text(partial_path), "01234");
  struct stat st {};
  ASSERT_EQ(::stat(partial_path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_NE(iq(*bob_, "d1", data("d1", "n0", 1, "56789")).find("type=\"result\""), std::string::npos);
  iq(*bob_, "c0", ibb("c0", "<close xmlns='http://jabber.org/protocol/ibb' sid='n0'/>"));
  ASSERT_EQ(events_.messages.size(), 1u) << log_text();
  // The partial name is gone and the final one is there, so the finished file has been moved
  // rather than copied.
  EXPECT_EQ(files(), std::vector<std::string>{"xmpp_n0_f"});
  EXPECT_EQ(read_file_text((folder_.path() / "in" / "xmpp_n0_f").string()), "0123456789");

  // One ended: room for one more.
  EXPECT_NE(offer(*bob_elsewhere, "n5", "f", 10, in_band).find("type=\"result\""), std::string::npos);
  // Ending n0 freed one place and n5, from the phone, took it. Bob is back at four, so his next
  // offer is declined.
  EXPECT_NE(offer(*bob_, "n6", "f", 10, in_band).find(">Offer Declined</text>"), std::string::npos);
  // A stream cut off leaves no partial file behind.
  iq(*bob_, "o1", ibb("o1", "<open xmlns='http://jabber.org/protocol/ibb' sid='n1' block-size='4096'/>"));
  iq(*bob_, "e1", data("e1", "n1", 0, "abc"));
  // Block 1 is due but 5 is sent, which ends the stream. The three bytes already written must go
  // with it.
  iq(*bob_, "x1", data("x1", "n1", 5, "abc"));
  EXPECT_EQ(files(), std::vector<std::string>{"xmpp_n0_f"});
}

// Four contacts with four transfers each fill what all accounts may hold at
// once: a fifth contact's first offer is declined too.
TEST_F(FileTransferTest, TransfersOfAllContactsAreBounded) {
  std::vector<std::unique_ptr<TestPeer>> others;
  for (const char* user : {"carol", "dave", "erin", "frank"}) others.push_back(contact(user));
  std::vector<TestPeer*> senders = {bob_.get()};
  // Takes all but the last of the others, so the senders are bob, carol, dave and erin, and frank
  // is left as the fifth contact.
  for (size_t i = 0; i + 1 < others.size(); ++i) senders.push_back(others[i].get());
  for (TestPeer* from : senders) {
    for (int i = 0; i < 4; ++i) {
      // The senders all use the same ids t0 to t3, so transfers must be told apart by sender as
      // well as by stream id.
      const std::string sid = "t" + std::to_string(i);
      EXPECT_NE(offer(*from, sid, "f", 10).find("type=\"result\""), std::string::npos) << sid;
    }
  }
  EXPECT_EQ(client_->open_transfers(), 16u);
  // Frank holds nothing himself, so it is the total of 16 that declines him and not the limit for
  // one sender.
  EXPECT_NE(offer(*others.back(), "t0", "f", 10).find(">Offer Declined</text>"), std::string::npos);
  // Once the offers lapse, there is room again.
  clock_offset_ += 61000;
  pump_for(20ms);
  // Uses t1 because answer() would at once find the earlier refusal of t0 among frank's stanzas.
  EXPECT_NE(offer(*others.back(), "t1", "f", 10).find("type=\"result\""), std::string::npos);
}

TEST_F(FileTransferTest, SocksStreamThroughTheServersProxy) {
  // prosody's relay stalls after its first read of 4 KiB when the reader
  // is quick, so the file fits in one.
  const std::string payload(3000, 'p');
  const std::string accept = offer(*bob_, "p1", "big.bin", static_cast<int>(payload.size()));
  // With both methods on offer the client prefers SOCKS5 bytestreams to in-band data.
  EXPECT_NE(accept.find("<value>http://jabber.org/protocol/bytestreams</value>"), std::string::npos) << accept;
  bob_->send(s5b_offer("b1", "p1", host("proxy.localhost", "127.0.0.1", prosody_->proxy65_port())));
  const std::string used = answer(*bob_, "b1");
  ASSERT_NE(used.find("<streamhost-used jid=\"proxy.localhost\"/>"), std::string::npos) << used << log_text();
  // bob connects to the proxy under the same address, activates and sends.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(prosody_->proxy65_port()));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Makes a blocked recv fail after 60 seconds, so a proxy that does not answer cannot hang the
  // test.
  timeval patience{60, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  char reply[64];
  ASSERT_EQ(::send(fd, "\x05\x01\x00", 3, 0), 3);
  ASSERT_EQ(::recv(fd, reply, 2, MSG_WAITALL), 2);
  // Both sides derive the address from stream id, sender and receiver in that order. The proxy
  // joins the two connections that asked for the same hash, so a different order would leave them
  // apart.
  const std::string hash = sha1_hex("p1" + bob_->bound_jid() + "alice@localhost/desk");
  // The lengths 5 and 2 are given explicitly because the literals contain zero bytes, at which a
  // plain conversion would stop. 0x28 is 40, the length of the hash.
  const std::string request = std::string("\x05\x01\x00\x03\x28", 5) + hash + std::string("\x00\x00", 2);
  ASSERT_EQ(::send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
  ASSERT_EQ(::recv(fd, reply, 47, MSG_WAITALL), 47);
  EXPECT_EQ(reply[1], 0);
  // The proxy relays nothing until the sender activates the stream. The client is already
  // connected to it, since it named the proxy in its streamhost-used answer.
  const std::string activated =
      iq(*bob_, "act", "<iq type='set' id='act' to='proxy.localhost'><query "
                       "xmlns='http://jabber.org/protocol/bytestreams' sid='p1'><activate>alice@localhost/desk</activate>"
                       "</query></iq>");
  ASSERT_NE(activated.find("type=\"result\""), std::string::npos) << activated << log_text();
  ASSERT_EQ(::send(fd, payload.data(), payload.size(), 0), static_cast<ssize_t>(payload.size()));
  // Bob's socket is still open during this wait, so the client takes the file as complete when the
  // 3000 offered bytes are in, not when the connection ends.
  ASSERT_TRUE(pump_until([&] { return !events_.messages.empty(); }, 10s, bob_.get())) << log_text();
  ::close(fd);
  EXPECT_EQ(events_.messages[0][1], "file://" + (folder_.path() / "in" / "xmpp_p1_big.bin").string());
  EXPECT_EQ(read_file_text((folder_.path() / "in" / "xmpp_p1_big.bin").string()), payload);
}

TEST_F(FileTransferTest, SocksStreamhostsThatFailAndOffersNobodyAccepted) {
  // The first host refuses the connection, a name is no address, the next
  // one serves; the one after is never tried.
  FakeStreamhost good(FakeStreamhost::kGood, "hello there"), spare(FakeStreamhost::kGood, "x");
  int closed_port;
  {
    FakeStreamhost gone(FakeStreamhost::kGood);
    // The host is destroyed at the end of this block, which leaves a port number that was just in
    // use and has no listener any more.
    closed_port = gone.port();
  }
  offer(*bob_, "f1", "t.txt", 11);
  // The second entry points at the good host's port by name. If names were resolved, n.example
  // would be reported as used instead of good.example.
  bob_->send(s5b_offer("b1", "f1",
                       host("a.example", "127.0.0.1", closed_port) + host("n.example", "localhost", good.port()) +
                           host("good.example", "127.0.0.1", good.port()) +
                           host("spare.example", "127.0.0.1", spare.port())));
  EXPECT_NE(answer(*bob_, "b1").find("<streamhost-used jid=\"good.example\"/>"), std::string::npos) << log_text();
  ASSERT_TRUE(pump_until([&] { return !events_.messages.empty(); }, 5s, bob_.get())) << log_text();
  EXPECT_EQ(good.destination(), sha1_hex("f1" + bob_->bound_jid() + "alice@localhost/desk"));
  EXPECT_EQ(read_file_text((folder_.path() / "in" / "xmpp_f1_t.txt").string()), "hello there");
  EXPECT_EQ(spare.connections(), 0);

  // A refused method, a cut reply, a silent host and an oversize stream:
  // no file, and the spare host is not tried after the first three.
  struct Case {
    FakeStreamhost::Mode mode;
    std::string payload;
    // How far to move the client's clock. Only the silent host needs it, as the other three fail
    // by what they send.
    int64_t wait_ms;
  } cases[] = {{FakeStreamhost::kRefusesMethod, "", 0},
               {FakeStreamhost::kShortReply, "", 0},
               {FakeStreamhost::kSilent, "", 61000},
               {FakeStreamhost::kGood, "more than eleven bytes", 0}};
  int n = 0;
  for (const Case& c : cases) {
    FakeStreamhost bad(c.mode, c.payload), after(FakeStreamhost::kGood, "hello there");
    const std::string sid = "bad" + std::to_string(n++);
    offer(*bob_, sid, "t.txt", 11);
    bob_->send(s5b_offer("o" + sid, sid, host("bad", "127.0.0.1", bad.port()) + host("after", "127.0.0.1", after.port())));
    // The clock may move only after the client has made contact, so that the time limit being
    // tested is the one on a connection under way.
    ASSERT_TRUE(pump_until([&] { return bad.connections() == 1; }, 5s, bob_.get()));
    pump_for(200ms, bob_.get());
    clock_offset_ += c.wait_ms;
    EXPECT_TRUE(pump_until([&] { return client_->open_transfers() == 0; }, 5s, bob_.get())) << sid;
    // Once a host has accepted the connection, its failure ends the transfer. Only a host that
    // could not be reached, as in the first part, is skipped in favour of the next.
    EXPECT_EQ(after.connections(), 0) << sid;
  }
  // Streamhosts for a stream id nobody offered, or another sender's: not contacted.
  FakeStreamhost unasked(FakeStreamhost::kGood, "hello there");
  EXPECT_NE(iq(*bob_, "u1", s5b_offer("u1", "never", host("u", "127.0.0.1", unasked.port()))).find("not-acceptable"),
            std::string::npos);
  // Bob's offer is accepted, but carol sends the streamhosts for it. The client must compare the
  // sender as well as the stream id before it connects anywhere.
  offer(*bob_, "mine", "t.txt", 11);
  auto carol = peer("carol@localhost/x", "carolpw");
  EXPECT_NE(iq(*carol, "u2", s5b_offer("u2", "mine", host("u", "127.0.0.1", unasked.port()))).find("not-acceptable"),
            std::string::npos);
  pump_for(200ms, bob_.get());
  EXPECT_EQ(unasked.connections(), 0);
  // Still the one file from the first part: no failed or refused stream was reported.
  EXPECT_EQ(events_.messages.size(), 1u);
}

}  // namespace
}  // namespace quillon::xmpp
