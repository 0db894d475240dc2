#include "engines/media/stun/stun_message.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <string>

namespace quillon::media {
namespace {

// RFC 5769 section 2.1: sample request (padding bytes are 0x20).
constexpr uint8_t kSampleRequest[] = {
    0x00, 0x01, 0x00, 0x58, 0x21, 0x12, 0xa4, 0x42, 0xb7, 0xe7, 0xa7, 0x01, 0xbc, 0x34, 0xd6,
    0x86, 0xfa, 0x87, 0xdf, 0xae, 0x80, 0x22, 0x00, 0x10, 0x53, 0x54, 0x55, 0x4e, 0x20, 0x74,
    0x65, 0x73, 0x74, 0x20, 0x63, 0x6c, 0x69, 0x65, 0x6e, 0x74, 0x00, 0x24, 0x00, 0x04, 0x6e,
    0x00, 0x01, 0xff, 0x80, 0x29, 0x00, 0x08, 0x93, 0x2f, 0xf9, 0xb1, 0x51, 0x26, 0x3b, 0x36,
    0x00, 0x06, 0x00, 0x09, 0x65, 0x76, 0x74, 0x6a, 0x3a, 0x68, 0x36, 0x76, 0x59, 0x20, 0x20,
    0x20, 0x00, 0x08, 0x00, 0x14, 0x9a, 0xea, 0xa7, 0x0c, 0xbf, 0xd8, 0xcb, 0x56, 0x78, 0x1e,
    0xf2, 0xb5, 0xb2, 0xd3, 0xf2, 0x49, 0xc1, 0xb5, 0x71, 0xa2, 0x80, 0x28, 0x00, 0x04, 0xe5,
    0x7a, 0x3b, 0xcf};

// Section 2.2: sample IPv4 response.
constexpr uint8_t kSampleIpv4Response[] = {
    0x01, 0x01, 0x00, 0x3c, 0x21, 0x12, 0xa4, 0x42, 0xb7, 0xe7, 0xa7, 0x01, 0xbc, 0x34, 0xd6,
    0x86, 0xfa, 0x87, 0xdf, 0xae, 0x80, 0x22, 0x00, 0x0b, 0x74, 0x65, 0x73, 0x74, 0x20, 0x76,
    0x65, 0x63, 0x74, 0x6f, 0x72, 0x20, 0x00, 0x20, 0x00, 0x08, 0x00, 0x01, 0xa1, 0x47, 0xe1,
    0x12, 0xa6, 0x43, 0x00, 0x08, 0x00, 0x14, 0x2b, 0x91, 0xf5, 0x99, 0xfd, 0x9e, 0x90, 0xc3,
    0x8c, 0x74, 0x89, 0xf9, 0x2a, 0xf9, 0xba, 0x53, 0xf0, 0x6b, 0xe7, 0xd7, 0x80, 0x28, 0x00,
    0x04, 0xc0, 0x7d, 0x4c, 0x96};

// Section 2.3: sample IPv6 response.
constexpr uint8_t kSampleIpv6Response[] = {
    0x01, 0x01, 0x00, 0x48, 0x21, 0x12, 0xa4, 0x42, 0xb7, 0xe7, 0xa7, 0x01, 0xbc, 0x34, 0xd6,
    0x86, 0xfa, 0x87, 0xdf, 0xae, 0x80, 0x22, 0x00, 0x0b, 0x74, 0x65, 0x73, 0x74, 0x20, 0x76,
    0x65, 0x63, 0x74, 0x6f, 0x72, 0x20, 0x00, 0x20, 0x00, 0x14, 0x00, 0x02, 0xa1, 0x47, 0x01,
    0x13, 0xa9, 0xfa, 0xa5, 0xd3, 0xf1, 0x79, 0xbc, 0x25, 0xf4, 0xb5, 0xbe, 0xd2, 0xb9, 0xd9,
    0x00, 0x08, 0x00, 0x14, 0xa3, 0x82, 0x95, 0x4e, 0x4b, 0xe6, 0x7b, 0xf1, 0x17, 0x84, 0xc9,
    0x7c, 0x82, 0x92, 0xc2, 0x75, 0xbf, 0xe3, 0xed, 0x41, 0x80, 0x28, 0x00, 0x04, 0xc8, 0xfb,
    0x0b, 0x4c};

// Section 2.4: request with long-term credentials (no FINGERPRINT).
constexpr uint8_t kSampleLongTermRequest[] = {
    0x00, 0x01, 0x00, 0x60, 0x21, 0x12, 0xa4, 0x42, 0x78, 0xad, 0x34, 0x33, 0xc6, 0xad, 0x72,
    0xc0, 0x29, 0xda, 0x41, 0x2e, 0x00, 0x06, 0x00, 0x12, 0xe3, 0x83, 0x9e, 0xe3, 0x83, 0x88,
    0xe3, 0x83, 0xaa, 0xe3, 0x83, 0x83, 0xe3, 0x82, 0xaf, 0xe3, 0x82, 0xb9, 0x00, 0x00, 0x00,
    0x15, 0x00, 0x1c, 0x66, 0x2f, 0x2f, 0x34, 0x39, 0x39, 0x6b, 0x39, 0x35, 0x34, 0x64, 0x36,
    0x4f, 0x4c, 0x33, 0x34, 0x6f, 0x4c, 0x39, 0x46, 0x53, 0x54, 0x76, 0x79, 0x36, 0x34, 0x73,
    0x41, 0x00, 0x14, 0x00, 0x0b, 0x65, 0x78, 0x61, 0x6d, 0x70, 0x6c, 0x65, 0x2e, 0x6f, 0x72,
    0x67, 0x00, 0x00, 0x08, 0x00, 0x14, 0xf6, 0x70, 0x24, 0x65, 0x6d, 0xd6, 0x4a, 0x3e, 0x02,
    0xb8, 0xe0, 0x71, 0x2e, 0x85, 0xc9, 0xa2, 0x8c, 0xa8, 0x96, 0x66};

constexpr char kSamplePassword[] = "VOkJxbRl1RmTxUk/WvJxBt";
constexpr char kLongTermUser[] = "\xe3\x83\x9e\xe3\x83\x88\xe3\x83\xaa\xe3\x83\x83\xe3\x82\xaf\xe3\x82\xb9";

StunBytes bytes_of(const std::string& s) { return StunBytes(s.begin(), s.end()); }
StunBytes bytes_of(const uint8_t* p, size_t n) { return StunBytes(p, p + n); }

StunTransactionId id_at(const uint8_t* message) {
  StunTransactionId id;
  std::memcpy(id.data(), message + 8, 12);
  return id;
}

// The long-term key of RFC 5389: MD5(username ":" realm ":" password).
StunBytes long_term_key() {
  const std::string text = std::string(kLongTermUser) + ":example.org:TheMatrIX";
  StunBytes key(16);
  unsigned int n = 0;
  EVP_Digest(text.data(), text.size(), key.data(), &n, EVP_md5(), nullptr);
  return key;
}

// A header with `type` and the sample transaction id.
StunBytes header(uint16_t type) {
  StunBytes m(20, 0);
  m[0] = static_cast<uint8_t>(type >> 8);
  m[1] = static_cast<uint8_t>(type);
  m[4] = 0x21, m[5] = 0x12, m[6] = 0xa4, m[7] = 0x42;
  std::memcpy(m.data() + 8, kSampleRequest + 8, 12);
  return m;
}

void pad_with_spaces(StunBytes& m, size_t value_length) {
  for (size_t i = m.size() - ((4 - value_length % 4) % 4); i < m.size(); ++i) m[i] = 0x20;
}

TEST(StunRfc5769, SampleRequestParsesVerifiesAndIsRebuilt) {
  StunMessage m;
  ASSERT_EQ(parse_stun_message(kSampleRequest, sizeof kSampleRequest, &m), 0);
  EXPECT_EQ(m.type, kStunBindingRequest);
  EXPECT_EQ(m.username, "evtj:h6vY");
  EXPECT_EQ(m.priority, 0x6e0001ffu);
  EXPECT_TRUE(m.has_ice_controlled);
  EXPECT_EQ(m.tie_breaker, 0x932ff9b151263b36ull);
  EXPECT_TRUE(m.has_message_integrity && m.has_fingerprint);
  const StunBytes key = bytes_of(kSamplePassword);
  EXPECT_EQ(verify_stun_integrity(kSampleRequest, sizeof kSampleRequest, key.data(), key.size()), 0);
  EXPECT_EQ(verify_stun_fingerprint(kSampleRequest, sizeof kSampleRequest), 0);

  // Rebuilt with the building blocks in the sample's order and padding.
  StunBytes b = header(kStunBindingRequest);
  const std::string software = "STUN test client";
  ASSERT_TRUE(append_stun_attribute(b, kStunAttrSoftware,
                                    reinterpret_cast<const uint8_t*>(software.data()), 16));
  const uint8_t priority[] = {0x6e, 0x00, 0x01, 0xff};
  ASSERT_TRUE(append_stun_attribute(b, kStunAttrPriority, priority, 4));
  ASSERT_TRUE(append_stun_attribute(b, kStunAttrIceControlled, kSampleRequest + 52, 8));
  ASSERT_TRUE(append_stun_attribute(b, kStunAttrUsername,
                                    reinterpret_cast<const uint8_t*>("evtj:h6vY"), 9));
  pad_with_spaces(b, 9);
  ASSERT_TRUE(append_message_integrity(b, key));
  ASSERT_TRUE(append_fingerprint(b, true));
  EXPECT_EQ(b, bytes_of(kSampleRequest, sizeof kSampleRequest));
}

TEST(StunRfc5769, SampleResponsesParseVerifyAndAreRebuilt) {
  struct Case {
    const uint8_t* bytes;
    size_t size;
    IceAddress mapped;
  } cases[] = {
      {kSampleIpv4Response, sizeof kSampleIpv4Response, {1, 32853, {192, 0, 2, 1}}},
      {kSampleIpv6Response,
       sizeof kSampleIpv6Response,
       {2, 32853, {0x20, 0x01, 0x0d, 0xb8, 0x12, 0x34, 0x56, 0x78, 0x00, 0x11, 0x22, 0x33, 0x44,
                   0x55, 0x66, 0x77}}},
  };
  const StunBytes key = bytes_of(kSamplePassword);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mapped.family);
    StunMessage m;
    ASSERT_EQ(parse_stun_message(c.bytes, c.size, &m), 0);
    EXPECT_EQ(m.type, kStunBindingSuccess);
    ASSERT_TRUE(m.has_mapped_address);
    EXPECT_TRUE(same_ice_address(m.mapped_address, c.mapped));
    EXPECT_EQ(verify_stun_integrity(c.bytes, c.size, key.data(), key.size()), 0);
    EXPECT_EQ(verify_stun_fingerprint(c.bytes, c.size), 0);

