#include "sip/simple/simple_session.h"

#include "sip/simple/presence_document.h"
#include "sip/simple/simple_agent_test_util.h"

namespace quillon::sip::testing {
namespace {

SimpleEvent message_action(const std::string& uri, const std::string& body, const std::string& wire_id,
                           const std::string& type = "text/plain") {
  return SimpleEvent{"message", uri, body, wire_id, 0, type};
}

class SimpleSessionTest : public AgentTest {};

TEST_F(SimpleSessionTest, MessageIsBuiltAndEachFinalAnswerReported) {
  ASSERT_TRUE(run(message_action("alice", "hi", "w1", "Text/Plain; charset=utf-8")));
  auto m = take_request("MESSAGE");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->request_uri, "sip:alice@127.0.0.1");
  EXPECT_EQ(header_names(*m), (std::vector<std::string>{"Via", "Max-Forwards", "From", "To", "Call-ID", "CSeq",
                                                        "Contact", "User-Agent", "Content-Type"}));
  EXPECT_EQ(header_value(*m, "Content-Type"), "Text/Plain; charset=utf-8");
  EXPECT_EQ(header_value(*m, "To"), "<sip:alice@127.0.0.1>");
  EXPECT_EQ(header_value(*m, "CSeq"), "1 MESSAGE");
  const std::string via = header_value(*m, "Via");
  EXPECT_EQ(via.rfind("SIP/2.0/UDP 127.0.0.1:", 0), 0u) << via;
  EXPECT_NE(via.find(";branch=z9hG4bK-"), std::string::npos);
  EXPECT_EQ(via.substr(via.size() - 6), ";rport");
  EXPECT_EQ(header_value(*m, "From").rfind("<sip:bob@127.0.0.1>;tag=", 0), 0u);
  EXPECT_EQ(body_of(*m), "hi");

  // A provisional answer changes nothing; the challenge is answered once
  // with the next CSeq and a new branch; the 2xx reads "Sent".
  ASSERT_TRUE(answer(reply(*m, 100)));
  EXPECT_TRUE(take_events().empty());
  ASSERT_TRUE(answer(reply(*m, 401, kChallenge)));
  auto again = take_request("MESSAGE");
  ASSERT_TRUE(again);
  EXPECT_EQ(header_value(*again, "CSeq"), "2 MESSAGE");
  EXPECT_NE(header_value(*again, "Via"), via);
  EXPECT_EQ(count_headers(*again, "Authorization"), 1u);
  EXPECT_EQ(again->headers.back().name, "Authorization");
  ASSERT_TRUE(answer(reply(*again, 200)));
  auto events = take_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, "delivery");
  EXPECT_EQ(events[0].body, "Sent");
  EXPECT_EQ(events[0].status, 200);
  EXPECT_EQ(events[0].wire_id, "w1");
  EXPECT_EQ(events[0].uri, "sip:alice@127.0.0.1");
  EXPECT_TRUE(agent_->transactions.empty());

  // A repeated challenge without stale ends it; a 404 is a rejection.
  ASSERT_TRUE(run(message_action("sip:carol@127.0.0.1", "x", "w2")));
  m = take_request("MESSAGE");
  ASSERT_TRUE(answer(reply(*m, 407, "Proxy-Authenticate: Digest realm=\"r\", nonce=\"same\"")));
  again = take_request("MESSAGE");
  ASSERT_TRUE(again);
  EXPECT_EQ(count_headers(*again, "Proxy-Authorization"), 1u);
  ASSERT_TRUE(answer(reply(*again, 407, "Proxy-Authenticate: Digest realm=\"r\", nonce=\"same\"")));
  EXPECT_TRUE(take_requests().empty());
  ASSERT_TRUE(run(message_action("dave", "x", "w3")));
  ASSERT_TRUE(answer(reply(*take_request("MESSAGE"), 404)));
  events = take_events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].body, "Message rejected");
  EXPECT_EQ(events[0].status, 407);
  EXPECT_EQ(events[1].body, "Message rejected");
  EXPECT_EQ(events[1].status, 404);
}

