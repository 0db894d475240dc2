#include "engines/media/zrtp/zrtp_crypto.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <cstring>
#include <stdexcept>

#include "engines/media/zrtp/zrtp_key_derivation.h"

namespace quillon::media {
namespace {

std::string error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

TEST(ZrtpCryptoTest, EveryKeyAgreementAgreesOnOneSecret) {
  struct Case {
    const char* code;
    int public_size;
    int secret_size;
  } cases[] = {{"DH2k", 256, 256}, {"DH3k", 384, 384}, {"EC25", 64, 32}, {"EC38", 96, 48}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    ZrtpKeyAgreement a(c.code), b(c.code);
    a.generate_key_pair();
    b.generate_key_pair();
    EXPECT_EQ(a.type_code(), c.code);
    std::vector<uint8_t> pa(c.public_size), pb(c.public_size);
    ASSERT_EQ(a.public_value(pa.data()), c.public_size);
    ASSERT_EQ(b.public_value(pb.data()), c.public_size);
    EXPECT_TRUE(a.check_peer_value(pb.data(), pb.size()));
    std::vector<uint8_t> sa(a.secret_size()), sb(b.secret_size());
    ASSERT_EQ(a.compute_secret(pb.data(), pb.size(), sa.data()), c.secret_size);
    ASSERT_EQ(b.compute_secret(pa.data(), pa.size(), sb.data()), c.secret_size);
    EXPECT_EQ(sa, sb);
  }
  EXPECT_EQ(error_of([] { ZrtpKeyAgreement bad("E255"); }), "Unsupported ZRTP key agreement");
  ZrtpKeyAgreement no_pair("EC25");
  uint8_t buffer[64];
  EXPECT_EQ(no_pair.public_value(buffer), -1);
}

// The RFC 3526 3072-bit prime, taken from OpenSSL's own copy.
std::vector<uint8_t> modp3072_minus(unsigned long delta) {
  BIGNUM* p = BN_get_rfc3526_prime_3072(nullptr);
  BN_sub_word(p, delta);
  std::vector<uint8_t> out(384);
  BN_bn2binpad(p, out.data(), 384);
  BN_free(p);
  return out;
}

TEST(ZrtpCryptoTest, RefusesWeakOrForeignPublicValues) {
  ZrtpKeyAgreement dh("DH3k");
  dh.generate_key_pair();
  std::vector<uint8_t> zero(384, 0), one(384, 0), two(384, 0);
  one[383] = 1;
  two[383] = 2;
  struct DhCase {
    const char* name;
    std::vector<uint8_t> value;
    bool accepted;
  } dh_cases[] = {
      {"0", zero, false},
      {"1", one, false},
      {"p - 1", modp3072_minus(1), false},
      {"p", modp3072_minus(0), false},
      {"2, the generator", two, true},
      {"p - 2, outside the prime-order subgroup", modp3072_minus(2), false},
  };
  for (const auto& c : dh_cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dh.check_peer_value(c.value.data(), c.value.size()), c.accepted);
  }
  std::vector<uint8_t> secret(384);
  EXPECT_EQ(error_of([&] { dh.compute_secret(one.data(), one.size(), secret.data()); }), "Invalid ZRTP public key");

  ZrtpKeyAgreement ec("EC25");
  ec.generate_key_pair();
  std::vector<uint8_t> good(64);
  ASSERT_EQ(ec.public_value(good.data()), 64);
  std::vector<uint8_t> off_curve = good;
  off_curve[63] ^= 0x01;
  struct EcCase {
    const char* name;
    std::vector<uint8_t> value;
    bool accepted;
  } ec_cases[] = {
      {"64 zero bytes", std::vector<uint8_t>(64, 0), false},
      {"y changed: off the curve", off_curve, false},
      {"too short", std::vector<uint8_t>(good.begin(), good.begin() + 63), false},
      {"a real point", good, true},
  };
  for (const auto& c : ec_cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ec.check_peer_value(c.value.data(), c.value.size()), c.accepted);
  }
  std::vector<uint8_t> zeros(64, 0), ec_secret(32);
  EXPECT_EQ(error_of([&] { ec.compute_secret(zeros.data(), zeros.size(), ec_secret.data()); }),
            "Invalid ZRTP public key");
}

TEST(ZrtpCryptoTest, HmacListFormEqualsOneShot) {
  const std::string key = "key of the mac";
  const std::string text = "The quick brown fox jumps over the lazy dog";
  const auto* k = reinterpret_cast<const uint8_t*>(key.data());
  const auto* t = reinterpret_cast<const uint8_t*>(text.data());
  uint8_t one[64], list[64];
  uint32_t one_length = 0, list_length = 0;
  hmac_sha256(k, key.size(), t, text.size(), one, &one_length);
  hmac_sha256(k, key.size(), {t, t + 10}, {10, text.size() - 10}, list, &list_length);
  ASSERT_EQ(one_length, 32u);
  ASSERT_EQ(list_length, 32u);
  EXPECT_EQ(std::memcmp(one, list, 32), 0);
  hmac_sha384(k, key.size(), {t}, {text.size()}, list, &list_length);
  EXPECT_EQ(list_length, 48u);
  EXPECT_THROW(hmac_sha256(k, key.size(), {t, t}, {1}, list, &list_length), std::out_of_range);
  // RFC 4231 test case 2.
  const std::string jefe = "Jefe", what = "what do ya want for nothing?";
  hmac_sha256(reinterpret_cast<const uint8_t*>(jefe.data()), 4, reinterpret_cast<const uint8_t*>(what.data()),
              what.size(), one, &one_length);
  EXPECT_EQ(one[0], 0x5b);
  EXPECT_EQ(one[31], 0x43);
  EXPECT_EQ(error_of([] { uint8_t b[1]; zrtp_random_fill(b, -1); }), "ZRTP random generation failed");
}

TEST(ZrtpCryptoTest, SecretBytesAreWipedWhenCleared) {
  SecretBytes secret(32);
  std::memset(secret.data(), 0xAB, 32);
  SecretBytes moved(std::move(secret));
  EXPECT_TRUE(secret.empty());
  EXPECT_EQ(moved.size(), 32u);
  moved.clear();
  EXPECT_TRUE(moved.empty());
}

TEST(ZrtpKeyDerivationTest, SasRendersTheLeftmost20Bits) {
  struct Case {
    uint8_t bytes[4];
    const char* sas;
  } cases[] = {
      {{0x00, 0x00, 0x00, 0x00}, "yyyy"},
      {{0xFF, 0xFF, 0xF0, 0x00}, "9999"},
      {{0x08, 0x42, 0x10, 0x00}, "bbbb"},  // 00001 00001 00001 00001
  };
  for (const auto& c : cases) {
    SecretBytes hash(32);
    std::memcpy(hash.data(), c.bytes, 4);
    EXPECT_EQ(zrtp_sas_b32(hash), c.sas);
  }
}

}  // namespace
}  // namespace quillon::media
