// SIP messaging and presence between two profiles of one runtime through
// kamailio with its presence modules: MESSAGE over each transport,
// publication and watch, and the message-waiting subscription.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>

#include "platform/tls_trust.h"
#include "sip/core/headers.h"
#include "tests/peers/baresip.h"
#include "tests/peers/kamailio.h"
#include "tests/sip_simple/simple_peer_fixture.h"

namespace quillon::testing {
namespace {

std::string body_of(const sip::Message& m) { return std::string(m.body.begin(), m.body.end()); }

// Adds a kamailio with presence to the two-profile fixture. Tests drive the runtime through cmd()
// and check both its answers and the SIP messages that the sessions traced.
class KamailioSimple : public SimplePeerTest {
 protected:
  // Overrides presence and children whatever the caller set. A failed ASSERT in here returns from
  // this helper only, not from the test that called it.
  void start_kamailio(KamailioConfig config = {}) {
    config.presence = true;
    // One SIP worker: two may answer a watcher's SUBSCRIBE and a PUBLISH of
    // its presentity at once and send the older state under the newer CSeq,
    // which the watcher then keeps.
    config.children = 1;
    kamailio_ = std::make_unique<Kamailio>(config);
    std::string error;
    ASSERT_TRUE(kamailio_->start(error)) << error;
    // The sessions can verify the proxy's certificate only once its CA is trusted. The CA is
    // process-wide state, so TearDown clears it again for later tests.
    if (config.tls) {
      ASSERT_TRUE(platform::add_trusted_ca_file(kamailio_->ca_file().string()));
    }
  }
  void TearDown() override {
    // The base fixture is torn down first, while the CA is still trusted.
    SimplePeerTest::TearDown();
    platform::clear_trusted_ca_files();
  }
  // The conversation with a peer, as the messages op lists it.
  nlohmann::json messages(int profile, const std::string& peer) {
    return cmd({{"op", "messages"}, {"uri", peer}, {"profileId", profile}})["messages"];
  }
  // Returns an empty string when the profile has no presence watch on exactly this URI, so a poll
  // can begin before the watch exists. Watches of other events on the same URI are passed over.
  std::string watch_state(int profile, const std::string& uri) {
    const nlohmann::json watches = cmd({{"op", "snapshot"}, {"profileId", profile}})["watches"];
    for (const auto& w : watches) {
      if (w["uri"] == uri && w["event"] == "presence") return w["state"].get<std::string>();
    }
    return "";
  }

  // True once the last request of `method` the session sent has a 2xx:
  // then none of that method is in flight.
  static bool last_accepted(SessionRunner& run, const std::string& method) {
    // Only the newest request counts. If CSeq 1 drew a 407 and CSeq 2 is still unanswered, this is
    // false; it turns true with the 2xx to CSeq 2. Call-ID is compared as well, because separate
    // dialogs can use the same CSeq.
    const std::vector<sip::Message> requests = sent(run, method);
    if (requests.empty()) return false;
    const std::string call_id = sip::header_value(requests.back(), "Call-ID");
    const std::string cseq = sip::header_value(requests.back(), "CSeq");
    for (const sip::Message& r : run.received()) {
      if (!r.is_request && r.status >= 200 && r.status < 300 && sip::header_value(r, "Call-ID") == call_id &&
          sip::header_value(r, "CSeq") == cseq) {
        return true;
      }
    }
    return false;
  }

