/*
 * Checks OwnedSrtpContext from two sides. Most tests join two contexts, protect in one and open in
 * the other, then look at sizes, result codes and whether a refused packet is left unchanged.
 * Since such round trips would also pass if both ends shared an error, the last tests build the
 * expected bytes independently with OpenSSL and compare them with RFC 3711 values. The helper for
 * that, aes_ctr with srtp_iv, is itself checked against a known keystream first.
 */
#include "engines/media/srtp/owned_srtp_context.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <string>
#include <vector>

namespace quillon::media {
namespace {

// Reads two digits at a time, so "2B7E" gives 0x2B, 0x7E; an odd last digit is dropped.
std::vector<uint8_t> hex(const std::string& text) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  return out;
}

// Repeatable test keys of the length the suite needs: seed 1 gives 1, 8, 15 and so on, wrapping at
// 256. Different seeds differ in each byte.
std::vector<uint8_t> key_of(int suite, uint8_t seed) {
  std::vector<uint8_t> key(srtp_key_salt_length(suite));
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(seed + i * 7);
  return key;
}

// A 12-byte RTP header (version 2, payload type 111, timestamp 1, SSRC 0x12345678) and a counting
// payload. Sequence 1000 is 0x03E8, stored as 0x03, 0xE8.
std::vector<uint8_t> rtp_packet(uint16_t seq, size_t payload = 160) {
  std::vector<uint8_t> p = {0x80, 111, static_cast<uint8_t>(seq >> 8), static_cast<uint8_t>(seq), 0, 0, 0, 1,
                            0x12, 0x34, 0x56, 0x78};
  for (size_t i = 0; i < payload; ++i) p.push_back(static_cast<uint8_t>(i));
  return p;
}

// The smallest receiver report: no report blocks, and a length field of 1, meaning two 32-bit
// words less one, for 8 bytes.
std::vector<uint8_t> rtcp_packet() {
  return {0x80, 201, 0, 1, 0x12, 0x34, 0x56, 0x78};
}

// Two contexts wired back to back: a sends with key A, b receives with key A.
struct Pair {
  std::unique_ptr<OwnedSrtpContext> a = OwnedSrtpContext::create();
  std::unique_ptr<OwnedSrtpContext> b = OwnedSrtpContext::create();
  // b gets the same two keys with local and remote exchanged. Calling it again with the same seeds
  // repeats the same keys, which the replay window test relies on.
  int install(int suite, uint8_t seed_a = 1, uint8_t seed_b = 2) {
    std::vector<uint8_t> ka = key_of(suite, seed_a), kb = key_of(suite, seed_b);
    int r = a->install_keys(suite, ka.data(), ka.size(), kb.data(), kb.size());
    if (r != 0) return r;
    return b->install_keys(suite, kb.data(), kb.size(), ka.data(), ka.size());
  }
};

// Our AES-GCM passed the library's own known-answer checks and replaced its
// per-packet key setup (the round trips below then run on it).
TEST(OwnedSrtpContext, AeadSuitesKeepTheirKeySchedule) { EXPECT_TRUE(srtp_gcm_keeps_its_key_schedule()); }

// Suites 1 and 3 show the split between RTP and RTCP: a 4-byte RTP tag, yet an RTCP trailer of 4 +
// 10 = 14.
TEST(OwnedSrtpContext, EverySuiteRoundTripsWithItsTagLength) {
  struct Case {
    int suite;
    const char* name;
    size_t key_salt;
    size_t rtp_tag;
    size_t rtcp_trailer;  // SRTCP index (4) + tag
  } kCases[] = {
      {0, "AES_CM_128_HMAC_SHA1_80", 30, 10, 14}, {1, "AES_CM_128_HMAC_SHA1_32", 30, 4, 14},
      {2, "AES_256_CM_HMAC_SHA1_80", 46, 10, 14}, {3, "AES_256_CM_HMAC_SHA1_32", 46, 4, 14},
      {4, "AEAD_AES_128_GCM_8", 28, 8, 12},       {5, "AEAD_AES_128_GCM", 28, 16, 20},
      {6, "AEAD_AES_256_GCM_8", 44, 8, 12},       {7, "AEAD_AES_256_GCM", 44, 16, 20},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(srtp_key_salt_length(c.suite), c.key_salt) << c.name;
    EXPECT_EQ(srtp_suite_name(c.suite), c.name);
    EXPECT_EQ(srtp_suite_from_name(c.name), c.suite);
    Pair pair;
    ASSERT_EQ(pair.install(c.suite), 0) << c.name;
    EXPECT_TRUE(pair.a->is_active());
    std::vector<uint8_t> plain = rtp_packet(1000);
    std::vector<uint8_t> wire = plain;
    ASSERT_EQ(pair.a->protect_rtp(wire), 0) << c.name;
    EXPECT_EQ(wire.size(), plain.size() + c.rtp_tag) << c.name;
    // Bytes 12 to 39 are the first 28 of the payload, which must be encrypted; the 12 header bytes
    // before them travel in clear.
    EXPECT_NE(std::vector<uint8_t>(wire.begin() + 12, wire.begin() + 40),
              std::vector<uint8_t>(plain.begin() + 12, plain.begin() + 40));
    ASSERT_EQ(pair.b->unprotect_rtp(wire), 0) << c.name;
    EXPECT_EQ(wire, plain) << c.name;

    std::vector<uint8_t> rtcp = rtcp_packet();
    std::vector<uint8_t> rtcp_wire = rtcp;
    ASSERT_EQ(pair.a->protect_rtcp(rtcp_wire), 0) << c.name;
    EXPECT_EQ(rtcp_wire.size(), rtcp.size() + c.rtcp_trailer) << c.name;
    ASSERT_EQ(pair.b->unprotect_rtcp(rtcp_wire), 0) << c.name;
    EXPECT_EQ(rtcp_wire, rtcp) << c.name;
  }
  // The numbers just outside 0..7 on both sides.
  EXPECT_EQ(srtp_key_salt_length(8), 0u);
  EXPECT_EQ(srtp_key_salt_length(-1), 0u);
  EXPECT_EQ(srtp_suite_from_name("AES_CM_192_HMAC_SHA1_80"), -1);
}

TEST(OwnedSrtpContext, RefusesTamperedAndReplayedPacketsLeavingThemUnchanged) {
  for (int suite : {0, 5, 6}) {  // 6: an 8-byte GCM tag is checked too
    Pair pair;
    ASSERT_EQ(pair.install(suite), 0);
    std::vector<uint8_t> wire = rtp_packet(7);
    ASSERT_EQ(pair.a->protect_rtp(wire), 0);
    std::vector<uint8_t> tampered = wire;
    // Byte 20 lies in the encrypted payload, 8 bytes past the header; one flipped bit must be
    // enough to fail the tag.
    tampered[20] ^= 0x01;
    std::vector<uint8_t> before = tampered;
    EXPECT_GT(pair.b->unprotect_rtp(tampered), 0) << suite;
    EXPECT_EQ(tampered, before) << suite;

    std::vector<uint8_t> first = wire;
    // The genuine packet has the same sequence number as the forged one, so this also shows that a
    // failed packet does not mark its number as received.
    ASSERT_EQ(pair.b->unprotect_rtp(first), 0);
    std::vector<uint8_t> replay = wire;
    EXPECT_GT(pair.b->unprotect_rtp(replay), 0) << suite;
    EXPECT_EQ(replay, wire);
  }
}

TEST(OwnedSrtpContext, ReinstallingSameKeysKeepsReplayWindow) {
  Pair pair;
  ASSERT_EQ(pair.install(0), 0);
  std::vector<uint8_t> wire = rtp_packet(9);
  ASSERT_EQ(pair.a->protect_rtp(wire), 0);
  std::vector<uint8_t> copy = wire;
  ASSERT_EQ(pair.b->unprotect_rtp(copy), 0);
  // Same suite and seeds, so install_keys should keep both sessions in both contexts.
  ASSERT_EQ(pair.install(0), 0);
  copy = wire;
  EXPECT_GT(pair.b->unprotect_rtp(copy), 0);  // still a replay
}

TEST(OwnedSrtpContext, NewRemoteKeyReplacesOnlyReceiveSession) {
  auto ctx = OwnedSrtpContext::create();
  auto peer = OwnedSrtpContext::create();
  std::vector<uint8_t> local = key_of(0, 1), remote = key_of(0, 2), remote2 = key_of(0, 3);
  ASSERT_EQ(ctx->install_keys(0, local.data(), 30, remote.data(), 30), 0);
  // The peer is set up with remote2 from the start, so it can only reach ctx once ctx has switched
  // to that key.
  ASSERT_EQ(peer->install_keys(0, remote2.data(), 30, local.data(), 30), 0);
  // The kept send session remembers sequence 1 and refuses to protect it
  // again; a replaced one would accept it.
  std::vector<uint8_t> p1 = rtp_packet(1);
  ASSERT_EQ(ctx->protect_rtp(p1), 0);
  ASSERT_EQ(ctx->install_keys(0, local.data(), 30, remote2.data(), 30), 0);
  std::vector<uint8_t> again = rtp_packet(1);
  // A positive result is a libsrtp status, here the refusal to send a repeated sequence number.
  EXPECT_GT(ctx->protect_rtp(again), 0);
  std::vector<uint8_t> p2 = rtp_packet(2);
  ASSERT_EQ(ctx->protect_rtp(p2), 0);
  // Packets sent before and after the change open with the same key, so the send side was not
  // disturbed.
  EXPECT_EQ(peer->unprotect_rtp(p1), 0);
  EXPECT_EQ(peer->unprotect_rtp(p2), 0);
  std::vector<uint8_t> back = rtp_packet(5);
  ASSERT_EQ(peer->protect_rtp(back), 0);
  EXPECT_EQ(ctx->unprotect_rtp(back), 0);  // new remote key in use
}

TEST(OwnedSrtpContext, BadInstallLeavesEarlierKeysWorking) {
  Pair pair;
  ASSERT_EQ(pair.install(0), 0);
  std::vector<uint8_t> k30 = key_of(0, 9), k46 = key_of(2, 9);
  // Suite 8 is out of range and is reported as a bad argument before the key lengths are compared.
  EXPECT_EQ(pair.a->install_keys(8, k30.data(), 30, k30.data(), 30), kSrtpBadArgument);
  EXPECT_EQ(pair.a->install_keys(2, k30.data(), 30, k30.data(), 30), kSrtpBadKeyLength);
  // One wrong length is enough, here the remote one.
  EXPECT_EQ(pair.a->install_keys(2, k46.data(), 46, k30.data(), 30), kSrtpBadKeyLength);
  EXPECT_EQ(pair.a->install_keys(0, nullptr, 30, k30.data(), 30), kSrtpBadArgument);
  std::vector<uint8_t> wire = rtp_packet(3);
  // b still holds only the first keys, so opening this packet proves that a kept them through four
  // refused installs.
  ASSERT_EQ(pair.a->protect_rtp(wire), 0);
  EXPECT_EQ(pair.b->unprotect_rtp(wire), 0);
}

TEST(OwnedSrtpContext, NoSessionBeforeInstallAndAfterClear) {
  auto ctx = OwnedSrtpContext::create();
  std::vector<uint8_t> p = rtp_packet(1);
  std::vector<uint8_t> before = p;
  EXPECT_FALSE(ctx->is_active());
  EXPECT_EQ(ctx->protect_rtp(p), kSrtpNoSession);
  EXPECT_EQ(ctx->unprotect_rtp(p), kSrtpNoSession);
  EXPECT_EQ(ctx->protect_rtcp(p), kSrtpNoSession);
  // The missing session is noticed before the packet is touched.
  EXPECT_EQ(p, before);
  std::vector<uint8_t> k = key_of(4, 1);
  ASSERT_EQ(ctx->install_keys(4, k.data(), k.size(), k.data(), k.size()), 0);
  std::vector<uint8_t> empty;
  // The session check comes before the check for an empty packet, so this result needs installed
  // keys.
  EXPECT_EQ(ctx->protect_rtp(empty), kSrtpBadArgument);
  EXPECT_EQ(ctx->unprotect_rtcp(empty), kSrtpBadArgument);
  ctx->clear();
  EXPECT_FALSE(ctx->is_active());
  EXPECT_EQ(ctx->protect_rtp(p), kSrtpNoSession);
  // clear() drops sessions and keys but not the suite number.
  EXPECT_EQ(ctx->suite(), 4);
}

// RFC 3711 section 4.1.1 and 4.2, written out with OpenSSL from the session
// keys so that our output can be checked byte for byte.
std::vector<uint8_t> aes_ctr(const std::vector<uint8_t>& key, const std::vector<uint8_t>& iv,
                             const std::vector<uint8_t>& in) {
  // Counter mode adds no padding, so the output is as long as the input.
  std::vector<uint8_t> out(in.size());
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int n = 0;
  EVP_EncryptInit_ex(ctx, EVP_aes_128_ctr(), nullptr, key.data(), iv.data());
  EVP_EncryptUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size()));
  EVP_CIPHER_CTX_free(ctx);
  return out;
}