    // Our builder writes the same SOFTWARE and XOR-MAPPED-ADDRESS; only the
    // sample's space padding has to be put in before the integrity.
    StunBindingSuccess s;
    s.transaction_id = id_at(c.bytes);
    s.software = "test vector";
    s.mapped_address = c.mapped;
    StunBytes b = build_stun_binding_success(s);
    ASSERT_EQ(b.size(), c.size - 32);
    b[35] = 0x20;
    ASSERT_TRUE(append_message_integrity(b, key));
    ASSERT_TRUE(append_fingerprint(b, true));
    EXPECT_EQ(b, bytes_of(c.bytes, c.size));

    // The plain builder with a key and the fingerprint flag verifies too.
    s.integrity_key = key;
    s.fingerprint = true;
    const StunBytes built = build_stun_binding_success(s);
    EXPECT_EQ(verify_stun_integrity(built.data(), built.size(), key.data(), key.size()), 0);
    EXPECT_EQ(verify_stun_fingerprint(built.data(), built.size()), 0);
  }
}

TEST(StunRfc5769, LongTermRequestVerifiesAndIsRebuilt) {
  const StunBytes key = long_term_key();
  const size_t n = sizeof kSampleLongTermRequest;
  StunMessage m;
  ASSERT_EQ(parse_stun_message(kSampleLongTermRequest, n, &m), 0);
  EXPECT_EQ(m.username, kLongTermUser);
  EXPECT_TRUE(m.has_message_integrity);
  EXPECT_FALSE(m.has_fingerprint);
  EXPECT_EQ(verify_stun_integrity(kSampleLongTermRequest, n, key.data(), key.size()), 0);
  EXPECT_EQ(verify_stun_fingerprint(kSampleLongTermRequest, n), kStunBadFingerprint);

  StunBytes b(kSampleLongTermRequest, kSampleLongTermRequest + 20);
  b[2] = b[3] = 0;
  const std::string nonce = "f//499k954d6OL34oL9FSTvy64sA";
  const std::string realm = "example.org";
  ASSERT_TRUE(append_stun_attribute(b, kStunAttrUsername,
                                    reinterpret_cast<const uint8_t*>(kLongTermUser), 18));
  ASSERT_TRUE(append_stun_attribute(b, 0x0015, reinterpret_cast<const uint8_t*>(nonce.data()),
                                    nonce.size()));
  ASSERT_TRUE(append_stun_attribute(b, 0x0014, reinterpret_cast<const uint8_t*>(realm.data()),
                                    realm.size()));
  ASSERT_TRUE(append_message_integrity(b, key));
  EXPECT_EQ(b, bytes_of(kSampleLongTermRequest, n));
}

