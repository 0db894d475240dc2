// STUN messages and their attributes as received on a media socket: the
// generic codec, the integrity and fingerprint checks and the ICE checks.
// What parses and carries neither integrity nor fingerprint must verify once
// we add them; an address read must write back the same.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engines/media/stun/ice_stun.h"
#include "engines/media/stun/stun_message.h"

using namespace quillon::media;

namespace {

const IceCredentials kLocal{"loc1", "local-password-0123456789"};
const IceCredentials kRemote{"rem1", "remote-password-012345678"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  StunMessage message;
  const int parsed = parse_stun_message(data, size, &message);
  if (parsed != 0 && parsed != kStunMalformed && parsed != kStunBadAddress) abort();
  const StunBytes key = ice_password_bytes(kLocal);
  const int fingerprint = verify_stun_fingerprint(data, size);
  const int integrity = verify_stun_integrity(data, size, key.data(), key.size());
  if (fingerprint != 0 && fingerprint != kStunBadFingerprint) abort();
  if (integrity != 0 && integrity != kStunBadIntegrity && integrity != kStunMalformed) abort();

  StunMessage out;
  check_ice_request(data, size, kLocal, kRemote.ufrag, kIceRoleControlling, 0x0102030405060708ull, &out);
  check_ice_request(data, size, kLocal, kRemote.ufrag, kIceRoleControlled, 0x0102030405060708ull, &out);
  StunTransactionId id{};
  if (size >= 20) std::memcpy(id.data(), data + 8, 12);
  IceAddress mapped;
  check_ice_success_response(data, size, id, kRemote, &mapped);
  uint16_t code = 0;
  check_ice_error_response(data, size, id, kRemote, &code);
  if (parsed != 0) return 0;

  if (!message.has_message_integrity && !message.has_fingerprint && size + 32 <= 20 + 65535) {
    StunBytes signed_copy(data, data + size);
    if (!append_message_integrity(signed_copy, key) || !append_fingerprint(signed_copy, true)) abort();
    StunMessage back;
    if (parse_stun_message(signed_copy.data(), signed_copy.size(), &back) != 0) abort();
    if (!back.has_message_integrity || !back.has_fingerprint) abort();
    if (verify_stun_integrity(signed_copy.data(), signed_copy.size(), key.data(), key.size()) != 0) abort();
    if (verify_stun_fingerprint(signed_copy.data(), signed_copy.size()) != 0) abort();
    if (back.username != message.username || back.priority != message.priority ||
        back.tie_breaker != message.tie_breaker || back.error_code != message.error_code) {
      abort();
    }
  }
  if (message.has_mapped_address) {
    StunBindingSuccess success;
    success.transaction_id = message.transaction_id;
    success.mapped_address = message.mapped_address;
    const StunBytes written = build_stun_binding_success(success);
    StunMessage back;
    if (parse_stun_message(written.data(), written.size(), &back) != 0 || !back.has_mapped_address ||
        !same_ice_address(back.mapped_address, message.mapped_address)) {
      abort();
    }
  }
  return 0;
}