// Puts the 14-byte salt in bytes 0 to 13, then XORs the SSRC into bytes 4 to 7 and the 48-bit
// packet index into 8 to 13. The last two bytes stay zero as the starting block counter.
std::vector<uint8_t> srtp_iv(const std::vector<uint8_t>& salt14, uint32_t ssrc, uint64_t index) {
  std::vector<uint8_t> iv(16, 0);
  for (int i = 0; i < 14; ++i) iv[i] = salt14[i];
  for (int i = 0; i < 4; ++i) iv[4 + i] ^= static_cast<uint8_t>(ssrc >> (24 - 8 * i));
  for (int i = 0; i < 6; ++i) iv[8 + i] ^= static_cast<uint8_t>(index >> (40 - 8 * i));
  return iv;
}

TEST(OwnedSrtpContext, OracleMatchesRfc3711AppendixB2Keystream) {
  std::vector<uint8_t> key = hex("2B7E151628AED2A6ABF7158809CF4F3C");
  std::vector<uint8_t> salt = hex("F0F1F2F3F4F5F6F7F8F9FAFBFCFD");
  std::vector<uint8_t> zeros(48, 0);
  // Encrypting zeros yields the bare keystream, and with SSRC and index 0 the IV is just the salt
  // followed by two zero bytes.
  std::vector<uint8_t> stream = aes_ctr(key, srtp_iv(salt, 0, 0), zeros);
  EXPECT_EQ(stream, hex("E03EAD0935C95E80E166B16DD92B4EB4"
                        "D23513162B02D0F72A43A2FE4A5F97AB"
                        "41E95B3BB0A2E8DD477901E4FCA894C0"));
}

