// The failing generator below uses OpenSSL's replaceable RAND method.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "sip/core/random_hex.h"

#include <openssl/rand.h>

#include <gtest/gtest.h>

namespace quillon::sip {
namespace {

int failing_bytes(unsigned char*, int) { return 0; }
int failing_status() { return 0; }

TEST(RandomHex, WritesLowerCaseHexDigits) {
  const std::string a = random_hex(16);
  ASSERT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, random_hex(16));
  EXPECT_EQ(random_hex(0), "");
  std::string out;
  std::string error;
  ASSERT_TRUE(random_hex_128(out, error));
  EXPECT_EQ(out.size(), 32u);
}

TEST(RandomHex, EmptyWhenTheGeneratorFails) {
  static const RAND_METHOD kFailing = {nullptr, failing_bytes, nullptr, nullptr, failing_bytes,
                                       failing_status};
  const RAND_METHOD* previous = RAND_get_rand_method();
  ASSERT_EQ(RAND_set_rand_method(&kFailing), 1);
  const std::string hex = random_hex(8);
  std::string out = "x";
  std::string error;
  const bool ok = random_hex_128(out, error);
  RAND_set_rand_method(previous);
  EXPECT_EQ(hex, "");
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, "Secure random generation failed.");
  EXPECT_EQ(random_hex(8).size(), 16u);
}

}  // namespace
}  // namespace quillon::sip
