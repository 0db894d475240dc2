#include "sip/transport/log_text.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace quillon::sip {
namespace {

TEST(QuoteForLog, EscapesAndCuts) {
  struct Case {
    std::string in;
    std::string out;
  } kCases[] = {
      {"", "\"\""},
      {"a\tb", "\"a\\x09b\""},
      {"line\n", "\"line\\x0a\""},
      {"q\"b\\", "\"q\\\"b\\\\\""},
      {"\x7f\xc3\xa9", "\"\\x7f\xc3\xa9\""},
  };
  for (const Case& c : kCases) EXPECT_EQ(quote_for_log(c.in), c.out) << c.in;
  std::string long_text(400, 'x');
  EXPECT_EQ(quote_for_log(long_text), "\"" + std::string(384, 'x') + "...\"");
  EXPECT_EQ(quote_for_log(std::string(384, 'y')), "\"" + std::string(384, 'y') + "\"");
}

TEST(QuoteUriHostForLog, KeepsOnlyHostPart) {
  struct Case {
    std::string in;
    std::string out;
  } kCases[] = {
      {"pbx.example.com", "\"pbx.example.com\""},
      {"sip:alice@pbx.example.com:5061;transport=tls", "\"pbx.example.com:5061\""},
      {"<sip:a@b@host>", "\"\""},
      {";x", "\"\""},
      {"a@host?h=1", "\"host\""},
  };
  for (const Case& c : kCases) EXPECT_EQ(quote_uri_host_for_log(c.in), c.out) << c.in;
}

TEST(ErrorTexts, NameCodeAndTarget) {
  std::string s = system_error_text(ECONNREFUSED);
  EXPECT_EQ(s.rfind("code=" + std::to_string(ECONNREFUSED) + " message=\"", 0), 0u) << s;
  std::string u = udp_error_text("send", "192.0.2.7:5060", ECONNREFUSED);
  EXPECT_EQ(u.rfind("SIP UDP send failed for 192.0.2.7:5060: ", 0), 0u) << u;
  EXPECT_NE(u.find("(socket error " + std::to_string(ECONNREFUSED) + ")."), std::string::npos) << u;
  EXPECT_EQ(udp_error_text("receive", "", ECONNREFUSED).find(" for "), std::string::npos);
}

}  // namespace
}  // namespace quillon::sip