TEST(OwnedSrtpContext, ReproducesRfc3711AppendixB3Derivation) {
  // B.3: master key and salt, and the session keys they derive at index 0.
  std::vector<uint8_t> master = hex("E1F97A0D3E018BE0D64FA32C06DE4139" "0EC675AD498AFEEBB6960B3AABE6");
  std::vector<uint8_t> cipher_key = hex("C61E7A93744F39EE10734AFE3FF7A087");
  std::vector<uint8_t> cipher_salt = hex("30CBBC08863D8C85D49DB34A9AE1");
  std::vector<uint8_t> auth_key = hex("CEE518CD1F5209C74600F8D3EB46D8F445A83CD5");

  std::vector<uint8_t> plain = hex("800F1234DECAFBADCAFEBABE" "ABABABABABABABABABABABABABABABAB");
  std::vector<uint8_t> expected(plain.begin(), plain.begin() + 12);
  std::vector<uint8_t> body(plain.begin() + 12, plain.end());
  // The index is the rollover counter times 65536 plus the sequence number. The counter is 0 here,
  // so 0x1234 from the header is the whole index and changes IV bytes 12 and 13.
  std::vector<uint8_t> enc = aes_ctr(cipher_key, srtp_iv(cipher_salt, 0xCAFEBABE, 0x1234), body);
  expected.insert(expected.end(), enc.begin(), enc.end());
  std::vector<uint8_t> mac_input = expected;
  // The rollover counter is authenticated but not sent, so it goes into the MAC input and not into
  // expected.
  mac_input.insert(mac_input.end(), {0, 0, 0, 0});  // ROC
  unsigned char mac[20];
  unsigned int mac_length = 0;
  HMAC(EVP_sha1(), auth_key.data(), static_cast<int>(auth_key.size()), mac_input.data(), mac_input.size(), mac,
       &mac_length);

  // Both suites encrypt alike and differ only in how much of the 20-byte HMAC they keep, 10 or 4
  // bytes.
  for (int suite : {kSrtpAesCm128HmacSha1_80, kSrtpAesCm128HmacSha1_32}) {
    size_t tag = suite == kSrtpAesCm128HmacSha1_80 ? 10 : 4;
    std::vector<uint8_t> want = expected;
    want.insert(want.end(), mac, mac + tag);
    auto ctx = OwnedSrtpContext::create();
    // The same master key both ways lets one context open what it protected itself.
    ASSERT_EQ(ctx->install_keys(suite, master.data(), master.size(), master.data(), master.size()), 0);
    std::vector<uint8_t> wire = plain;
    ASSERT_EQ(ctx->protect_rtp(wire), 0);
    EXPECT_EQ(wire, want) << suite;
    ASSERT_EQ(ctx->unprotect_rtp(wire), 0);
    EXPECT_EQ(wire, plain);
  }
  // The same packet as the widely published SRTP self-test ciphertext.
  std::vector<uint8_t> published =
      hex("800F1234DECAFBADCAFEBABE4E55DC4CE79978D88CA4D215949D2402B78D6ACC99EA179B8DBB");
  std::vector<uint8_t> ours = expected;
  // 28 bytes of header and ciphertext plus the 10-byte tag make the 38 published bytes.
  ours.insert(ours.end(), mac, mac + 10);
  EXPECT_EQ(ours, published);
}

}  // namespace
}  // namespace quillon::media