  std::unique_ptr<Kamailio> kamailio_;
};

TEST_F(KamailioSimple, MessagesOverEachTransportAreChallengedDeliveredOnceAndReported) {
  start_kamailio();
  for (const std::string transport : {"UDP", "TCP", "TLS"}) {
    SCOPED_TRACE(transport);
    // UDP and TCP share one port number; only TLS has its own.
    add_accounts(transport, transport == "TLS" ? kamailio_->tls_port() : kamailio_->udp_port());
    start_both();
    // The transport is part of the text, so a message from an earlier round cannot satisfy this
    // round's checks.
    const std::string text = "hello over " + transport;
    const auto sent_id = cmd({{"op", "send"}, {"uri", "bob"}, {"text", text}, {"profileId", 1}});
    ASSERT_TRUE(sent_id.contains("id")) << sent_id.dump();
    // The status arrives after the send command has returned, so the conversation is polled until
    // the entry shows 200.
    ASSERT_TRUE(eventually([&] {
      for (const auto& m : messages(1, "bob")) {
        if (m["text"] == text && m["status"] == 200) return true;
      }
      return false;
    })) << messages(1, "bob").dump() << kamailio_->log_text();
    for (const auto& m : messages(1, "bob")) {
      if (m["text"] == text) {
        EXPECT_EQ(m["detail"], "Sent");
      }
    }
    ASSERT_TRUE(eventually([&] {
      for (const auto& m : messages(2, "alice")) {
        if (m["text"] == text) return true;
      }
      return false;
    })) << messages(2, "alice").dump();
    // Counts incoming entries only. A second copy, for instance from a retransmission stored
    // twice, would make this 2.
    int copies = 0;
    for (const auto& m : messages(2, "alice")) copies += m["text"] == text && m["outgoing"] == 0;
    EXPECT_EQ(copies, 1);
    // The proxy challenged the first MESSAGE; the second carried credentials.
    auto sent_messages = sent(*alice_, "MESSAGE");
    // Checked before the message to nobody is sent, since that one adds MESSAGEs of its own to the
    // same trace.
    ASSERT_EQ(sent_messages.size(), 2u);
    EXPECT_EQ(sent_messages[0].find_header("Proxy-Authorization"), nullptr);
    EXPECT_NE(sent_messages[1].find_header("Proxy-Authorization"), nullptr);

    // No such user is registered, so the proxy answers 404 and the entry must show the rejection.
    cmd({{"op", "send"}, {"uri", "nobody"}, {"text", "anyone?"}, {"profileId", 1}});
    ASSERT_TRUE(eventually([&] {
      for (const auto& m : messages(1, "nobody")) {
        if (m["status"] == 404) return m["detail"] == "Message rejected";
      }
      return false;
    })) << messages(1, "nobody").dump();
    // Both sessions end before the next round gives the profiles another transport.
    alice_->stop_and_join();
    bob_->stop_and_join();
    EXPECT_TRUE(alice_->result) << alice_->error;
  }
}

TEST_F(KamailioSimple, PresenceIsPublishedRefreshedWatchedAndWithdrawn) {
  KamailioConfig config;
  config.tls = false;
  // Caps the granted lifetime at 10 s, which makes the refresh time predictable: the 200 must say
  // Expires 10, and four fifths of that is 8 s.
  config.presence_max_expires = 10;
  start_kamailio(config);
  add_accounts("UDP", kamailio_->udp_port());
  start_both();
  // Bob, profile 2, watches alice, so her published state can be checked from the other side of
  // the presence server.
  ASSERT_TRUE(cmd({{"op", "addBuddy"}, {"address", "alice"}, {"name", "Alice"}, {"profileId", 2}}).contains("contactId"));
  cmd({{"op", "snapshot"}, {"profileId", 2}});  // the watch synchronisation queues the watch
  ASSERT_EQ(cmd({{"op", "presence"}, {"state", 3}, {"profileId", 1}}), nlohmann::json::object());

  ASSERT_TRUE(eventually([&] { return watch_state(2, "sip:alice@127.0.0.1") == "Busy"; }))
      << watch_state(2, "sip:alice@127.0.0.1") << kamailio_->log_text();
  // A snapshot of the trace; its size is used below as the index of the first PUBLISH that follows
  // it.
  auto publishes = sent(*alice_, "PUBLISH");
  ASSERT_GE(publishes.size(), 2u);
  EXPECT_EQ(publishes[0].find_header("Proxy-Authorization"), nullptr);
  EXPECT_EQ(publishes[0].find_header("Authorization"), nullptr);
  EXPECT_NE(publishes[1].find_header("Proxy-Authorization"), nullptr);
  bool busy = false;
  // Any of the PUBLISHes may hold the busy state, because one sent before the presence command can
  // carry another state.
  for (const sip::Message& p : publishes) busy = busy || body_of(p).find("<rpid:busy/>") != std::string::npos;
  EXPECT_TRUE(busy);
  std::string etag;
  ASSERT_TRUE(eventually([&] {
    for (const sip::Message& r : alice_->received()) {
      if (!r.is_request && r.status == 200 && sip::header_value(r, "CSeq").find("PUBLISH") != std::string::npos) {
        // Overwritten by each later 200, so the tag of the newest accepted PUBLISH remains. The
        // refresh has to name that one, as each accepted PUBLISH may return a new tag.
        etag = sip::header_value(r, "SIP-ETag");
        EXPECT_EQ(sip::header_value(r, "Expires"), "10");
      }
    }
    return !etag.empty();
  }));

  // Four fifths of the granted 10 s later on the agent's clock: the refresh
  // carries the tag and no body.
  ahead_ += 8;
  ASSERT_TRUE(eventually([&] { return sent(*alice_, "PUBLISH").size() > publishes.size(); }));
  // With two PUBLISHes in the snapshot this is index 2, the third one sent. The wait above
  // guarantees that it exists.
  const sip::Message refresh = sent(*alice_, "PUBLISH")[publishes.size()];
  EXPECT_EQ(sip::header_value(refresh, "SIP-If-Match"), etag);
  EXPECT_TRUE(refresh.body.empty());
  EXPECT_EQ(refresh.find_header("Content-Type"), nullptr);

  // A publication is removed only when no PUBLISH is in flight: alice stops
  // once the refresh is answered.
  ASSERT_TRUE(eventually([&] { return last_accepted(*alice_, "PUBLISH"); }));
  alice_->stop_and_join();
  auto last = sent(*alice_, "PUBLISH").back();
  // Stopping withdraws the publication: the last PUBLISH has a lifetime of 0, and bob's watch then
  // falls to Offline without waiting for the 10 s to run out.
  EXPECT_EQ(sip::header_value(last, "Expires"), "0");
  ASSERT_TRUE(eventually([&] { return watch_state(2, "sip:alice@127.0.0.1") == "Offline"; }))
      << watch_state(2, "sip:alice@127.0.0.1");
  // The same for bob's watch; with his clock held back no refresh falls due
  // while he stops.
  ahead_ -= 3600;
  ASSERT_TRUE(eventually([&] { return last_accepted(*bob_, "SUBSCRIBE"); }));
  bob_->stop_and_join();
  auto subscribes = sent(*bob_, "SUBSCRIBE");
  ASSERT_FALSE(subscribes.empty());
  // Ending the session also ends the subscription, with a SUBSCRIBE of lifetime 0 as the last one
  // sent.
  EXPECT_EQ(sip::header_value(subscribes.back(), "Expires"), "0");
  EXPECT_EQ(sip::header_value(subscribes.back(), "Event"), "presence");
}

TEST_F(KamailioSimple, MessageWaitingIsSubscribedWithOneRetryAndItsSummaryArrives) {
  KamailioConfig config;
  config.tls = false;
  start_kamailio(config);
  add_accounts("UDP", kamailio_->udp_port());
  // A short registration makes the re-registration, and the third SUBSCRIBE that comes with it,
  // happen within the test's waits.
  reg_expiry_ = 3;
  // Set before session(1) builds the runner from the account.
  adjust_account_ = [](storage::SipAccount& a) { a.subscribe_mwi = true; };
  std::mutex mutex;
  std::vector<sip::MessageWaiting> summaries;
  alice_ = session(1);
  // Called while the session runs, so summaries is shared with the test and guarded by the mutex.
  // It is set before start(), which hands it to the session.
  alice_->on_message_waiting = [&](const sip::MessageWaiting& m) {
    std::lock_guard lock(mutex);
    summaries.push_back(m);
  };
  // Keeps only the message-summary subscriptions, so one for another event cannot shift the
  // indexes used below.
  auto subscribes = [&] {
    std::vector<sip::Message> out;
    for (sip::Message& m : sent(*alice_, "SUBSCRIBE")) {
      if (sip::header_value(m, "Event") == "message-summary") out.push_back(std::move(m));
    }
    return out;
  };
  ::testing::internal::CaptureStderr();
  alice_->start();
  ASSERT_TRUE(alice_->wait_state(4, 60s, "Registered")) << alice_->error;
  // The first SUBSCRIBE is challenged and the second answers the challenge. Both must be out
  // before the summary is published.
  ASSERT_TRUE(eventually([&] { return subscribes().size() >= 2; }));

  TempDir dir{"quillon-sipp"};
  PeerProcess sipp;
  std::string error;
  // sipp publishes the mailbox summary as alice, using her credentials for the proxy's challenge.
  // It runs one call from a free port, and exit code 0 means the publication went through.
  ASSERT_TRUE(sipp.start({"sipp", "127.0.0.1:" + std::to_string(kamailio_->udp_port()), "-sf",
                          std::string(QUILLON_SOURCE_DIR) + "/tests/sip_simple/mwi_publish.xml", "-s", "alice",
                          "-au", "alice", "-ap", "alicepw", "-i", "127.0.0.1", "-p", std::to_string(free_port()), "-m",
                          "1", "-nostdin", "-timeout", "60s"},
                         dir.path() / "sipp.log", error))
      << error;
  EXPECT_EQ(sipp.wait(60s), 0) << read_text(dir.path() / "sipp.log");
  // An earlier notification may carry other counts, so the wait looks for the one with 2 new
  // messages rather than for the first to arrive.
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(mutex);
    for (const sip::MessageWaiting& m : summaries) {
      if (m.messages_new == 2) return true;
    }
    return false;
  })) << kamailio_->log_text();
  {
    std::lock_guard lock(mutex);
    const sip::MessageWaiting& m = summaries.back();
    EXPECT_TRUE(m.waiting);
    EXPECT_EQ(m.messages_old, 8);
    EXPECT_EQ(m.message_account, "sip:*97@127.0.0.1");
  }
  // The re-registration subscribes again, at the next CSeq, with the
  // credentials of the first challenge from the start.
  ASSERT_TRUE(eventually([&] { return subscribes().size() >= 3; }));
  alice_->stop_and_join();
  // Read after the join, so every line the session wrote to stderr is included.
  const std::string lines = ::testing::internal::GetCapturedStderr();
  // At least three entries are present because of the wait above, so indexes 0 to 2 are valid.
  auto all = subscribes();
  EXPECT_EQ(sip::header_value(all[0], "CSeq"), "1 SUBSCRIBE");
  EXPECT_EQ(all[0].find_header("Proxy-Authorization"), nullptr);
  EXPECT_EQ(sip::header_value(all[1], "CSeq"), "2 SUBSCRIBE");
  EXPECT_NE(all[1].find_header("Proxy-Authorization"), nullptr);
  EXPECT_EQ(sip::header_value(all[2], "CSeq"), "3 SUBSCRIBE");
  EXPECT_NE(all[2].find_header("Proxy-Authorization"), nullptr);
  // The same Call-ID with a rising CSeq shows that the subscription was continued rather than
  // begun anew.
  EXPECT_EQ(sip::header_value(all[0], "Call-ID"), sip::header_value(all[2], "Call-ID"));
  EXPECT_NE(lines.find("QV_MWI subscribed status=200\n"), std::string::npos) << lines;
}

