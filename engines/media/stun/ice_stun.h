#pragma once

// The ICE layer of the STUN codec: connectivity and consent checks, their
// answers, and the role-conflict rule of RFC 8445.

#include "engines/media/stun/stun_message.h"

namespace quillon::media {

inline constexpr int kIceMissingInput = -300;
inline constexpr int kIceWrongMessage = -301;
inline constexpr int kIceNotAuthenticated = -302;
inline constexpr int kIceWrongTransaction = -303;

inline constexpr uint32_t kIceRoleControlling = 0;
inline constexpr uint32_t kIceRoleControlled = 1;

struct IceCheckRequest {
  StunTransactionId transaction_id{};
  IceCredentials local;
  IceCredentials remote;
  uint32_t role = kIceRoleControlling;
  uint64_t tie_breaker = 0;
  uint32_t priority = 0;
  bool use_candidate = false;
};

bool valid_ice_ufrag(const std::string& ufrag);
bool valid_ice_credentials(const IceCredentials& credentials);
StunBytes ice_password_bytes(const IceCredentials& credentials);

StunBytes build_ice_check_request(const IceCheckRequest& request);
int check_ice_request(const uint8_t* bytes, size_t length, const IceCredentials& local,
                      const std::string& remote_ufrag, uint32_t role, uint64_t tie_breaker,
                      StunMessage* out);
StunBytes build_ice_check_success(const StunMessage& request, const IceAddress& source,
                                  const IceCredentials& local);
// The 487 answer to a check whose role-conflict action says so.
StunBytes build_ice_role_conflict_error(const StunMessage& request, const IceCredentials& local);
int check_ice_success_response(const uint8_t* bytes, size_t length,
                               const StunTransactionId& transaction_id,
                               const IceCredentials& remote, IceAddress* mapped);
int check_ice_error_response(const uint8_t* bytes, size_t length,
                             const StunTransactionId& transaction_id, const IceCredentials& remote,
                             uint16_t* error_code);

}  // namespace quillon::media