TEST(StunRfc5769, TamperedVectorsFailTheirChecks) {
  const StunBytes key = bytes_of(kSamplePassword);
  StunBytes m = bytes_of(kSampleIpv4Response, sizeof kSampleIpv4Response);
  m[45] ^= 1;  // inside XOR-MAPPED-ADDRESS
  EXPECT_EQ(verify_stun_integrity(m.data(), m.size(), key.data(), key.size()), kStunBadIntegrity);
  EXPECT_EQ(verify_stun_fingerprint(m.data(), m.size()), kStunBadFingerprint);
  const StunBytes wrong = bytes_of(std::string("VOkJxbRl1RmTxUk/WvJxBu"));
  EXPECT_EQ(verify_stun_integrity(kSampleIpv4Response, sizeof kSampleIpv4Response, wrong.data(),
                                  wrong.size()),
            kStunBadIntegrity);
  EXPECT_EQ(verify_stun_integrity(kSampleIpv4Response, sizeof kSampleIpv4Response, nullptr, 0),
            kStunMissingInput);
  EXPECT_EQ(stun_crc32(reinterpret_cast<const uint8_t*>("123456789"), 9), 0xCBF43926u);
}

// A message with the given raw attributes (type, value), padded with zeros.
StunBytes raw(std::initializer_list<std::pair<uint16_t, StunBytes>> attributes,
              uint16_t type = kStunBindingSuccess) {
  StunBytes m = header(type);
  for (const auto& [t, v] : attributes) {
    m.push_back(static_cast<uint8_t>(t >> 8));
    m.push_back(static_cast<uint8_t>(t));
    m.push_back(static_cast<uint8_t>(v.size() >> 8));
    m.push_back(static_cast<uint8_t>(v.size()));
    m.insert(m.end(), v.begin(), v.end());
    while (m.size() % 4) m.push_back(0);
  }
  m[2] = static_cast<uint8_t>((m.size() - 20) >> 8);
  m[3] = static_cast<uint8_t>(m.size() - 20);
  return m;
}

