// Call control against a UDP far end on loopback that the test plays by
// hand, with scripted call media and a clock the test drives.

#include "tests/calls/call_fixture.h"

namespace quillon::sip {
namespace {

using namespace call_test;

TEST_F(CallControlTest, IncomingCallRingsIsAnsweredAndEndsOnTheCallersBye) {
  ASSERT_TRUE(incoming(incoming_invite({}))) << error_;
  auto sent = far_.drain();
  ASSERT_TRUE(find(sent, 100));
  auto ringing = find(sent, 180);
  ASSERT_TRUE(ringing);
  EXPECT_FALSE(ringing->find_header("RSeq"));
  EXPECT_EQ(offered_, (std::vector<std::string>{"in-1 Bob"}));
  EXPECT_TRUE(reported(1, 180, "Ringing"));

  ASSERT_TRUE(command(1, "in-1")) << error_;
  auto ok = find(far_.drain(), 200);
  ASSERT_TRUE(ok);
  EXPECT_EQ(std::string(ok->body.begin(), ok->body.end()), script_.answer);
  EXPECT_TRUE(reported(3, 200, "Call active"));
  EXPECT_EQ(script_.started, 1);

  ASSERT_TRUE(incoming(in_dialog("ACK", *ok, 1)));
  // The INVITE repeated after the ACK, past its transaction's memory, gets
  // our 200 again, never a 180.
  flow_.server_transactions.clear();
  flow_.server_transaction_call_ids.clear();
  ASSERT_TRUE(incoming(incoming_invite({}))) << error_;
  const auto repeat = far_.drain();
  EXPECT_TRUE(find(repeat, 200));
  EXPECT_FALSE(find(repeat, 180));
  // A re-INVITE under the 90 s floor is refused so that the caller can retry with our minimum.
  ASSERT_TRUE(incoming(in_dialog("INVITE", *ok, 2, "Supported: timer\r\nSession-Expires: 60\r\n", kSdp)));
  auto too_small = find(far_.drain(), 422);
  ASSERT_TRUE(too_small);
  EXPECT_EQ(too_small->reason, "Session Interval Too Small");
  EXPECT_EQ(header_value(*too_small, "Min-SE"), "90");
  // A BYE that names the Call-ID but not the dialog's tags ends nothing.
  Message stray = in_dialog("BYE", *ok, 2);
  for (Header& h : stray.headers) {
    if (h.name == "From") h.value = "<sip:bob@127.0.0.1>;tag=other";
  }
  ASSERT_TRUE(incoming(stray));
  EXPECT_TRUE(find(far_.drain(), 481));
  EXPECT_EQ(calls_.live_count(), 1u);

  ASSERT_TRUE(incoming(in_dialog("BYE", *ok, 3)));
  EXPECT_TRUE(find(far_.drain(), 200));
  EXPECT_TRUE(reported(6, 200, "Remote ended call"));
  EXPECT_TRUE(calls_.empty());
}

TEST_F(CallControlTest, BadIncomingRequestsGetTheirAnswers) {
  struct Case {
    const char* name;
    InviteSpec spec;
    int status;
  } cases[] = {
      {"no To", spec([](InviteSpec& s) { s.call_id = "b1"; s.branch = "z9hG4bK-b1"; s.with_to = false; }), 400},
      {"To tag", spec([](InviteSpec& s) { s.call_id = "b2"; s.branch = "z9hG4bK-b2"; s.to = "<sip:alice@127.0.0.1>;tag=x"; }), 481},
      {"non-SDP body", spec([](InviteSpec& s) { s.call_id = "b3"; s.branch = "z9hG4bK-b3"; s.body = "hello"; s.content_type = "text/plain"; }), 488},
      {"short session", spec([](InviteSpec& s) { s.call_id = "b4"; s.branch = "z9hG4bK-b4"; s.extra = "Supported: timer\r\nSession-Expires: 60\r\n"; }), 422},
      {"malformed session", spec([](InviteSpec& s) { s.call_id = "b5"; s.branch = "z9hG4bK-b5"; s.extra = "Supported: timer\r\nSession-Expires: soon\r\n"; }), 400},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(incoming(incoming_invite(c.spec))) << c.name << ": " << error_;
    const std::vector<Message> out = far_.drain();
    auto answer = find(out, c.status);
    ASSERT_TRUE(answer) << c.name;
    if (c.status == 400) {
      EXPECT_FALSE(find(out, 422)) << c.name;
    }
  }
  EXPECT_TRUE(calls_.empty());
  EXPECT_TRUE(reports_.empty());
}

TEST_F(CallControlTest, RejectedCallerGetsTheSameAnswerForSixtyFourSeconds) {
  int rejected = 0;
  account_.rejects_caller = [](const std::string& user) { return user == "bob"; };
  account_.on_rejected_call = [&](const std::string&, const std::string&, const std::string&) { ++rejected; };
  const Message invite = incoming_invite({});
  ASSERT_TRUE(incoming(invite));
  auto first = find(far_.drain(), 486);
  ASSERT_TRUE(first);
  // Past the transaction's own memory, within the session's.
  flow_.server_transactions.clear();
  flow_.server_transaction_call_ids.clear();
  now_ += 63s;
  ASSERT_TRUE(incoming(invite));
  auto again = find(far_.drain(), 486);
  ASSERT_TRUE(again);
  EXPECT_EQ(header_value(*again, "To"), header_value(*first, "To"));
  EXPECT_EQ(rejected, 1);
  flow_.server_transactions.clear();
  flow_.server_transaction_call_ids.clear();
  now_ += 2s;
  ASSERT_TRUE(incoming(invite));
  auto fresh = find(far_.drain(), 486);
  ASSERT_TRUE(fresh);
  EXPECT_NE(header_value(*fresh, "To"), header_value(*first, "To"));
  EXPECT_EQ(rejected, 2);
}

TEST_F(CallControlTest, LateOfferGoesReliablyAndTheAnswerComesInThePrack) {
  ASSERT_TRUE(incoming(incoming_invite(spec([](InviteSpec& s) {
    s.extra = "Supported: 100rel\r\n";
    s.body = "";
  })))) << error_;
  auto progress = find(far_.drain(), 183);
  ASSERT_TRUE(progress);
  EXPECT_EQ(header_value(*progress, "RSeq"), "1");
  EXPECT_EQ(std::string(progress->body.begin(), progress->body.end()), script_.offer);

  ASSERT_TRUE(incoming(in_dialog("PRACK", *progress, 2, "RAck: 1 1 invite\r\n", kSdp)));
  EXPECT_TRUE(find(far_.drain(), 481)) << "a lower-case RAck method names no INVITE";
  ASSERT_TRUE(command(1, "in-1"));
  EXPECT_TRUE(far_.drain().empty()) << "the answer waits for the PRACK";

  const Message prack = in_dialog("PRACK", *progress, 3, "RAck: 1 1 INVITE\r\n", kSdp);
  ASSERT_TRUE(incoming(prack));
  EXPECT_TRUE(find(far_.drain(), 200));
  EXPECT_EQ(script_.last_applied, kSdp);
  ASSERT_TRUE(run_per_call_timers(context_, flow_, account_, calls_, on_state_, error_)) << error_;
  auto ok = find(far_.drain(), 200);
  ASSERT_TRUE(ok);
  EXPECT_TRUE(ok->body.empty()) << "the offer and answer are done";
  EXPECT_TRUE(reported(3, 200, "Call active"));
}

TEST_F(CallControlTest, UnacknowledgedReliableProvisionalEndsTheCallWith504) {
  ASSERT_TRUE(incoming(incoming_invite(spec([](InviteSpec& s) { s.extra = "Require: 100rel\r\n"; })))) << error_;
  ASSERT_TRUE(find(far_.drain(), 180));
  int resends = 0;
  const auto start = now_;
  for (int ms = 50; ms <= 32050; ms += 50) {
    now_ = start + std::chrono::milliseconds(ms);
    ASSERT_TRUE(run_per_call_timers(context_, flow_, account_, calls_, on_state_, error_)) << error_;
    for (const Message& m : far_.drain(5ms)) {
      if (m.status == 180) ++resends;
      if (m.status == 504) {
        EXPECT_GE(ms, 32000);
      }
    }
  }
  EXPECT_EQ(resends, 10);  // 0.5, 1.5, 3.5, 7.5, then every 4 s until 32 s
  EXPECT_TRUE(reported(7, 504, "Reliable provisional response was not acknowledged"));
  EXPECT_TRUE(calls_.empty());
}

TEST_F(CallControlTest, LateAnswerMissingFromTheAckEndsTheCall) {
  ASSERT_TRUE(incoming(incoming_invite(spec([](InviteSpec& s) { s.body = ""; }))));
  ASSERT_TRUE(find(far_.drain(), 180));
  ASSERT_TRUE(command(1, "in-1"));
  auto ok = find(far_.drain(), 200);
  ASSERT_TRUE(ok);
  EXPECT_FALSE(ok->body.empty());
  ASSERT_TRUE(incoming(in_dialog("ACK", *ok, 1)));
  EXPECT_TRUE(find(far_.drain(), 0, "BYE"));
  ASSERT_FALSE(reports_.empty());
  EXPECT_EQ(reports_.back().state, 7);
  EXPECT_EQ(reports_.back().code, 488);
}

TEST_F(CallControlTest, CancelEndsARingingCallAndSevenCallsDoNotFit) {
  for (int i = 0; i < 7; ++i) {
    const std::string id = "ring-" + std::to_string(i);
    ASSERT_TRUE(incoming(incoming_invite(spec([&](InviteSpec& s) { s.call_id = id; s.branch = "z9hG4bK-r" + std::to_string(i); }))));
  }
  auto sent = far_.drain();
  EXPECT_TRUE(find(sent, 486));
  EXPECT_EQ(calls_.live_count(), 6u);
  Message cancel = parse("CANCEL sip:alice@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:5999;branch=z9hG4bK-r0\r\n"
                         "From: \"Bob\" <sip:bob@127.0.0.1>;tag=rtag\r\nTo: <sip:alice@127.0.0.1>\r\n"
                         "Call-ID: ring-0\r\nCSeq: 1 CANCEL\r\nMax-Forwards: 70\r\n\r\n");
  ASSERT_TRUE(incoming(cancel));
  sent = far_.drain();
  EXPECT_TRUE(find(sent, 200));
  EXPECT_TRUE(find(sent, 487));
  EXPECT_TRUE(reported(6, 487, "Canceled"));
  EXPECT_EQ(calls_.live_count(), 5u);
}

TEST_F(CallControlTest, OutgoingCallAuthenticatesRingsAndIsAnswered) {
  ASSERT_TRUE(command(0, "bob")) << error_;
  auto invite = far_.receive();
  ASSERT_TRUE(invite && invite->method == "INVITE");
  EXPECT_EQ(invite->request_uri, "sip:bob@127.0.0.1");
  EXPECT_TRUE(reported(2, 0, "Calling"));
  const std::string id = header_value(*invite, "Call-ID");

  ASSERT_TRUE(incoming(reply(*invite, 407, "Proxy Authentication Required", "p1",
                             "Proxy-Authenticate: Digest realm=\"127.0.0.1\", nonce=\"n1\"\r\n")))
      << error_;
  auto sent = far_.drain();
  auto ack = find(sent, 0, "ACK");
  auto second = find(sent, 0, "INVITE");
  ASSERT_TRUE(ack && second);
  EXPECT_TRUE(second->find_header("Proxy-Authorization"));
  EXPECT_EQ(header_value(*second, "CSeq"), "2 INVITE");
  EXPECT_TRUE(reported(2, 407, "Authenticating call"));

  ASSERT_TRUE(incoming(reply(*second, 100, "Trying", "")));
  ASSERT_TRUE(incoming(reply(*second, 180, "Ringing", "callee", "Contact: <sip:bob@127.0.0.1:5999>\r\n")));
  EXPECT_TRUE(reported(2, 180, "Ringing"));
  ASSERT_TRUE(incoming(reply(*second, 200, "OK", "callee",
                             "Record-Route: <sip:127.0.0.1:5998;lr>\r\nContact: <sip:bob@127.0.0.1:5999>\r\n", kSdp)));
  auto final_ack = find(far_.drain(), 0, "ACK");
  ASSERT_TRUE(final_ack);
  EXPECT_EQ(header_value(*final_ack, "CSeq"), "2 ACK");
  EXPECT_EQ(header_value(*final_ack, "Route"), "<sip:127.0.0.1:5998;lr>");
  EXPECT_TRUE(reported(3, 200, "Call active"));
  EXPECT_EQ(script_.last_applied, kSdp);

  ASSERT_TRUE(command(3, id));
  auto bye = find(far_.drain(), 0, "BYE");
  ASSERT_TRUE(bye);
  EXPECT_EQ(bye->request_uri, "sip:bob@127.0.0.1:5999");
  EXPECT_TRUE(reported(6, 0, "Call ended"));
}

TEST_F(CallControlTest, DialsThatMustNotGoOut) {
  CallCommand expired;
  expired.type = 0;
  expired.call_id = "bob";
  expired.dispatch = std::make_shared<DialDispatch>(std::chrono::steady_clock::now() - 1ms);
  ASSERT_TRUE(run_multi_call_command(context_, flow_, expired, account_, calls_, on_state_, error_));
  EXPECT_TRUE(reported(7, 408, "Call setup expired before sending. Please try again."));
  ASSERT_TRUE(command(0, "sip:bob@127.0.0.1>\r\nX-Injected: 1"));
  ASSERT_FALSE(reports_.empty());
  EXPECT_EQ(reports_.back().state, 7);
  EXPECT_TRUE(far_.drain().empty());
  EXPECT_TRUE(calls_.empty());

  for (int i = 0; i < 6; ++i) ASSERT_TRUE(command(0, "bob" + std::to_string(i)));
  ASSERT_TRUE(command(0, "carol"));
  EXPECT_TRUE(reported(7, 0, "Outgoing call could not be admitted"));
  EXPECT_EQ(calls_.live_count(), 6u);
}

TEST_F(CallControlTest, MediaFailureBeforeAnswerCancelsTheCall) {
  ASSERT_TRUE(command(0, "bob"));
  auto invite = far_.receive();
  ASSERT_TRUE(invite);
  script_.healthy = false;
  ASSERT_TRUE(poll_call_media(flow_, calls_, on_state_, error_)) << error_;
  EXPECT_TRUE(find(far_.drain(), 0, "CANCEL"));
  EXPECT_TRUE(reported(7, 408, script_.failure));
  script_.healthy = true;
}

TEST_F(CallControlTest, DeferredFinalResponseReachesItsCallOnce) {
  ASSERT_TRUE(command(0, "bob"));
  auto invite = far_.receive();
  ASSERT_TRUE(invite);
  // A 486 that arrives while a REGISTER waits is deferred unfiltered and
  // filtered once by the session's dispatch.
  Message busy = reply(*invite, 486, "Busy Here", "callee");
  Message reg = parse("REGISTER sip:127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:1;branch=z9hG4bK-reg1\r\n"
                      "From: <sip:alice@127.0.0.1>;tag=r\r\nTo: <sip:alice@127.0.0.1>\r\nCall-ID: reg-1\r\n"
                      "CSeq: 1 REGISTER\r\nMax-Forwards: 70\r\n\r\n");
  std::thread far_side([&] {
    auto got = far_.receive();
    ASSERT_TRUE(got && got->method == "REGISTER");
    far_.send_to(flow_.local_port(), busy);
    far_.send_to(flow_.local_port(), reply(reg, 200, "OK", "x"));
  });
  MessageStreamParser parser(transport_parser_limits());
  Message response;
  std::atomic<bool> stop{false};
  CallControlHooks hooks = make_call_control_hooks(context_.make_media);
  ASSERT_TRUE(transact(flow_, parser, reg, response, stop, account_, calls_, on_state_, &hooks, error_, 3000, nullptr))
      << error_;
  far_side.join();
  EXPECT_EQ(response.status, 200);
  ASSERT_EQ(calls_.deferred_responses.size(), 1u);
  std::vector<Message> deferred;
  deferred.swap(calls_.deferred_responses);
  for (const Message& m : deferred) ASSERT_TRUE(dispatch(m)) << error_;
  EXPECT_TRUE(reported(7, 486, "Busy Here"));
  EXPECT_TRUE(find(far_.drain(), 0, "ACK"));
}

TEST_F(CallControlTest, TransactRefusesAPastDeadlineAndPausesOnlyWithoutCalls) {
  MessageStreamParser parser(transport_parser_limits());
  Message reg = parse("REGISTER sip:127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:1;branch=z9hG4bK-reg2\r\n"
                      "From: <sip:alice@127.0.0.1>;tag=r\r\nTo: <sip:alice@127.0.0.1>\r\nCall-ID: reg-2\r\n"
                      "CSeq: 1 REGISTER\r\nMax-Forwards: 70\r\n\r\n");
  Message response;
  std::atomic<bool> stop{false};
  EXPECT_FALSE(transact(flow_, parser, reg, response, stop, account_, calls_, on_state_, nullptr, error_, 0, nullptr));
  EXPECT_EQ(error_, "SIP transaction timed out before send.");
  EXPECT_FALSE(far_.receive(50ms));
  std::atomic<int> pause{1};
  EXPECT_FALSE(transact(flow_, parser, reg, response, stop, account_, calls_, on_state_, nullptr, error_, 1000, &pause));
  EXPECT_EQ(error_, "Registration paused for settings refresh.");
  EXPECT_EQ(pause.load(), 2);
  EXPECT_TRUE(calls_.registration_paused);
  ASSERT_TRUE(incoming(incoming_invite({})));
  EXPECT_TRUE(find(far_.drain(), 480)) << "closed for new calls";
}

TEST(MediaId, NeverGivesTheSameNumberTwice) {
  std::vector<std::vector<uint32_t>> drawn(4);
  std::vector<std::thread> threads;
  for (auto& list : drawn) {
    threads.emplace_back([&list] {
      for (int i = 0; i < 2000; ++i) list.push_back(next_media_id());
    });
  }
  for (auto& t : threads) t.join();
  std::vector<uint32_t> all;
  for (auto& list : drawn) all.insert(all.end(), list.begin(), list.end());
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
  EXPECT_EQ(std::count(all.begin(), all.end(), 0u), 0);
}

}  // namespace
}  // namespace quillon::sip