TEST_F(SimpleSessionTest, FileTransferRefusedAs415IsSentAgainAsPlainText) {
  const std::string envelope = "{\"caption\":\"x\"}";
  ASSERT_TRUE(run(message_action("alice", envelope, "w1", "application/x-quillon-filetransfer+json")));
  ASSERT_TRUE(answer(reply(*take_request("MESSAGE"), 415)));
  auto plain = take_request("MESSAGE");
  ASSERT_TRUE(plain);
  EXPECT_EQ(header_value(*plain, "Content-Type"), "text/plain;charset=utf-8");
  EXPECT_EQ(body_of(*plain), envelope);
  ASSERT_TRUE(answer(reply(*plain, 415)));
  auto events = take_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].body, "Message rejected");
  EXPECT_EQ(events[0].status, 415);
}

TEST_F(SimpleSessionTest, RefusedMessagesAreReportedAndTheSessionGoesOn) {
  struct Case {
    SimpleEvent action;
    const char* body;
    int status;
  } cases[] = {
      {message_action("alice", "", "a"), "Message must contain 1\u20131300 UTF-8 bytes", 413},
      {message_action("alice", std::string(1301, 'x'), "b"), "Message must contain 1\u20131300 UTF-8 bytes", 413},
      {message_action("alice", "x", "c", "text/html"), "Unsupported message type", 400},
      {message_action("sip:127.0.0.1", "x", "d"), "Enter a SIP extension or address", 400},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(run(c.action));
    auto events = take_events();
    ASSERT_EQ(events.size(), 1u) << c.body;
    EXPECT_EQ(events[0].kind, "delivery");
    EXPECT_EQ(events[0].body, c.body);
    EXPECT_EQ(events[0].status, c.status);
    EXPECT_EQ(events[0].wire_id, c.action.wire_id);
  }
  EXPECT_TRUE(take_requests().empty());
  ASSERT_TRUE(run(message_action("alice", std::string(1300, 'x'), "e")));
  EXPECT_EQ(take_requests("MESSAGE").size(), 1u);

  // 96 requests awaiting answers (95 of them subscriptions) refuse one more.
  for (int i = 0; i < 95; ++i) ASSERT_TRUE(run({"watch", "user" + std::to_string(i), "", "", 0, "text/plain"}));
  ASSERT_TRUE(refresh());
  ASSERT_EQ(agent_->transactions.size(), 96u);
  ASSERT_TRUE(run(message_action("alice", "x", "f")));
  auto events = take_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].body, "Too many pending messages");
  EXPECT_EQ(events[0].status, 503);
}

TEST_F(SimpleSessionTest, PublicationIsChallengedTaggedRefreshedAndRemoved) {
  constexpr auto kNever = SimpleClock::duration::max();
  ASSERT_TRUE(refresh());
  EXPECT_TRUE(take_requests().empty()) << "nothing is published before a presence action";
  EXPECT_EQ(agent_->next_refresh_in(), kNever);
  ASSERT_TRUE(run({"presence", "", "", "", 3, "text/plain"}));
  EXPECT_EQ(agent_->next_refresh_in(), SimpleClock::duration::zero());
  ASSERT_TRUE(refresh());
  auto p = take_request("PUBLISH");
  ASSERT_TRUE(p);
  EXPECT_EQ(agent_->next_refresh_in(), kNever) << "in flight";
  EXPECT_EQ(p->request_uri, "sip:bob@127.0.0.1");
  EXPECT_EQ(header_names(*p), (std::vector<std::string>{"Via", "Max-Forwards", "From", "To", "Call-ID", "CSeq",
                                                        "Contact", "User-Agent", "Event", "Expires", "Content-Type"}));
  EXPECT_EQ(header_value(*p, "Expires"), "600");
  EXPECT_EQ(body_of(*p), make_pidf_document("sip:bob@127.0.0.1", 3));
  ASSERT_TRUE(refresh());
  EXPECT_TRUE(take_requests().empty()) << "in flight";

  ASSERT_TRUE(answer(reply(*p, 401, kChallenge)));
  auto authorized = take_request("PUBLISH");
  ASSERT_TRUE(authorized);
  EXPECT_EQ(count_headers(*authorized, "Authorization"), 1u);
  ASSERT_TRUE(answer(reply(*authorized, 200, "SIP-ETag: e1\r\nExpires: 60")));
  auto events = take_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, "publication");
  EXPECT_EQ(events[0].body, "Presence published");
  EXPECT_EQ(agent_->etag, "e1");
  EXPECT_EQ(agent_->next_refresh_in(), 48s);

  now_ += 47s;
  ASSERT_TRUE(refresh());
  EXPECT_TRUE(take_requests().empty());
  now_ += 1s;  // four fifths of 60
  ASSERT_TRUE(refresh());
  auto refreshed = take_request("PUBLISH");
  ASSERT_TRUE(refreshed);
  EXPECT_EQ(header_value(*refreshed, "SIP-If-Match"), "e1");
  EXPECT_EQ(header_value(*refreshed, "Expires"), "60");
  EXPECT_TRUE(refreshed->body.empty());
  EXPECT_EQ(refreshed->find_header("Content-Type"), nullptr);
  EXPECT_EQ(count_headers(*refreshed, "Authorization"), 1u) << "credentials from the start";
  EXPECT_EQ(header_value(*refreshed, "CSeq"), "3 PUBLISH");

  // The tag is gone at the server: the same request again as an initial
  // publication with the current state.
  ASSERT_TRUE(run({"presence", "", "", "", 5, "text/plain"}));
  ASSERT_TRUE(answer(reply(*refreshed, 412)));
  auto initial = take_request("PUBLISH");
  ASSERT_TRUE(initial);
  EXPECT_EQ(initial->find_header("SIP-If-Match"), nullptr);
  EXPECT_EQ(body_of(*initial), make_pidf_document("sip:bob@127.0.0.1", 5));
  EXPECT_EQ(header_value(*initial, "CSeq"), "4 PUBLISH");
  ASSERT_TRUE(answer(reply(*initial, 423, "Min-Expires: 1200")));
  auto longer = take_request("PUBLISH");
  ASSERT_TRUE(longer);
  EXPECT_EQ(header_value(*longer, "Expires"), "1200");
  ASSERT_TRUE(answer(reply(*longer, 200, "SIP-ETag: e2")));
  EXPECT_EQ(agent_->publish_expires, 1200);
  take_events();

  agent_->withdraw();
  auto removal = take_request("PUBLISH");
  ASSERT_TRUE(removal);
  EXPECT_EQ(header_value(*removal, "Expires"), "0");
  EXPECT_EQ(header_value(*removal, "SIP-If-Match"), "e2");
  EXPECT_TRUE(removal->body.empty());
}

