#include "storage/account/account_texts.h"

#include <gtest/gtest.h>

namespace quillon::storage {
namespace {

TEST(AccountTexts, NormalizesIpVersion) {
  struct Case {
    const char* input;
    const char* expected;
  } kCases[] = {
      {" ipv6 \r\n", "IPV6Only"}, {"kIpv4Only", "IPV4Only"}, {"PreferIPv4", "PreferIPV4"},
      {"kPreferIPV6", "PreferIPV6"}, {"IPV4", "IPV4Only"}, {"dual", "PreferIPV4"},
      {"", ""}, {" \t", ""}, {"k", ""},
  };
  for (const Case& c : kCases) EXPECT_EQ(normalize_ip_version(c.input), c.expected) << c.input;
}

TEST(AccountTexts, ParsesPushRegistrationMode) {
  struct Case {
    const char* input;
    const char* expected;
  } kCases[] = {
      {"kPushSingleRegister", "PushSingleRegister"},
      {"PUSHCONTINUOUS", "MultipleRegistrations"},
      {"PushContinuousMultiple", "MultipleRegistrations"},
      {"multipleRegistrations", "MultipleRegistrations"},
      {"NoPushRegistration", "NoPushRegistration"},
      {"kpushsingleregister", "PushSynchronous"},
      {"", "PushSynchronous"},
      {"garbage", "PushSynchronous"},
  };
  for (const Case& c : kCases) EXPECT_EQ(parse_push_registration_mode(c.input), c.expected) << c.input;
}

TEST(AccountTexts, QuotesSqlIdentifier) {
  EXPECT_EQ(quote_sql_identifier("Name"), "\"Name\"");
  EXPECT_EQ(quote_sql_identifier("a\"b"), "\"a\"\"b\"");
  EXPECT_EQ(quote_sql_identifier(""), "\"\"");
}

}  // namespace
}  // namespace quillon::storage