TEST(StunParse, FollowsTheAttributeRules) {
  const StunBytes mi(20, 0xAA), fp(4, 0), four(4, 1), eight(8, 1);
  const StunBytes xma4 = {0, 1, 0, 1, 1, 2, 3, 4};
  struct Case {
    const char* name;
    StunBytes message;
    int expected;
  } cases[] = {
      {"header only", raw({}), 0},
      {"unknown comprehension-required type skipped", raw({{0x0003, four}, {0x7FFF, {}}}), 0},
      {"software after integrity", raw({{kStunAttrMessageIntegrity, mi}, {kStunAttrSoftware, four}}),
       kStunMalformed},
      {"anything after fingerprint", raw({{kStunAttrFingerprint, fp}, {0x0003, four}}),
       kStunMalformed},
      {"fingerprint after integrity", raw({{kStunAttrMessageIntegrity, mi}, {kStunAttrFingerprint, fp}}),
       0},
      {"second username", raw({{kStunAttrUsername, four}, {kStunAttrUsername, four}}), kStunMalformed},
      {"second priority", raw({{kStunAttrPriority, four}, {kStunAttrPriority, four}}), kStunMalformed},
      {"second use-candidate", raw({{kStunAttrUseCandidate, {}}, {kStunAttrUseCandidate, {}}}),
       kStunMalformed},
      {"second mapped address", raw({{kStunAttrXorMappedAddress, xma4}, {kStunAttrXorMappedAddress, xma4}}),
       kStunMalformed},
      {"second integrity", raw({{kStunAttrMessageIntegrity, mi}, {kStunAttrMessageIntegrity, mi}}),
       kStunMalformed},
      {"second fingerprint", raw({{kStunAttrFingerprint, fp}, {kStunAttrFingerprint, fp}}), kStunMalformed},
      {"second error code", raw({{kStunAttrErrorCode, {0, 0, 4, 87}}, {kStunAttrErrorCode, {0, 0, 4, 87}}}),
       kStunMalformed},
      {"controlling and controlled", raw({{kStunAttrIceControlling, eight}, {kStunAttrIceControlled, eight}}),
       kStunMalformed},
      {"repeated controlled", raw({{kStunAttrIceControlled, eight}, {kStunAttrIceControlled, eight}}),
       kStunMalformed},
      {"error class 8", raw({{kStunAttrErrorCode, {0, 0, 8, 0}}}), kStunMalformed},
      {"error class 3 number 150 is 450", raw({{kStunAttrErrorCode, {0, 0, 3, 150}}}), 0},
      {"error code 299", raw({{kStunAttrErrorCode, {0, 0, 2, 99}}}), kStunMalformed},
      {"error with leading byte", raw({{kStunAttrErrorCode, {1, 0, 4, 0}}}), kStunMalformed},
      {"mapped family 1 with 20 bytes", raw({{kStunAttrXorMappedAddress, StunBytes{0, 1, 0, 1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}}}),
       kStunBadAddress},
      {"mapped family 3", raw({{kStunAttrXorMappedAddress, {0, 3, 0, 1, 1, 2, 3, 4}}}), kStunBadAddress},
      {"priority of 3 bytes", raw({{kStunAttrPriority, {1, 2, 3}}}), kStunMalformed},
      {"integrity of 19 bytes", raw({{kStunAttrMessageIntegrity, StunBytes(19, 0)}}), kStunMalformed},
  };
  for (const Case& c : cases) {
    StunMessage m;
    EXPECT_EQ(parse_stun_message(c.message.data(), c.message.size(), &m), c.expected) << c.name;
  }
  StunMessage m;
  const StunBytes e = raw({{kStunAttrErrorCode, {0, 0, 4, 87, 'R'}}}, kStunBindingErrorResponse);
  ASSERT_EQ(parse_stun_message(e.data(), e.size(), &m), 0);
  EXPECT_EQ(m.error_code, 487);
  EXPECT_EQ(m.reason, "R");
}

