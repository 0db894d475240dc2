#include "sip/core/message.h"

#include <string>

#include <gtest/gtest.h>

#include "sip/core/message_parser.h"

namespace quillon::sip {
namespace {

std::vector<uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(MessageSerialize, WritesRequestWithOwnContentLengthLast) {
  Message m;
  m.method = "MESSAGE";
  m.request_uri = "sip:bob@example.com";
  m.headers = {{"Content-Length", "99"}, {"v", "SIP/2.0/UDP h;branch=z9hG4bK1"}, {"l", "7"},
               {"Subject", ""}};
  m.body = bytes("abc");
  std::string out;
  std::string error = "stale";
  ASSERT_TRUE(m.serialize(out, error));
  EXPECT_EQ(error, "");
  EXPECT_EQ(out,
            "MESSAGE sip:bob@example.com SIP/2.0\r\n"
            "v: SIP/2.0/UDP h;branch=z9hG4bK1\r\n"
            "Subject: \r\n"
            "Content-Length: 3\r\n"
            "\r\n"
            "abc");
}

TEST(MessageSerialize, WritesResponseAndReadsBack) {
  Message m;
  m.is_request = false;
  m.status = 200;
  m.headers = {{"CSeq", "1 INVITE"}};
  std::vector<uint8_t> out;
  std::string error;
  ASSERT_TRUE(m.serialize(out, error));
  EXPECT_EQ(std::string(out.begin(), out.end()), "SIP/2.0 200 \r\nCSeq: 1 INVITE\r\nContent-Length: 0\r\n\r\n");
  Message back;
  ASSERT_TRUE(parse_single_datagram(out, back, error));
  EXPECT_FALSE(back.is_request);
  EXPECT_EQ(back.status, 200);
  EXPECT_EQ(back.headers.back(), (Header{"Content-Length", "0"}));
}

TEST(MessageSerialize, RefusesInvalidMessagesAndEmptiesOutput) {
  struct Case {
    const char* name;
    Message message;
    const char* error;
  } kCases[] = {
      {"status 99", Message{false, "", "", 99, "Low", {}, {}}, "Invalid SIP response status line."},
      {"status 700", Message{false, "", "", 700, "", {}, {}}, "Invalid SIP response status line."},
      {"CR in reason", Message{false, "", "", 200, "O\rK", {}, {}}, "Invalid SIP response status line."},
      {"empty method", Message{true, "", "sip:a@b", 0, "", {}, {}}, "Invalid SIP request start line."},
      {"blank in URI", Message{true, "INVITE", "sip:a b", 0, "", {}, {}}, "Invalid SIP request start line."},
      {"empty URI", Message{true, "INVITE", "", 0, "", {}, {}}, "Invalid SIP request start line."},
      {"bad header name", Message{true, "INVITE", "sip:a@b", 0, "", {{"A B", "x"}}, {}}, "Invalid SIP header."},
      {"LF in value", Message{true, "INVITE", "sip:a@b", 0, "", {{"A", "x\ny"}}, {}}, "Invalid SIP header."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> out = bytes("old");
    std::string error;
    EXPECT_FALSE(c.message.serialize(out, error));
    EXPECT_EQ(error, c.error);
    EXPECT_TRUE(out.empty());
  }
}

TEST(MessageSerialize, DefaultMessageIsAnEmptyRequest) {
  const Message m;
  EXPECT_TRUE(m.is_request);
  EXPECT_EQ(m.status, 0);
  EXPECT_TRUE(m.headers.empty());
  EXPECT_TRUE(m.body.empty());
}

}  // namespace
}  // namespace quillon::sip