TEST_F(SimpleSessionTest, PublicationFailuresDisableOrRetryAfterAMinute) {
  struct Case {
    int status;
    std::string extra;
    bool disabled;
  } cases[] = {
      {489, "", true}, {403, "", true}, {200, "", true} /* no SIP-ETag */, {500, "", false},
      {423, "Min-Expires: 86401", false},
  };
  for (const Case& c : cases) {
    make_agent();
    take_events();
    ASSERT_TRUE(run({"presence", "", "", "", 2, "text/plain"}));
    ASSERT_TRUE(refresh());
    ASSERT_TRUE(answer(reply(*take_request("PUBLISH"), c.status, c.extra)));
    EXPECT_EQ(agent_->publish_disabled, c.disabled) << c.status;
    auto events = take_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].status, c.status);
    now_ += 60s;
    ASSERT_TRUE(refresh());
    EXPECT_EQ(take_requests("PUBLISH").size(), c.disabled ? 0u : 1u) << c.status;
  }
  // A fifth challenge of one PUBLISH ends it.
  make_agent();
  take_events();
  ASSERT_TRUE(run({"presence", "", "", "", 2, "text/plain"}));
  ASSERT_TRUE(refresh());
  auto p = take_request("PUBLISH");
  for (int i = 0; i < 5; ++i) {
    const std::string challenge = "WWW-Authenticate: Digest realm=\"r\", nonce=\"n" + std::to_string(i) + "\"";
    ASSERT_TRUE(answer(reply(*p, 401, challenge)));
    if (i < 4) p = take_request("PUBLISH");
  }
  EXPECT_TRUE(take_requests().empty());
  auto events = take_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].body, "Presence publication failed");
  EXPECT_EQ(events[0].status, 401);
  // A presence action clears the refusal.
  ASSERT_TRUE(run({"presence", "", "", "", 1, "text/plain"}));
  ASSERT_TRUE(refresh());
  EXPECT_EQ(take_requests("PUBLISH").size(), 1u);
}

