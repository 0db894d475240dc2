#include "engines/media/stun/ice_stun.h"

namespace quillon::media {
namespace {

bool ice_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

bool ice_text(const std::string& text, size_t min, size_t max) {
  if (text.size() < min || text.size() > max) return false;
  for (char c : text) {
    if (!ice_char(c)) return false;
  }
  return true;
}

bool valid_priority(uint32_t priority) { return priority != 0 && priority < 2147483648u; }

// Shared by both answer checks: parse, kind, transaction, then authentication.
int check_answer(const uint8_t* bytes, size_t length, uint16_t type,
                 const StunTransactionId& transaction_id, const IceCredentials& remote,
                 StunMessage& m) {
  if (bytes == nullptr || !valid_ice_credentials(remote)) return kIceMissingInput;
  if (parse_stun_message(bytes, length, &m) != 0 || m.type != type ||
      !m.has_message_integrity || !m.has_fingerprint) {
    return kIceWrongMessage;
  }
  if (type == kStunBindingSuccess ? !m.has_mapped_address : !m.has_error_code) {
    return kIceWrongMessage;
  }
  if (!same_transaction_id(m, transaction_id.data())) return kIceWrongTransaction;
  const StunBytes key = ice_password_bytes(remote);
  if (verify_stun_integrity(bytes, length, key.data(), key.size()) != 0 ||
      verify_stun_fingerprint(bytes, length) != 0) {
    return kIceNotAuthenticated;
  }
  return 0;
}

}  // namespace

bool valid_ice_ufrag(const std::string& ufrag) { return ice_text(ufrag, 4, 256); }

bool valid_ice_credentials(const IceCredentials& c) {
  return valid_ice_ufrag(c.ufrag) && ice_text(c.password, 22, 256);
}

StunBytes ice_password_bytes(const IceCredentials& c) {
  return StunBytes(c.password.begin(), c.password.end());
}

StunBytes build_ice_check_request(const IceCheckRequest& r) {
  if (!valid_ice_credentials(r.local) || !valid_ice_credentials(r.remote) ||
      !valid_priority(r.priority) || (r.use_candidate && r.role == kIceRoleControlled)) {
    return {};
  }
  StunBindingRequest b;
  b.transaction_id = r.transaction_id;
  b.software = kStunSoftwareIce;
  b.with_ice_attributes = true;
  b.username = r.remote.ufrag + ":" + r.local.ufrag;
  b.priority = r.priority;
  b.controlling = r.role == kIceRoleControlling;
  b.tie_breaker = r.tie_breaker;
  b.use_candidate = r.use_candidate;
  b.integrity_key = ice_password_bytes(r.remote);
  b.fingerprint = true;
  return build_stun_binding_request(b);
}

int check_ice_request(const uint8_t* bytes, size_t length, const IceCredentials& local,
                      const std::string& remote_ufrag, uint32_t role, uint64_t tie_breaker,
                      StunMessage* out) {
  if (bytes == nullptr || out == nullptr || !valid_ice_credentials(local) ||
      !valid_ice_ufrag(remote_ufrag)) {
    return kIceMissingInput;
  }
  StunMessage m;
  if (parse_stun_message(bytes, length, &m) != 0 || m.type != kStunBindingRequest ||
      !m.has_username || !m.has_priority || !m.has_message_integrity || !m.has_fingerprint ||
      !valid_priority(m.priority) || (!m.has_ice_controlling && !m.has_ice_controlled) ||
      (m.has_use_candidate && m.has_ice_controlled)) {
    return kIceWrongMessage;
  }
  const StunBytes key = ice_password_bytes(local);
  if (m.username != local.ufrag + ":" + remote_ufrag ||
      verify_stun_integrity(bytes, length, key.data(), key.size()) != 0 ||
      verify_stun_fingerprint(bytes, length) != 0) {
    return kIceNotAuthenticated;
  }
  m.role_conflict = RoleConflictAction::none;
  if (role == kIceRoleControlling && m.has_ice_controlling) {
    m.role_conflict = tie_breaker < m.tie_breaker ? RoleConflictAction::switch_role
                                                  : RoleConflictAction::answer_487;
  } else if (role == kIceRoleControlled && m.has_ice_controlled) {
    m.role_conflict = tie_breaker < m.tie_breaker ? RoleConflictAction::answer_487
                                                  : RoleConflictAction::switch_role;
  }
  *out = m;
  return 0;
}

StunBytes build_ice_check_success(const StunMessage& request, const IceAddress& source,
                                  const IceCredentials& local) {
  if (!valid_ice_credentials(local) || request.type != kStunBindingRequest ||
      request.role_conflict == RoleConflictAction::answer_487) {
    return {};
  }
  StunBindingSuccess s;
  s.transaction_id = request.transaction_id;
  s.software = kStunSoftwareIce;
  s.mapped_address = source;
  s.integrity_key = ice_password_bytes(local);
  s.fingerprint = true;
  return build_stun_binding_success(s);
}

StunBytes build_ice_role_conflict_error(const StunMessage& request, const IceCredentials& local) {
  if (local.password.empty()) return {};
  StunBindingError e;
  e.transaction_id = request.transaction_id;
  e.software = kStunSoftwareIce;
  e.error_code = 487;
  e.reason = "Role Conflict";
  e.integrity_key = ice_password_bytes(local);
  e.fingerprint = true;
  return build_stun_binding_error(e);
}

int check_ice_success_response(const uint8_t* bytes, size_t length,
                               const StunTransactionId& transaction_id,
                               const IceCredentials& remote, IceAddress* mapped) {
  if (mapped == nullptr) return kIceMissingInput;
  StunMessage m;
  const int rc = check_answer(bytes, length, kStunBindingSuccess, transaction_id, remote, m);
  if (rc == 0) *mapped = m.mapped_address;
  return rc;
}

int check_ice_error_response(const uint8_t* bytes, size_t length,
                             const StunTransactionId& transaction_id, const IceCredentials& remote,
                             uint16_t* error_code) {
  if (error_code == nullptr) return kIceMissingInput;
  StunMessage m;
  const int rc = check_answer(bytes, length, kStunBindingErrorResponse, transaction_id, remote, m);
  if (rc == 0) *error_code = m.error_code;
  return rc;
}

}  // namespace quillon::media
