#include "engines/media/zrtp/zrtp_key_derivation.h"

#include <cstring>

namespace quillon::media {

namespace {

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
  const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
  out.insert(out.end(), b, b + 4);
}

}  // namespace

SecretBytes zrtp_kdf(const SecretBytes& ki, const std::string& label, const std::vector<uint8_t>& context,
                     size_t bits) {
  std::vector<uint8_t> data;
  put_u32(data, 1);
  data.insert(data.end(), label.begin(), label.end());
  data.push_back(0);
  data.insert(data.end(), context.begin(), context.end());
  put_u32(data, static_cast<uint32_t>(bits));
  uint8_t mac[32];
  hmac_sha256(ki.data(), ki.size(), data.data(), data.size(), mac, nullptr);
  SecretBytes out(mac, bits / 8);
  wipe_bytes(mac, sizeof(mac));
  return out;
}

ZrtpHash256 zrtp_total_hash(const std::vector<uint8_t>& responder_hello, const std::vector<uint8_t>& commit,
                            const std::vector<uint8_t>& dh_part1, const std::vector<uint8_t>& dh_part2) {
  ZrtpHash256 out;
  sha256({{responder_hello.data(), responder_hello.size()},
          {commit.data(), commit.size()},
          {dh_part1.data(), dh_part1.size()},
          {dh_part2.data(), dh_part2.size()}},
         out.data());
  return out;
}

std::vector<uint8_t> zrtp_kdf_context(const ZrtpZid& initiator, const ZrtpZid& responder,
                                      const ZrtpHash256& total_hash) {
  std::vector<uint8_t> out(initiator.begin(), initiator.end());
  out.insert(out.end(), responder.begin(), responder.end());
  out.insert(out.end(), total_hash.begin(), total_hash.end());
  return out;
}

SecretBytes zrtp_s0(const SecretBytes& dh_result, const ZrtpZid& initiator, const ZrtpZid& responder,
                    const ZrtpHash256& total_hash, const SecretBytes& s1, const SecretBytes& s2,
                    const SecretBytes& s3) {
  static const char kLabel[] = "ZRTP-HMAC-KDF";
  uint8_t counter[4] = {0, 0, 0, 1};
  uint8_t lengths[3][4];
  const SecretBytes* secrets[3] = {&s1, &s2, &s3};
  std::vector<std::pair<const uint8_t*, size_t>> pieces = {
      {counter, 4},
      {dh_result.data(), dh_result.size()},
      {reinterpret_cast<const uint8_t*>(kLabel), sizeof(kLabel) - 1},
      {initiator.data(), initiator.size()},
      {responder.data(), responder.size()},
      {total_hash.data(), total_hash.size()}};
  for (int i = 0; i < 3; ++i) {
    const uint32_t n = static_cast<uint32_t>(secrets[i]->size());
    lengths[i][0] = uint8_t(n >> 24);
    lengths[i][1] = uint8_t(n >> 16);
    lengths[i][2] = uint8_t(n >> 8);
    lengths[i][3] = uint8_t(n);
    pieces.push_back({lengths[i], 4});
    if (n) pieces.push_back({secrets[i]->data(), n});
  }
  SecretBytes s0(32);
  sha256(pieces, s0.data());
  return s0;
}

ZrtpMac8 zrtp_secret_id(const SecretBytes& secret, const std::string& label) {
  uint8_t mac[32];
  hmac_sha256(secret.data(), secret.size(), reinterpret_cast<const uint8_t*>(label.data()), label.size(), mac,
              nullptr);
  ZrtpMac8 id;
  std::memcpy(id.data(), mac, 8);
  return id;
}

ZrtpSessionKeys zrtp_session_keys(const SecretBytes& s0, const std::vector<uint8_t>& context,
                                  size_t cipher_key_bits) {
  ZrtpSessionKeys k;
  k.srtp_key_initiator = zrtp_kdf(s0, "Initiator SRTP master key", context, cipher_key_bits);
  k.srtp_salt_initiator = zrtp_kdf(s0, "Initiator SRTP master salt", context, 112);
  k.srtp_key_responder = zrtp_kdf(s0, "Responder SRTP master key", context, cipher_key_bits);
  k.srtp_salt_responder = zrtp_kdf(s0, "Responder SRTP master salt", context, 112);
  k.mac_key_initiator = zrtp_kdf(s0, "Initiator HMAC key", context, 256);
  k.mac_key_responder = zrtp_kdf(s0, "Responder HMAC key", context, 256);
  k.zrtp_key_initiator = zrtp_kdf(s0, "Initiator ZRTP key", context, cipher_key_bits);
  k.zrtp_key_responder = zrtp_kdf(s0, "Responder ZRTP key", context, cipher_key_bits);
  k.sas_hash = zrtp_kdf(s0, "SAS", context, 256);
  k.new_rs1 = zrtp_kdf(s0, "retained secret", context, 256);
  return k;
}

std::string zrtp_sas_b32(const SecretBytes& sas_hash) {
  static const char kAlphabet[] = "ybndrfg8ejkmcpqxot1uwisza345h769";
  if (sas_hash.size() < 4) return "";
  uint32_t value = (uint32_t(sas_hash.data()[0]) << 24) | (uint32_t(sas_hash.data()[1]) << 16) |
                   (uint32_t(sas_hash.data()[2]) << 8) | sas_hash.data()[3];
  std::string sas;
  for (int i = 0; i < 4; ++i) {
    sas.push_back(kAlphabet[(value >> 27) & 0x1F]);
    value <<= 5;
  }
  return sas;
}

}  // namespace quillon::media
