#include "sip/transport/log_redaction.h"

#include <gtest/gtest.h>

namespace quillon::sip {
namespace {

TEST(RedactSdpSecrets, ReplacesKeysAndKeepsEverythingElse) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:S3CR3T|2^20 UNENCRYPTED_SRTCP\r\n",
       "a=crypto:1 AES_CM_128_HMAC_SHA1_80 <redacted>\r\n"},
      {"a=crypto:2 AEAD_AES_256_GCM inline:S3CR3T\n", "a=crypto:2 AEAD_AES_256_GCM <redacted>\n"},
      {"a=crypto:S3CR3T", "a=crypto:<redacted>"},
      {"A=ICE-PWD:S3CR3T\r\n", "A=ICE-PWD:<redacted>\r\n"},
      {"k=base64:S3CR3T\r\nk=prompt\r\n", "k=base64:<redacted>\r\nk=prompt\r\n"},
      {"v=0\r\na=ice-ufrag:u1\r\na=zrtp-hash:1.10 ab\r\n\r\n", "v=0\r\na=ice-ufrag:u1\r\na=zrtp-hash:1.10 ab\r\n\r\n"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(redact_sdp_secrets(c.in), c.out) << c.in;
}

TEST(RedactForLog, BodyOnlyWhenItCanBeSdp) {
  Message m;
  m.method = "MESSAGE";
  m.headers = {{"Content-Type", "text/plain"}, {"X-Push-Resume-Token", "r3sume"}};
  const std::string text = "k=base64:not a key\n";
  m.body.assign(text.begin(), text.end());
  Message r = redact_for_log(m);
  EXPECT_EQ(r.body, m.body);
  EXPECT_EQ(r.headers[1].value, "<redacted>");
  m.headers[0].value = "multipart/mixed;boundary=x";
  r = redact_for_log(m);
  EXPECT_EQ(std::string(r.body.begin(), r.body.end()), "k=base64:<redacted>\n");
}

}  // namespace
}  // namespace quillon::sip