TEST_F(KamailioSimple, AMessageFromAnotherLoopbackPortIsNeverSeen) {
  KamailioConfig config;
  config.tls = false;
  start_kamailio(config);
  add_accounts("UDP", kamailio_->udp_port());
  start_both();
  // bob's flow: the port its REGISTER came from.
  const std::string via = sip::header_value(sent(*bob_, "REGISTER").front(), "Via");
  const size_t colon = via.find(':', via.find(' '));
  const int bob_port = std::stoi(via.substr(colon + 1));
  const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(static_cast<uint16_t>(bob_port));
  // A well-formed MESSAGE that names alice as sender; the Content-Length of 5 matches its body.
  // Nothing but the source port tells it from one the proxy relayed.
  const std::string spoof =
      "MESSAGE sip:bob@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:1;branch=z9hG4bK-spoof\r\n"
      "From: <sip:alice@127.0.0.1>;tag=x\r\nTo: <sip:bob@127.0.0.1>\r\nCall-ID: spoof\r\nCSeq: 1 MESSAGE\r\n"
      "Content-Type: text/plain\r\nContent-Length: 5\r\n\r\nspoof";
  ASSERT_GT(::sendto(s, spoof.data(), spoof.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  ::close(s);
  // Sent after the datagram and to the same socket, so once this text shows up the earlier
  // datagram has had its turn. Without it, the check below could pass merely by looking too soon.
  cmd({{"op", "send"}, {"uri", "bob"}, {"text", "through the proxy"}, {"profileId", 1}});
  ASSERT_TRUE(eventually([&] {
    for (const auto& m : messages(2, "alice")) {
      if (m["text"] == "through the proxy") return true;
    }
    return false;
  }));
  for (const auto& m : messages(2, "alice")) EXPECT_NE(m["text"], "spoof");
  // The trace holds the relayed MESSAGE alone, so the other datagram was dropped before it was
  // traced, not just left out of the conversation.
  EXPECT_TRUE(received(*bob_, "MESSAGE").size() == 1u);
}

TEST_F(KamailioSimple, BaresipReceivesOurMessage) {
  KamailioConfig config;
  config.tls = false;
  // Baresip registers as carol, so the proxy needs an account for her as well.
  config.users.push_back({"carol", "carolpw"});
  start_kamailio(config);
  add_accounts("UDP", kamailio_->udp_port());
  BaresipConfig carol;
  carol.user = "carol";
  carol.password = "carolpw";
  carol.registrar_port = kamailio_->udp_port();
  Baresip baresip(carol);
  std::string error;
  ASSERT_TRUE(baresip.start(error, 60s)) << error;
  alice_ = session(1);
  alice_->start();
  ASSERT_TRUE(alice_->wait_state(4, 60s, "Registered")) << alice_->error;
  // The runner's state report and the runtime's own registered flag are separate, so the send
  // waits until the runtime also sees profile 1 as registered.
  ASSERT_TRUE(eventually([&] { return cmd({{"op", "snapshot"}, {"profileId", 1}})["registered"] == true; }));
  // kamailio relays it to baresip's binding; the 200 is baresip's own answer.
  cmd({{"op", "send"}, {"uri", "carol"}, {"text", "hello baresip"}, {"profileId", 1}});
  ASSERT_TRUE(eventually([&] {
    for (const auto& m : messages(1, "carol")) {
      if (m["status"] == 200) return m["detail"] == "Sent";
    }
    return false;
  })) << messages(1, "carol").dump() << baresip.log_text();
}

}  // namespace
}  // namespace quillon::testing
