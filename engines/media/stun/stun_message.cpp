#include "engines/media/stun/stun_message.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <climits>
#include <cstring>

namespace quillon::media {
namespace {

constexpr size_t kHeaderSize = 20;
constexpr size_t kMaxAttributeBytes = 65535;
constexpr uint32_t kFingerprintXor = 0x5354554Eu;

uint16_t read16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t read32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
uint64_t read64(const uint8_t* p) { return (uint64_t{read32(p)} << 32) | read32(p + 4); }
void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
void put32(uint8_t* p, uint32_t v) {
  put16(p, static_cast<uint16_t>(v >> 16));
  put16(p + 2, static_cast<uint16_t>(v));
}

size_t padded(size_t n) { return (n + 3) & ~size_t{3}; }

// The header rules shared by parsing and verification.
bool header_ok(const uint8_t* bytes, size_t length) {
  if (length < kHeaderSize || bytes[0] >= 64 || read32(bytes + 4) != kStunMagicCookie) {
    return false;
  }
  const size_t declared = read16(bytes + 2);
  return declared % 4 == 0 && length == kHeaderSize + declared;
}

void set_length(StunBytes& message, size_t attribute_bytes) {
  put16(message.data() + 2, static_cast<uint16_t>(attribute_bytes));
}

StunBytes start_message(uint16_t type, const StunTransactionId& id) {
  StunBytes m(kHeaderSize, 0);
  put16(m.data(), type);
  put32(m.data() + 4, kStunMagicCookie);
  std::memcpy(m.data() + 8, id.data(), id.size());
  return m;
}

bool hmac_sha1(const uint8_t* key, size_t key_length, const uint8_t* data, size_t length,
               uint8_t out[20]) {
  unsigned int out_length = 0;
  if (HMAC(EVP_sha1(), key, static_cast<int>(key_length), data, length, out, &out_length) ==
      nullptr) {
    return false;
  }
  return out_length == 20;
}

bool finish(StunBytes& m, const StunBytes& key, bool fingerprint) {
  if (!key.empty() && !append_message_integrity(m, key)) return false;
  if (!append_fingerprint(m, fingerprint)) return false;
  set_length(m, m.size() - kHeaderSize);
  return true;
}

bool append_software(StunBytes& m, const std::string& software) {
  if (software.empty()) return true;
  return append_stun_attribute(m, kStunAttrSoftware,
                               reinterpret_cast<const uint8_t*>(software.data()), software.size());
}

}  // namespace

bool same_ice_address(const IceAddress& a, const IceAddress& b) {
  if (a.family != b.family || a.port != b.port) return false;
  const size_t n = a.family == 2 ? 16 : 4;
  return std::memcmp(a.address.data(), b.address.data(), n) == 0;
}

uint32_t stun_crc32(const uint8_t* bytes, size_t length) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < length; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 1u) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
  }
  return ~crc;
}

bool append_stun_attribute(StunBytes& message, uint16_t type, const uint8_t* value,
                           size_t length) {
  if (message.size() < kHeaderSize) return false;
  const size_t current = message.size() - kHeaderSize;
  if (length > kMaxAttributeBytes || current + 4 + padded(length) > kMaxAttributeBytes) {
    return false;
  }
  const size_t at = message.size();
  message.resize(at + 4 + padded(length), 0);
  put16(message.data() + at, type);
  put16(message.data() + at + 2, static_cast<uint16_t>(length));
  if (length > 0) std::memcpy(message.data() + at + 4, value, length);
  set_length(message, message.size() - kHeaderSize);
  return true;
}

bool append_message_integrity(StunBytes& message, const StunBytes& key) {
  if (message.size() < kHeaderSize || key.empty() || key.size() > INT_MAX) return false;
  const size_t current = message.size() - kHeaderSize;
  if (current + 24 > kMaxAttributeBytes) return false;
  set_length(message, current + 24);
  uint8_t mac[20];
  if (!hmac_sha1(key.data(), key.size(), message.data(), message.size(), mac)) return false;
  return append_stun_attribute(message, kStunAttrMessageIntegrity, mac, sizeof mac);
}

bool append_fingerprint(StunBytes& message, bool fingerprint) {
  if (!fingerprint) return true;
  if (message.size() < kHeaderSize) return false;
  const size_t current = message.size() - kHeaderSize;
  if (current + 8 > kMaxAttributeBytes) return false;
  set_length(message, current + 8);
  uint8_t value[4];
  put32(value, stun_crc32(message.data(), message.size()) ^ kFingerprintXor);
  return append_stun_attribute(message, kStunAttrFingerprint, value, sizeof value);
}

