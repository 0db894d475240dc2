#include "sip/calls/dialog.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "sip/calls/reliable_provisional.h"
#include "sip/core/headers.h"
#include "sip/core/message_parser.h"

namespace quillon::sip {
namespace {

Message parse(const std::string& text) {
  Message m;
  std::string error;
  EXPECT_TRUE(parse_single_datagram(text, m, error)) << error << "\n" << text;
  return m;
}

DialogIdentity identity(const std::string& transport = "UDP") {
  DialogIdentity id;
  id.local_uri = "sip:alice@example.org";
  id.local_tag = "ltag";
  id.remote_uri = "sip:bob@example.org";
  id.local_contact_uri = "sip:alice@127.0.0.1:5060;transport=udp";
  id.via_sent_by = "127.0.0.1:5060";
  id.via_transport = transport;
  id.call_id = "c1@127.0.0.1";
  id.initial_cseq = 1;
  id.user_agent = "UA";
  return id;
}

Message response_to(const Message& invite, int status, const std::string& tag, const std::string& extra = "") {
  std::string text = "SIP/2.0 " + std::to_string(status) + " X\r\n";
  text += "Via: " + header_value(invite, "Via") + "\r\n";
  text += "From: " + header_value(invite, "From") + "\r\n";
  text += "To: <sip:bob@example.org>" + (tag.empty() ? "" : ";tag=" + tag) + "\r\n";
  text += "Call-ID: " + header_value(invite, "Call-ID") + "\r\n";
  text += "CSeq: " + header_value(invite, "CSeq") + "\r\n" + extra + "\r\n";
  return parse(text);
}

TEST(ClientDialog, CseqsFollowTheCounterAndAckReusesTheInvites) {
  ClientDialog d(identity());
  Message invite = d.make_invite("z9hG4bK-a", "v=0\r\n");
  EXPECT_EQ(header_value(invite, "CSeq"), "1 INVITE");
  EXPECT_EQ(header_value(invite, "Supported"), "100rel, timer");
  EXPECT_EQ(header_value(invite, "Content-Type"), "application/sdp");
  EXPECT_EQ(header_value(d.make_bye("z9hG4bK-b"), "CSeq"), "2 BYE");
  EXPECT_EQ(header_value(d.make_ack("z9hG4bK-c"), "CSeq"), "1 ACK");
  EXPECT_EQ(header_value(invite, "Via"), "SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK-a;rport");
  ClientDialog tls(identity("TLS"));
  EXPECT_EQ(header_value(tls.make_invite("z9hG4bK-a", ""), "Via"),
            "SIP/2.0/TLS 127.0.0.1:5060;branch=z9hG4bK-a;rport;alias");
}

TEST(ClientDialog, ProvisionalTagsAndRoutesFollowUntilConfirmed) {
  ClientDialog d(identity());
  const Message invite = d.make_invite("z9hG4bK-a", "");
  std::string error;
  EXPECT_TRUE(d.check_invite_response(response_to(invite, 100, ""), error)) << error;
  EXPECT_FALSE(d.check_invite_response(response_to(invite, 180, ""), error));
  EXPECT_EQ(error, "INVITE response is missing a remote tag.");
  ASSERT_TRUE(d.check_invite_response(
      response_to(invite, 180, "t1", "Record-Route: <sip:p1;lr>\r\nContact: <sip:b1@h1>\r\n"), error));
  ASSERT_TRUE(d.check_invite_response(
      response_to(invite, 183, "t2", "Record-Route: <sip:p2;lr>, <sip:p3;lr>\r\nContact: <sip:b2@h2>\r\n"), error));
  EXPECT_EQ(d.identity.remote_tag, "t2");
  EXPECT_EQ(d.route_set, (std::vector<std::string>{"<sip:p3;lr>", "<sip:p2;lr>"}));
  EXPECT_FALSE(d.check_invite_response(response_to(invite, 200, "t3"), error));
  EXPECT_EQ(error, "Successful INVITE response has no valid Contact.");
  EXPECT_EQ(d.state, 0u);
  ASSERT_TRUE(d.check_invite_response(
      response_to(invite, 200, "t3", "Record-Route: <sip:p9;lr>\r\nContact: <sip:b3@h3>\r\n"), error));
  EXPECT_EQ(d.identity.remote_tag, "t3");
  EXPECT_EQ(d.remote_target, "sip:b3@h3");
  EXPECT_EQ(d.route_set.size(), 1u);
  EXPECT_TRUE(d.check_invite_response(response_to(invite, 200, "t3", "Contact: <sip:b3@h3>\r\n"), error));
  EXPECT_EQ(d.route_set.size(), 1u);
  EXPECT_FALSE(d.check_invite_response(response_to(invite, 200, "t4", "Contact: <sip:b4@h4>\r\n"), error));
  EXPECT_EQ(error, "INVITE response has a different dialog tag.");
  // Requests now follow the Record-Route and the Contact.
  const Message bye = d.make_bye("z9hG4bK-b");
  EXPECT_EQ(bye.request_uri, "sip:b3@h3");
  EXPECT_EQ(header_value(bye, "Route"), "<sip:p9;lr>");
  EXPECT_EQ(header_value(bye, "To"), "<sip:bob@example.org>;tag=t3");
}

TEST(ClientDialog, StrictFirstRouteBecomesTheRequestUri) {
  ClientDialog d(identity());
  d.route_set = {"<sip:strict.example.org>", "<sip:p2;lr>"};
  const Message bye = d.make_bye("z9hG4bK-b");
  EXPECT_EQ(bye.request_uri, "sip:strict.example.org");
  std::vector<std::string> routes;
  for (const Header& h : bye.headers) {
    if (h.name == "Route") routes.push_back(h.value);
  }
  EXPECT_EQ(routes, (std::vector<std::string>{"<sip:p2;lr>", "<sip:bob@example.org>"}));
}

TEST(Dialogs, RequestBuildersRefuseBadMethodsAndExhaustedCounters) {
  ClientDialog d(identity());
  EXPECT_THROW(d.make_request("BAD METHOD", "z9hG4bK-a", ""), std::invalid_argument);
  EXPECT_THROW(d.make_request("", "z9hG4bK-a", ""), std::invalid_argument);
  d.local_cseq = 2147483647;
  EXPECT_THROW(d.make_request("INFO", "z9hG4bK-a", ""), std::invalid_argument);
  ServerDialog s;
  s.local_cseq = 2147483647;
  EXPECT_THROW(s.make_request("INFO", "z9hG4bK-a", ""), std::invalid_argument);
}

const char kInvite[] =
    "INVITE sip:alice@127.0.0.1 SIP/2.0\r\n"
    "Via: SIP/2.0/UDP 10.0.0.2:5060;branch=z9hG4bK-in\r\n"
    "Record-Route: <sip:proxy1;lr>\r\nRecord-Route: <sip:proxy2;lr>\r\n"
    "From: \"Bob\" <sip:bob@example.org>;tag=rtag\r\n"
    "To: <sip:alice@example.org>\r\n"
    "Call-ID: in-1\r\nCSeq: 7 INVITE\r\n"
    "Contact: <sip:bob@10.0.0.2:5060>\r\n\r\n";

TEST(ServerDialog, ReadsTheInviteAndBuildsItsRequests) {
  ServerDialog d;
  std::string error;
  ASSERT_TRUE(read_invite_dialog(parse(kInvite), "ltag", "sip:alice@127.0.0.1:5060", "127.0.0.1:5060", "UDP", d,
                                 error))
      << error;
  EXPECT_EQ(d.remote_tag, "rtag");
  EXPECT_EQ(d.remote_target, "sip:bob@10.0.0.2:5060");
  const Message bye = d.make_bye("z9hG4bK-b");
  EXPECT_EQ(header_value(bye, "CSeq"), "1 BYE");
  EXPECT_EQ(header_value(bye, "Route"), "<sip:proxy1;lr>");
  EXPECT_EQ(header_value(bye, "From"), "<sip:alice@example.org>;tag=ltag");
  const Message ringing = d.make_response(180, "Ringing", "");
  EXPECT_EQ(header_value(ringing, "Contact"), "<sip:alice@127.0.0.1:5060>");
  EXPECT_EQ(header_value(ringing, "To"), "<sip:alice@example.org>;tag=ltag");
  EXPECT_TRUE(d.is_invite_retransmission(parse(kInvite)));

  Message reinvite = parse(kInvite);
  for (Header& h : reinvite.headers) {
    if (h.name == "To") h.value += ";tag=ltag";
    if (h.name == "CSeq") h.value = "7 INVITE";
  }
  EXPECT_FALSE(d.accept_remote_reinvite(reinvite, error));  // CSeq not above the INVITE's
  for (Header& h : reinvite.headers) {
    if (h.name == "CSeq") h.value = "8 INVITE";
  }
  EXPECT_TRUE(d.accept_remote_reinvite(reinvite, error)) << error;
  reinvite.method = "UPDATE";
  for (Header& h : reinvite.headers) {
    if (h.name == "CSeq") h.value = "9 INVITE";
  }
  EXPECT_FALSE(d.accept_remote_reinvite(reinvite, error));
  EXPECT_EQ(error, "Remote re-INVITE is outside the established dialog or has stale CSeq.");
}

TEST(ServerDialog, RefusesInvitesWithoutDialogHeaders) {
  Message invite = parse(kInvite);
  std::erase_if(invite.headers, [](const Header& h) { return h.name == "Contact"; });
  ServerDialog d;
  std::string error;
  EXPECT_FALSE(read_invite_dialog(invite, "ltag", "sip:a@h", "h:1", "UDP", d, error));
  EXPECT_EQ(error, "Incoming INVITE lacks required dialog headers.");
}

// Our REFER's answers, told apart by CSeq and Call-ID; the CSeq method is
// read without regard to case.
TEST(Dialogs, ReferResponsesAreKnownByTheirCseqAndCallId) {
  ClientDialog client(identity());
  client.make_invite("z9hG4bK-a", "");
  ServerDialog server;
  std::string error;
  ASSERT_TRUE(read_invite_dialog(parse(kInvite), "ltag", "sip:alice@127.0.0.1:5060", "127.0.0.1:5060", "UDP", server,
                                 error))
      << error;
  auto answer = [](const std::string& call_id, const std::string& cseq) {
    return parse("SIP/2.0 202 Accepted\r\nVia: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK-r\r\n"
                 "From: <sip:a@h>;tag=x\r\nTo: <sip:b@h>;tag=y\r\nCall-ID: " + call_id + "\r\nCSeq: " + cseq +
                 "\r\n\r\n");
  };
  // Before any REFER nothing is an answer to one.
  EXPECT_FALSE(client.is_refer_response(answer("c1@127.0.0.1", "2 REFER")));
  EXPECT_FALSE(server.is_refer_response(answer("in-1", "1 REFER")));
  const std::string client_cseq = header_value(client.make_refer("z9hG4bK-c", "sip:carol@h"), "CSeq");
  const std::string server_cseq = header_value(server.make_refer("z9hG4bK-s", "sip:carol@h"), "CSeq");
  ASSERT_EQ(client_cseq, "2 REFER");
  ASSERT_EQ(server_cseq, "1 REFER");
  struct Case {
    const char* name;
    std::string client_cseq, server_cseq;
    bool other_call = false;
    bool recognised;
  } cases[] = {
      {"as sent", "2 REFER", "1 REFER", false, true},
      {"method in lower case", "2 refer", "1 refer", false, true},
      {"method in mixed case", "2 Refer", "1 rEFER", false, true},
      {"another number", "3 REFER", "2 REFER", false, false},
      {"another method", "2 INVITE", "1 BYE", false, false},
      {"another call", "2 REFER", "1 REFER", true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(client.is_refer_response(answer(c.other_call ? "other" : "c1@127.0.0.1", c.client_cseq)), c.recognised)
        << c.name;
    EXPECT_EQ(server.is_refer_response(answer(c.other_call ? "other" : "in-1", c.server_cseq)), c.recognised)
        << c.name;
  }
  Message request = answer("c1@127.0.0.1", "2 REFER");
  request.is_request = true;
  EXPECT_FALSE(client.is_refer_response(request));
}

TEST(ReliableProvisional, ArmsOnceAndResendsOnTheDoublingSchedule) {
  Message invite = parse(std::string(kInvite).insert(std::string(kInvite).size() - 2, "Require: 100rel\r\n"));
  ServerDialog d;
  std::string error;
  ASSERT_TRUE(read_invite_dialog(invite, "ltag", "sip:a@h", "h:1", "UDP", d, error));
  Message ringing = d.make_response(180, "Ringing", "");
  ReliableProvisional rp;
  ASSERT_TRUE(rp.check_reliable_provisional(invite, ringing, 1, 0, error)) << error;
  EXPECT_EQ(header_value(ringing, "RSeq"), "1");
  EXPECT_FALSE(rp.check_reliable_provisional(invite, ringing, 1, 0, error));
  EXPECT_EQ(error, "Invalid reliable provisional response.");
  std::vector<int> sends;
  for (int ms = 0; ms <= 33000; ms += 50) {
    bool resend = false;
    rp.step(int64_t{ms} * 1000000, resend);
    if (resend) sends.push_back(ms);
  }
  ASSERT_GE(sends.size(), 5u);
  EXPECT_EQ(std::vector<int>(sends.begin(), sends.begin() + 5), (std::vector<int>{500, 1500, 3500, 7500, 11500}));
  EXPECT_TRUE(rp.timed_out);
  EXPECT_FALSE(rp.pending);
}

TEST(ReliableProvisional, PrackKeepsTheRseqOrder) {
  ClientDialog d(identity());
  const Message invite = d.make_invite("z9hG4bK-a", "");
  auto reliable = [&](int rseq) {
    return response_to(invite, 180, "t1", "Require: 100rel\r\nRSeq: " + std::to_string(rseq) + "\r\nContact: <sip:b@h>\r\n");
  };
  Message first, again, prack;
  std::string error;
  ASSERT_TRUE(d.make_prack(reliable(3), "z9hG4bK-p", first, error)) << error;
  EXPECT_EQ(header_value(first, "RAck"), "3 1 INVITE");
  EXPECT_EQ(header_value(first, "CSeq"), "2 PRACK");
  ASSERT_TRUE(d.make_prack(reliable(3), "z9hG4bK-q", again, error));
  EXPECT_EQ(again, first);
  EXPECT_FALSE(d.make_prack(reliable(5), "z9hG4bK-r", prack, error));
  EXPECT_EQ(error, "Out-of-order reliable provisional response.");
  ASSERT_TRUE(d.make_prack(reliable(4), "z9hG4bK-s", prack, error));
  EXPECT_EQ(header_value(prack, "CSeq"), "3 PRACK");
}

}  // namespace
}  // namespace quillon::sip
