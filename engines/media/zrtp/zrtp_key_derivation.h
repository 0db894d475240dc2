#pragma once

// ZRTP key derivation (RFC 6189 section 4.4 and 4.5) over SHA-256: s0, the
// KDF, the keys it yields, retained-secret IDs and the B32 SAS.

#include <string>
#include <vector>

#include "engines/media/zrtp/zrtp_crypto.h"
#include "engines/media/zrtp/zrtp_messages.h"

namespace quillon::media {

// KDF(KI, Label, Context, L): HMAC-SHA-256(KI, 1 || Label || 0 || Context || L)
// truncated to `bits`.
SecretBytes zrtp_kdf(const SecretBytes& ki, const std::string& label, const std::vector<uint8_t>& context,
                     size_t bits);

// total_hash over the responder's Hello, Commit, DHPart1 and DHPart2.
ZrtpHash256 zrtp_total_hash(const std::vector<uint8_t>& responder_hello, const std::vector<uint8_t>& commit,
                            const std::vector<uint8_t>& dh_part1, const std::vector<uint8_t>& dh_part2);

// ZIDi || ZIDr || total_hash.
std::vector<uint8_t> zrtp_kdf_context(const ZrtpZid& initiator, const ZrtpZid& responder,
                                      const ZrtpHash256& total_hash);

// s0 for the DH modes; empty secrets are left out as the RFC says.
SecretBytes zrtp_s0(const SecretBytes& dh_result, const ZrtpZid& initiator, const ZrtpZid& responder,
                    const ZrtpHash256& total_hash, const SecretBytes& s1, const SecretBytes& s2,
                    const SecretBytes& s3);

// rsNID = MAC(rsN, "Initiator" or "Responder") truncated to 64 bits.
ZrtpMac8 zrtp_secret_id(const SecretBytes& secret, const std::string& label);

struct ZrtpSessionKeys {
  SecretBytes srtp_key_initiator, srtp_salt_initiator;
  SecretBytes srtp_key_responder, srtp_salt_responder;
  SecretBytes mac_key_initiator, mac_key_responder;
  SecretBytes zrtp_key_initiator, zrtp_key_responder;
  SecretBytes sas_hash;
  SecretBytes new_rs1;
};

ZrtpSessionKeys zrtp_session_keys(const SecretBytes& s0, const std::vector<uint8_t>& context,
                                  size_t cipher_key_bits);

// The four-character B32 rendering of the leftmost 20 bits of the SAS hash.
std::string zrtp_sas_b32(const SecretBytes& sas_hash);

}  // namespace quillon::media
