#pragma once

// STUN message codec (RFC 5389 with the ICE attributes of RFC 8445): free
// functions over plain records and bytes. No state, no I/O, no locks.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quillon::media {

using StunBytes = std::vector<uint8_t>;
using StunTransactionId = std::array<uint8_t, 12>;

inline constexpr uint32_t kStunMagicCookie = 0x2112A442u;

inline constexpr uint16_t kStunBindingRequest = 0x0001;
inline constexpr uint16_t kStunBindingIndication = 0x0011;
inline constexpr uint16_t kStunBindingSuccess = 0x0101;
inline constexpr uint16_t kStunBindingErrorResponse = 0x0111;

inline constexpr uint16_t kStunAttrUsername = 0x0006;
inline constexpr uint16_t kStunAttrMessageIntegrity = 0x0008;
inline constexpr uint16_t kStunAttrErrorCode = 0x0009;
inline constexpr uint16_t kStunAttrXorMappedAddress = 0x0020;
inline constexpr uint16_t kStunAttrPriority = 0x0024;
inline constexpr uint16_t kStunAttrUseCandidate = 0x0025;
inline constexpr uint16_t kStunAttrSoftware = 0x8022;
inline constexpr uint16_t kStunAttrFingerprint = 0x8028;
inline constexpr uint16_t kStunAttrIceControlled = 0x8029;
inline constexpr uint16_t kStunAttrIceControlling = 0x802A;

// Result codes of the generic codec.
inline constexpr int kStunMissingInput = -200;
inline constexpr int kStunMalformed = -201;
inline constexpr int kStunBadAddress = -202;
inline constexpr int kStunBadIntegrity = -203;
inline constexpr int kStunBadFingerprint = -204;

inline constexpr char kStunSoftwareIce[] = "Quillon owned ICE";
inline constexpr char kStunSoftwareServer[] = "Quillon owned STUN";

// A transport address: family 1 IPv4 (first 4 address bytes), 2 IPv6.
struct IceAddress {
  uint8_t family = 1;
  uint16_t port = 0;  // host order
  std::array<uint8_t, 16> address{};
};

// Family, port and the address bytes of that family are equal.
bool same_ice_address(const IceAddress& a, const IceAddress& b);

struct IceCredentials {
  std::string ufrag;
  std::string password;
};

struct StunBindingRequest {
  StunTransactionId transaction_id{};
  std::string software;
  bool with_ice_attributes = false;
  std::string username;
  uint32_t priority = 0;
  bool controlling = false;
  uint64_t tie_breaker = 0;
  bool use_candidate = false;
  StunBytes integrity_key;
  bool fingerprint = false;
};

struct StunBindingSuccess {
  StunTransactionId transaction_id{};
  std::string software;
  IceAddress mapped_address;
  StunBytes integrity_key;
  bool fingerprint = false;
};

struct StunBindingError {
  StunTransactionId transaction_id{};
  std::string software;
  uint16_t error_code = 0;
  std::string reason;
  StunBytes integrity_key;
  bool fingerprint = false;
};

enum class RoleConflictAction : int32_t { none = 0, switch_role = 1, answer_487 = 2 };

struct StunMessage {
  uint16_t type = 0;
  StunTransactionId transaction_id{};
  std::string username;
  bool has_username = false;
  uint32_t priority = 0;
  bool has_priority = false;
  bool has_ice_controlling = false;
  bool has_ice_controlled = false;
  uint64_t tie_breaker = 0;
  bool has_use_candidate = false;
  IceAddress mapped_address;
  bool has_mapped_address = false;
  uint16_t error_code = 0;
  std::string reason;
  bool has_error_code = false;
  bool has_message_integrity = false;
  bool has_fingerprint = false;
  RoleConflictAction role_conflict = RoleConflictAction::none;
};

// Parses the header and attributes; checks neither MESSAGE-INTEGRITY nor
// FINGERPRINT. 0, kStunMissingInput, kStunMalformed or kStunBadAddress.
int parse_stun_message(const uint8_t* bytes, size_t length, StunMessage* out);
int verify_stun_fingerprint(const uint8_t* bytes, size_t length);
int verify_stun_integrity(const uint8_t* bytes, size_t length, const uint8_t* key,
                          size_t key_length);
// Constant-time comparison of all 12 bytes.
bool same_transaction_id(const StunMessage& message, const uint8_t* id);

// Empty result on any failure.
StunBytes build_stun_binding_request(const StunBindingRequest& request);
StunBytes build_stun_binding_success(const StunBindingSuccess& response);
StunBytes build_stun_binding_error(const StunBindingError& response);

// Building blocks; `message` already holds a 20-byte header. False when the
// attribute bytes would pass 65535 (or the HMAC fails).
bool append_stun_attribute(StunBytes& message, uint16_t type, const uint8_t* value,
                           size_t length);
bool append_message_integrity(StunBytes& message, const StunBytes& key);
bool append_fingerprint(StunBytes& message, bool fingerprint);

// CRC-32 of IEEE 802.3 (bitwise, no table).
uint32_t stun_crc32(const uint8_t* bytes, size_t length);

}  // namespace quillon::media
