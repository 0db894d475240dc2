#include "sip/core/builders.h"

#include <stdexcept>

#include <gtest/gtest.h>

#include "sip/core/headers.h"

namespace quillon::sip {
namespace {

Message invite() {
  Message m;
  m.method = "INVITE";
  m.request_uri = "sip:bob@example.com";
  m.headers = {
      {"Via", "SIP/2.0/UDP 192.0.2.1:5060;branch=z9hG4bK-a"},
      {"Via", "SIP/2.0/UDP 192.0.2.9:5060;branch=z9hG4bK-b"},
      {"v", "SIP/2.0/UDP 192.0.2.8;branch=z9hG4bK-c"},
      {"Max-Forwards", "70"},
      {"Record-Route", "<sip:p1;lr>"},
      {"Route", "<sip:r1;lr>"},
      {"From", "<sip:alice@example.com>;tag=f1"},
      {"To", "<sip:bob@example.com>"},
      {"record-route", "<sip:p2;lr>"},
      {"Call-ID", "c1"},
      {"Route", "<sip:r2;lr>"},
      {"CSeq", "7 INVITE"},
      {"Content-Type", "application/sdp"},
  };
  m.body = {'v', '=', '0'};
  return m;
}

std::vector<std::string> names(const Message& m) {
  std::vector<std::string> out;
  for (const Header& h : m.headers) out.push_back(h.name);
  return out;
}

TEST(MakeResponse, CopiesTheDialogHeadersInOrder) {
  const Message r = make_response(invite(), 180, "Ringing", "t1");
  EXPECT_FALSE(r.is_request);
  EXPECT_EQ(r.status, 180);
  EXPECT_EQ(r.reason, "Ringing");
  EXPECT_TRUE(r.body.empty());
  EXPECT_EQ(names(r), (std::vector<std::string>{"Via", "Via", "v", "Record-Route", "From", "To",
                                                "record-route", "Call-ID", "CSeq"}));
  EXPECT_EQ(header_value(r, "To"), "<sip:bob@example.com>;tag=t1");
  EXPECT_EQ(header_value(r, "v"), "SIP/2.0/UDP 192.0.2.1:5060;branch=z9hG4bK-a");
}

TEST(MakeResponse, ToTagRules) {
  struct Case {
    const char* to;
    int status;
    const char* tag;
    const char* expected;
  } kCases[] = {
      {"<sip:bob@x>", 100, "t1", "<sip:bob@x>"},
      {"<sip:bob@x>", 180, "t1", "<sip:bob@x>;tag=t1"},
      {"<sip:bob@x>", 200, "", "<sip:bob@x>"},
      {"<sip:bob@x>;TAG=old", 200, "t1", "<sip:bob@x>;TAG=old"},
      {"not an address", 486, "t1", "not an address"},
  };
  for (const Case& c : kCases) {
    Message request;
    request.method = "BYE";
    request.request_uri = "sip:x";
    request.headers = {{"t", c.to}};
    const Message r = make_response(request, c.status, "R", c.tag);
    ASSERT_EQ(r.headers.size(), 1u);
    EXPECT_EQ(r.headers[0].name, "t");
    EXPECT_EQ(r.headers[0].value, c.expected) << c.to << " " << c.status;
  }
}

TEST(MakeCancel, CopiesRouteSetAndEndsWithCSeq) {
  const Message cancel = make_cancel(invite());
  EXPECT_TRUE(cancel.is_request);
  EXPECT_EQ(cancel.method, "CANCEL");
  EXPECT_EQ(cancel.request_uri, "sip:bob@example.com");
  EXPECT_TRUE(cancel.body.empty());
  EXPECT_EQ(names(cancel), (std::vector<std::string>{"Via", "Via", "v", "Max-Forwards", "Route",
                                                     "From", "To", "Call-ID", "Route", "CSeq"}));
  EXPECT_EQ(cancel.headers[4].value, "<sip:r1;lr>");
  EXPECT_EQ(cancel.headers[8].value, "<sip:r2;lr>");
  EXPECT_EQ(cancel.headers.back().value, "7 CANCEL");
}

TEST(MakeCancel, RefusesOtherRequests) {
  for (const char* cseq : {"1 BYE", "1 invite", "x INVITE"}) {
    Message bye = invite();
    bye.headers[11].value = cseq;
    try {
      (void)make_cancel(bye);
      FAIL() << cseq;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "Expected INVITE.");
    }
    EXPECT_THROW((void)make_failure_ack(bye, Message{}), std::invalid_argument);
  }
}

TEST(MakeFailureAck, TakesToFromTheResponse) {
  Message response = make_response(invite(), 486, "Busy Here", "x");
  const Message ack = make_failure_ack(invite(), response);
  EXPECT_EQ(ack.method, "ACK");
  EXPECT_EQ(ack.request_uri, "sip:bob@example.com");
  EXPECT_EQ(header_value(ack, "CSeq"), "7 ACK");
  EXPECT_EQ(header_value(ack, "To"), "<sip:bob@example.com>;tag=x");
  EXPECT_EQ(header_value(ack, "From"), "<sip:alice@example.com>;tag=f1");
  EXPECT_EQ(header_value(ack, "Call-ID"), "c1");
  EXPECT_EQ(header_value(ack, "Via"), "SIP/2.0/UDP 192.0.2.1:5060;branch=z9hG4bK-a");
  EXPECT_EQ(header_value(ack, "Max-Forwards"), "70");

  response.headers.clear();
  EXPECT_EQ(header_value(make_failure_ack(invite(), response), "To"), "<sip:bob@example.com>");
}

}  // namespace
}  // namespace quillon::sip