TEST_F(SimpleSessionTest, SessionEndReportsUnansweredMessagesThenEveryWatch) {
  struct Runtime : SimpleRuntime {
    void attach_session(const storage::SipAccount&) override {}
    void command(std::string&, const std::string&, const MessageWaitingLookup&, bool) override {}
    bool refresh_presence() override { return true; }
    void fail_pending_messages(int32_t profile_id) override { failed.push_back(profile_id); }
    std::vector<int32_t> failed;
  } runtime;
  ASSERT_TRUE(run(message_action("alice", "1", "w1")));
  ASSERT_TRUE(run(message_action("carol", "2", "w2")));
  for (const char* who : {"a", "b"}) ASSERT_TRUE(run({"watch", who, "", "", 0, "text/plain"}));
  ASSERT_TRUE(run({"watch", "a", "dialog", "", 0, "text/plain"}));
  ASSERT_TRUE(refresh());
  take_events();
  {
    SimpleSession::close_guard guard(*agent_, &runtime, 7);
  }
  auto events = take_events();
  ASSERT_EQ(events.size(), 5u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(events[i].kind, "delivery");
    EXPECT_EQ(events[i].body, "Connection closed before confirmation");
    EXPECT_EQ(events[i].status, 408);
  }
  for (int i = 2; i < 5; ++i) {
    EXPECT_EQ(events[i].body, "Unavailable");
    EXPECT_EQ(events[i].status, 0);
  }
  EXPECT_EQ(events[2].kind, "dialog");
  EXPECT_EQ(runtime.failed, std::vector<int32_t>{7});
}

TEST_F(SimpleSessionTest, AnAccountOnThePushRelayOrHostedDoesNothing) {
  for (int kind = 0; kind < 2; ++kind) {
    account_.push_token = kind == 0 ? "token" : "";
    account_.hosted_profile = kind == 1;
    make_agent();
    ASSERT_TRUE(run({"presence", "", "", "", 3, "text/plain"}));
    ASSERT_TRUE(run({"watch", "alice", "", "", 0, "text/plain"}));
    ASSERT_TRUE(run(message_action("alice", "x", "w")));
    ASSERT_TRUE(refresh());
    EXPECT_TRUE(take_requests().empty());
    EXPECT_TRUE(take_events().empty());
    deliver(parse_text("MESSAGE sip:bob@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:5999;branch=z9hG4bK-m\r\n"
                       "From: <sip:alice@127.0.0.1>;tag=a\r\nTo: <sip:bob@127.0.0.1>\r\nCall-ID: c\r\n"
                       "CSeq: 1 MESSAGE\r\nContent-Type: text/plain\r\n\r\nhi"),
            false);
  }
}

TEST(PidfDocument, WritesEachStateAndEscapesTheEntity) {
  EXPECT_EQ(make_pidf_document("sip:a@b", 2),
            "<?xml version=\"1.0\"?><presence xmlns=\"urn:ietf:params:xml:ns:pidf\" "
            "xmlns:dm=\"urn:ietf:params:xml:ns:pidf:data-model\" xmlns:rpid=\"urn:ietf:params:xml:ns:pidf:rpid\" "
            "entity=\"sip:a@b\"><tuple id=\"quillon\"><status><basic>open</basic></status><contact>sip:a@b</contact>"
            "<note>Away</note></tuple><dm:person id=\"user\"><rpid:activities><rpid:away/></rpid:activities>"
            "<dm:note>Away</dm:note></dm:person></presence>");
  struct Case {
    uint32_t state;
    const char* basic;
    const char* note;
    const char* activity;
  } cases[] = {
      {0, "closed", "Offline", nullptr},  {1, "open", "Available", nullptr}, {5, "open", "Do Not Disturb", "busy"},
      {7, "open", "Available", nullptr},  {static_cast<uint32_t>(-1), "open", "Available", nullptr},
  };
  for (const Case& c : cases) {
    const std::string doc = make_pidf_document("sip:a@b", c.state);
    EXPECT_NE(doc.find(std::string("<basic>") + c.basic + "</basic>"), std::string::npos) << c.state;
    EXPECT_NE(doc.find(std::string("<note>") + c.note + "</note>"), std::string::npos) << c.state;
    EXPECT_EQ(doc.find("<dm:person") != std::string::npos, c.activity != nullptr) << c.state;
    if (c.activity) {
      EXPECT_NE(doc.find(std::string("<rpid:") + c.activity + "/>"), std::string::npos);
    }
  }
  const std::string escaped = make_pidf_document("sip:o'neil&co@b", 1);
  EXPECT_NE(escaped.find("entity=\"sip:o&apos;neil&amp;co@b\""), std::string::npos);
  EXPECT_NE(escaped.find("<contact>sip:o&apos;neil&amp;co@b</contact>"), std::string::npos);
  EXPECT_EQ(xml_escape("<\"&'>"), "&lt;&quot;&amp;&apos;&gt;");
}

}  // namespace
}  // namespace quillon::sip::testing