TEST(StunParse, RefusesBrokenHeadersAndLengths) {
  StunBytes ok = raw({});
  StunMessage m;
  EXPECT_EQ(parse_stun_message(nullptr, 20, &m), kStunMissingInput);
  EXPECT_EQ(parse_stun_message(ok.data(), ok.size(), nullptr), kStunMissingInput);
  StunBytes longer = ok;
  longer.push_back(0);
  EXPECT_EQ(parse_stun_message(longer.data(), longer.size(), &m), kStunMalformed);
  StunBytes length2 = ok;
  length2[3] = 2;
  length2.resize(22);
  EXPECT_EQ(parse_stun_message(length2.data(), length2.size(), &m), kStunMalformed);
  StunBytes cookie = ok;
  cookie[4] = 0;
  EXPECT_EQ(parse_stun_message(cookie.data(), cookie.size(), &m), kStunMalformed);
  StunBytes top_bits = ok;
  top_bits[0] = 0x40;
  EXPECT_EQ(parse_stun_message(top_bits.data(), top_bits.size(), &m), kStunMalformed);
  // An attribute whose value runs past the end.
  StunBytes overrun = raw({{kStunAttrUsername, StunBytes(4, 'a')}});
  overrun[23] = 8;
  EXPECT_EQ(parse_stun_message(overrun.data(), overrun.size(), &m), kStunMalformed);
}

TEST(StunBuild, RefusesWhatBreaksTheLimits) {
  StunBindingRequest r;
  r.with_ice_attributes = true;
  r.username = std::string(65536, 'a');
  r.integrity_key = bytes_of(std::string(kSamplePassword));
  EXPECT_TRUE(build_stun_binding_request(r).empty());
  r.username = "a:b";
  r.integrity_key.clear();
  EXPECT_TRUE(build_stun_binding_request(r).empty());

  StunBindingError e;
  e.error_code = 700;
  EXPECT_TRUE(build_stun_binding_error(e).empty());
  e.error_code = 487;
  e.reason = "Role Conflict";
  const StunBytes built = build_stun_binding_error(e);
  StunMessage m;
  ASSERT_EQ(parse_stun_message(built.data(), built.size(), &m), 0);
  EXPECT_EQ(m.error_code, 487);
  EXPECT_EQ(m.reason, "Role Conflict");

  StunBindingSuccess s;
  s.mapped_address.family = 3;
  EXPECT_TRUE(build_stun_binding_success(s).empty());

  // A server request: SOFTWARE and FINGERPRINT only.
  StunBindingRequest plain;
  plain.software = kStunSoftwareServer;
  plain.fingerprint = true;
  const StunBytes req = build_stun_binding_request(plain);
  ASSERT_EQ(parse_stun_message(req.data(), req.size(), &m), 0);
  EXPECT_TRUE(m.has_fingerprint);
  EXPECT_FALSE(m.has_message_integrity || m.has_username);
  EXPECT_EQ(verify_stun_fingerprint(req.data(), req.size()), 0);
}

}  // namespace
}  // namespace quillon::media
