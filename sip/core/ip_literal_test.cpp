#include "sip/core/ip_literal.h"

#include <sys/socket.h>

#include <string>

#include <gtest/gtest.h>

namespace quillon::sip {
namespace {

TEST(IpLiterals, FamiliesAndCanonicalText) {
  struct Case {
    std::string text;
    int family;
    const char* canonical;
  } kCases[] = {
      {"192.0.2.1", 4, "192.0.2.1"},
      {"2001:0db8:0000::0001", 6, "2001:db8::1"},
      {"::ffff:192.0.2.1", 6, "::ffff:192.0.2.1"},
      {"::1", 6, "::1"},
      {"[::1]", 0, ""},
      {"192.0.2", 0, ""},
      {"0x7f.1.1.1", 0, ""},
      {"example.com", 0, ""},
      {"", 0, ""},
      {std::string("1.2.3.4\0", 8), 0, ""},
      {std::string(200, '1'), 0, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    EXPECT_EQ(ip_literal_family(c.text), c.family);
    EXPECT_EQ(canonical_ip_text(c.text), c.canonical);
  }
  EXPECT_TRUE(is_ip_literal("::1", AF_INET6));
  EXPECT_FALSE(is_ip_literal("::1", AF_INET));
  EXPECT_FALSE(is_ip_literal("1.2.3.4", AF_UNIX));
}

TEST(IpLiterals, HostRule) {
  struct Case {
    std::string host;
    bool valid;
  } kCases[] = {
      {"example.com", true},
      {"example.com.", true},
      {"a-b.c1", true},
      {"192.0.2.1", true},
      {"::1", true},
      {std::string(63, 'a'), true},
      {std::string(64, 'a'), false},
      {std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." +
           std::string(61, 'd'),
       true},
      {std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." +
           std::string(62, 'd'),
       false},
      {"", false},
      {".", false},
      {"example..com", false},
      {"example.com..", false},
      {"-a.com", false},
      {"a-.com", false},
      {"a_b.com", false},
      {"1.2.3.256", false},
      {"12345", false},
      {"1:2", false},
      {"[::1]", false},
  };
  for (const Case& c : kCases) EXPECT_EQ(is_valid_host(c.host), c.valid) << c.host;
}

}  // namespace
}  // namespace quillon::sip