StunBytes build_stun_binding_request(const StunBindingRequest& request) {
  if (request.with_ice_attributes &&
      (request.username.empty() || request.integrity_key.empty())) {
    return {};
  }
  StunBytes m = start_message(kStunBindingRequest, request.transaction_id);
  if (!append_software(m, request.software)) return {};
  if (request.with_ice_attributes) {
    uint8_t priority[4];
    put32(priority, request.priority);
    uint8_t tie[8];
    put32(tie, static_cast<uint32_t>(request.tie_breaker >> 32));
    put32(tie + 4, static_cast<uint32_t>(request.tie_breaker));
    if (!append_stun_attribute(m, kStunAttrUsername,
                               reinterpret_cast<const uint8_t*>(request.username.data()),
                               request.username.size()) ||
        !append_stun_attribute(m, kStunAttrPriority, priority, 4) ||
        !append_stun_attribute(
            m, request.controlling ? kStunAttrIceControlling : kStunAttrIceControlled, tie, 8)) {
      return {};
    }
    if (request.use_candidate && !append_stun_attribute(m, kStunAttrUseCandidate, nullptr, 0)) {
      return {};
    }
  }
  if (!finish(m, request.integrity_key, request.fingerprint)) return {};
  return m;
}

StunBytes build_stun_binding_success(const StunBindingSuccess& response) {
  const IceAddress& a = response.mapped_address;
  if (a.family != 1 && a.family != 2) return {};
  StunBytes m = start_message(kStunBindingSuccess, response.transaction_id);
  if (!append_software(m, response.software)) return {};
  uint8_t value[20] = {};
  value[1] = a.family;
  put16(value + 2, static_cast<uint16_t>(a.port ^ (kStunMagicCookie >> 16)));
  uint8_t mask[16];
  put32(mask, kStunMagicCookie);
  std::memcpy(mask + 4, response.transaction_id.data(), 12);
  const size_t n = a.family == 1 ? 4 : 16;
  for (size_t i = 0; i < n; ++i) value[4 + i] = a.address[i] ^ mask[i];
  if (!append_stun_attribute(m, kStunAttrXorMappedAddress, value, 4 + n)) return {};
  if (!finish(m, response.integrity_key, response.fingerprint)) return {};
  return m;
}

StunBytes build_stun_binding_error(const StunBindingError& response) {
  if (response.error_code < 300 || response.error_code > 699 || response.reason.size() > 65531) {
    return {};
  }
  StunBytes m = start_message(kStunBindingErrorResponse, response.transaction_id);
  if (!append_software(m, response.software)) return {};
  StunBytes value(4 + response.reason.size(), 0);
  value[2] = static_cast<uint8_t>(response.error_code / 100);
  value[3] = static_cast<uint8_t>(response.error_code % 100);
  std::memcpy(value.data() + 4, response.reason.data(), response.reason.size());
  if (!append_stun_attribute(m, kStunAttrErrorCode, value.data(), value.size())) return {};
  if (!finish(m, response.integrity_key, response.fingerprint)) return {};
  return m;
}

int parse_stun_message(const uint8_t* bytes, size_t length, StunMessage* out) {
  if (bytes == nullptr || out == nullptr) return kStunMissingInput;
  if (!header_ok(bytes, length)) return kStunMalformed;
  StunMessage m;
  m.type = read16(bytes);
  std::memcpy(m.transaction_id.data(), bytes + 8, 12);
  bool after_integrity = false;
  size_t at = kHeaderSize;
  while (at < length) {
    if (length - at < 4) return kStunMalformed;
    const uint16_t type = read16(bytes + at);
    const size_t vlen = read16(bytes + at + 2);
    if (padded(vlen) > length - at - 4) return kStunMalformed;
    if (m.has_fingerprint) return kStunMalformed;
    if (after_integrity && type != kStunAttrFingerprint) return kStunMalformed;
    const uint8_t* v = bytes + at + 4;
    switch (type) {
      case kStunAttrUsername:
        if (m.has_username) return kStunMalformed;
        m.username.assign(reinterpret_cast<const char*>(v), vlen);
        m.has_username = true;
        break;
      case kStunAttrMessageIntegrity:
        if (m.has_message_integrity || vlen != 20) return kStunMalformed;
        m.has_message_integrity = true;
        after_integrity = true;
        break;
      case kStunAttrErrorCode: {
        if (m.has_error_code || vlen < 4 || v[0] != 0 || v[1] != 0 || v[2] >= 8) {
          return kStunMalformed;
        }
        const unsigned code = v[2] * 100u + v[3];
        if (code < 300 || code > 699) return kStunMalformed;
        m.error_code = static_cast<uint16_t>(code);
        m.reason.assign(reinterpret_cast<const char*>(v + 4), vlen - 4);
        m.has_error_code = true;
        break;
      }
      case kStunAttrXorMappedAddress: {
        if (m.has_mapped_address) return kStunMalformed;
        if (vlen < 4) return kStunBadAddress;
        const uint8_t family = v[1];
        if ((family != 1 && family != 2) || vlen != (family == 1 ? 8u : 20u)) {
          return kStunBadAddress;
        }
        IceAddress a;
        a.family = family;
        a.port = static_cast<uint16_t>(read16(v + 2) ^ (kStunMagicCookie >> 16));
        uint8_t mask[16];
        put32(mask, kStunMagicCookie);
        std::memcpy(mask + 4, m.transaction_id.data(), 12);
        for (size_t i = 0; i < vlen - 4; ++i) a.address[i] = v[4 + i] ^ mask[i];
        m.mapped_address = a;
        m.has_mapped_address = true;
        break;
      }
      case kStunAttrPriority:
        if (m.has_priority || vlen != 4) return kStunMalformed;
        m.priority = read32(v);
        m.has_priority = true;
        break;
      case kStunAttrUseCandidate:
        if (m.has_use_candidate || vlen != 0) return kStunMalformed;
        m.has_use_candidate = true;
        break;
      case kStunAttrFingerprint:
        if (vlen != 4) return kStunMalformed;
        m.has_fingerprint = true;
        break;
      case kStunAttrIceControlled:
      case kStunAttrIceControlling:
        if (vlen != 8 || m.has_ice_controlled || m.has_ice_controlling) return kStunMalformed;
        (type == kStunAttrIceControlled ? m.has_ice_controlled : m.has_ice_controlling) = true;
        m.tie_breaker = read64(v);
        break;
      default:
        break;  // SOFTWARE and unknown attributes are skipped
    }
    at += 4 + padded(vlen);
  }
  if (at != length) return kStunMalformed;
  *out = m;
  return 0;
}

int verify_stun_fingerprint(const uint8_t* bytes, size_t length) {
  if (bytes == nullptr) return kStunMissingInput;
  if (!header_ok(bytes, length)) return kStunBadFingerprint;
  size_t at = kHeaderSize;
  while (length - at >= 4) {
    const uint16_t type = read16(bytes + at);
    const size_t vlen = read16(bytes + at + 2);
    if (type == kStunAttrFingerprint) {
      if (vlen != 4 || at + 8 != length) return kStunBadFingerprint;
      const uint32_t expected = stun_crc32(bytes, at) ^ kFingerprintXor;
      return read32(bytes + at + 4) == expected ? 0 : kStunBadFingerprint;
    }
    if (padded(vlen) > length - at - 4) break;
    at += 4 + padded(vlen);
  }
  return kStunBadFingerprint;
}

int verify_stun_integrity(const uint8_t* bytes, size_t length, const uint8_t* key,
                          size_t key_length) {
  if (bytes == nullptr || key == nullptr || key_length == 0 || key_length > INT_MAX) {
    return kStunMissingInput;
  }
  if (!header_ok(bytes, length)) return kStunBadIntegrity;
  size_t at = kHeaderSize;
  while (length - at >= 4) {
    const uint16_t type = read16(bytes + at);
    const size_t vlen = read16(bytes + at + 2);
    if (type == kStunAttrMessageIntegrity) {
      if (vlen != 20) return kStunBadIntegrity;
      if (at + 24 > length || at > 65535) return kStunMalformed;
      StunBytes copy(bytes, bytes + at);
      set_length(copy, at - kHeaderSize + 24);
      uint8_t mac[20];
      if (!hmac_sha1(key, key_length, copy.data(), copy.size(), mac)) return kStunBadIntegrity;
      uint8_t diff = 0;
      for (size_t i = 0; i < 20; ++i) diff |= static_cast<uint8_t>(mac[i] ^ bytes[at + 4 + i]);
      return diff == 0 ? 0 : kStunBadIntegrity;
    }
    if (padded(vlen) > length - at - 4) break;
    at += 4 + padded(vlen);
  }
  return kStunBadIntegrity;
}

bool same_transaction_id(const StunMessage& message, const uint8_t* id) {
  if (id == nullptr) return false;
  uint8_t diff = 0;
  for (size_t i = 0; i < 12; ++i) diff |= static_cast<uint8_t>(message.transaction_id[i] ^ id[i]);
  return diff == 0;
}

}  // namespace quillon::media
