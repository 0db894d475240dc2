#include "engines/media/zrtp/zrtp_crypto.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/dh.h>
#include <openssl/param_build.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <cstring>
#include <stdexcept>

namespace quillon::media {

SecretBytes::SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) { other.bytes_.clear(); }

SecretBytes& SecretBytes::operator=(const SecretBytes& other) {
  if (this != &other) assign(other.data(), other.size());
  return *this;
}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
  if (this != &other) {
    clear();
    bytes_ = std::move(other.bytes_);
    other.bytes_.clear();
  }
  return *this;
}

SecretBytes::~SecretBytes() { clear(); }

void SecretBytes::assign(const uint8_t* data, size_t size) {
  clear();
  bytes_.assign(data, data + size);
}

void SecretBytes::clear() {
  if (!bytes_.empty()) OPENSSL_cleanse(bytes_.data(), bytes_.size());
  bytes_.clear();
}

void wipe_bytes(void* data, size_t size) {
  if (data != nullptr && size > 0) OPENSSL_cleanse(data, size);
}

namespace {

struct Kind {
  const char* code;
  bool elliptic;
  const char* group;  // OpenSSL group name
  int size;           // public value size in bytes
  int secret;         // shared secret size in bytes
};

constexpr Kind kKinds[] = {
    {"DH2k", false, "modp_2048", 256, 256},
    {"DH3k", false, "modp_3072", 384, 384},
    {"EC25", true, "P-256", 64, 32},
    {"EC38", true, "P-384", 96, 48},
};

int find_kind(const std::string& code) {
  for (int i = 0; i < 4; ++i) {
    if (code.size() == 4 && std::memcmp(code.data(), kKinds[i].code, 4) == 0) return i;
  }
  return -1;
}

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct CtxFree {
  void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
struct BnFree {
  void operator()(BIGNUM* p) const { BN_clear_free(p); }
};
struct BnCtxFree {
  void operator()(BN_CTX* p) const { BN_CTX_free(p); }
};
struct BldFree {
  void operator()(OSSL_PARAM_BLD* p) const { OSSL_PARAM_BLD_free(p); }
};
struct ParamFree {
  void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, CtxFree>;
using Bn = std::unique_ptr<BIGNUM, BnFree>;

// The peer's public value as an OpenSSL key of the same group, or null.
Pkey peer_key(const Kind& kind, const uint8_t* value, size_t size) {
  if (size < static_cast<size_t>(kind.size)) return nullptr;
  std::unique_ptr<OSSL_PARAM_BLD, BldFree> bld(OSSL_PARAM_BLD_new());
  if (!bld) return nullptr;
  if (!OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, kind.group, 0)) return nullptr;
  std::vector<uint8_t> point;
  Bn number;
  if (kind.elliptic) {
    point.push_back(0x04);
    point.insert(point.end(), value, value + kind.size);
    if (!OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()))
      return nullptr;
  } else {
    number.reset(BN_bin2bn(value, kind.size, nullptr));
    if (!number || !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, number.get())) return nullptr;
  }
  std::unique_ptr<OSSL_PARAM, ParamFree> params(OSSL_PARAM_BLD_to_param(bld.get()));
  if (!params) return nullptr;
  PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, kind.elliptic ? "EC" : "DH", nullptr));
  if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0) return nullptr;
  EVP_PKEY* raw = nullptr;
  if (EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_PUBLIC_KEY, params.get()) <= 0) return nullptr;
  return Pkey(raw);
}

// 1 < y < p - 1 and y in the subgroup of order q = (p - 1) / 2.
bool dh_value_in_group(const BIGNUM* p, const uint8_t* value, size_t size) {
  std::unique_ptr<BN_CTX, BnCtxFree> ctx(BN_CTX_new());
  Bn y(BN_bin2bn(value, static_cast<int>(size), nullptr));
  Bn p_minus_1(BN_dup(p));
  Bn q(BN_new());
  Bn r(BN_new());
  if (!ctx || !y || !p_minus_1 || !q || !r) return false;
  if (!BN_sub_word(p_minus_1.get(), 1)) return false;
  if (BN_cmp(y.get(), BN_value_one()) <= 0 || BN_cmp(y.get(), p_minus_1.get()) >= 0) return false;
  if (!BN_rshift1(q.get(), p_minus_1.get())) return false;
  if (!BN_mod_exp(r.get(), y.get(), q.get(), p, ctx.get())) return false;
  return BN_is_one(r.get()) == 1;
}

}  // namespace

struct ZrtpKeyAgreement::Key {
  Pkey pkey;
};

bool zrtp_key_agreement_supported(const std::string& type_code) { return find_kind(type_code) >= 0; }

ZrtpKeyAgreement::ZrtpKeyAgreement(const std::string& type_code) : key_(std::make_unique<Key>()) {
  kind_ = find_kind(type_code);
  if (kind_ < 0) throw std::runtime_error("Unsupported ZRTP key agreement");
  const Kind& kind = kKinds[kind_];
  PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, kind.elliptic ? "EC" : "DH", nullptr));
  if (!ctx) {
    throw std::runtime_error(kind.elliptic ? "ZRTP ECDH initialization failed" : "ZRTP DH initialization failed");
  }
  // The group is checked here; the key pair itself comes with generate_key_pair.
  OSSL_PARAM params[2] = {
      OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char*>(kind.group), 0),
      OSSL_PARAM_construct_end()};
  if (EVP_PKEY_keygen_init(ctx.get()) <= 0 || EVP_PKEY_CTX_set_params(ctx.get(), params) <= 0) {
    throw std::runtime_error(kind.elliptic ? "ZRTP ECDH initialization failed" : "ZRTP DH initialization failed");
  }
}

ZrtpKeyAgreement::~ZrtpKeyAgreement() = default;

void ZrtpKeyAgreement::generate_key_pair() {
  const Kind& kind = kKinds[kind_];
  PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, kind.elliptic ? "EC" : "DH", nullptr));
  if (!ctx || EVP_PKEY_keygen_init(ctx.get()) <= 0) throw std::runtime_error("ZRTP key generation failed");
  OSSL_PARAM params[2] = {
      OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char*>(kind.group), 0),
      OSSL_PARAM_construct_end()};
  if (EVP_PKEY_CTX_set_params(ctx.get(), params) <= 0) throw std::runtime_error("ZRTP key generation failed");
  EVP_PKEY* raw = nullptr;
  if (EVP_PKEY_generate(ctx.get(), &raw) <= 0) throw std::runtime_error("ZRTP key generation failed");
  key_->pkey.reset(raw);
}

int ZrtpKeyAgreement::secret_size() const { return kKinds[kind_].secret; }

int ZrtpKeyAgreement::public_value_size() const { return kKinds[kind_].size; }

int ZrtpKeyAgreement::public_value(uint8_t* buffer) const {
  const Kind& kind = kKinds[kind_];
  if (!key_->pkey) return -1;
  if (kind.elliptic) {
    uint8_t point[1 + 96];
    size_t length = 0;
    if (EVP_PKEY_get_octet_string_param(key_->pkey.get(), OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, point, sizeof(point),
                                        &length) <= 0)
      return -1;
    if (length != static_cast<size_t>(kind.size) + 1 || point[0] != 0x04) return -1;
    std::memcpy(buffer, point + 1, kind.size);
    return kind.size;
  }
  BIGNUM* raw = nullptr;
  if (EVP_PKEY_get_bn_param(key_->pkey.get(), OSSL_PKEY_PARAM_PUB_KEY, &raw) <= 0) return -1;
  Bn number(raw);
  if (BN_bn2binpad(number.get(), buffer, kind.size) != kind.size) return -1;
  return kind.size;
}

bool ZrtpKeyAgreement::check_peer_value(const uint8_t* value, size_t size) const {
  const Kind& kind = kKinds[kind_];
  if (value == nullptr || size < static_cast<size_t>(kind.size)) return false;
  Pkey peer = peer_key(kind, value, kind.size);
  if (!peer) return false;
  PkeyCtx check(EVP_PKEY_CTX_new_from_pkey(nullptr, peer.get(), nullptr));
  if (!check || EVP_PKEY_public_check(check.get()) != 1) return false;
  if (kind.elliptic) return true;
  // Range and subgroup checked here too, whatever the OpenSSL build does.
  if (!key_->pkey) return false;
  BIGNUM* raw = nullptr;
  if (EVP_PKEY_get_bn_param(key_->pkey.get(), OSSL_PKEY_PARAM_FFC_P, &raw) <= 0) return false;
  Bn p(raw);
  return dh_value_in_group(p.get(), value, kind.size);
}

int ZrtpKeyAgreement::compute_secret(const uint8_t* peer_value, size_t size, uint8_t* buffer) const {
  const Kind& kind = kKinds[kind_];
  const char* failed = kind.elliptic ? "ZRTP ECDH derivation failed" : "ZRTP DH derivation failed";
  if (!check_peer_value(peer_value, size)) throw std::runtime_error("Invalid ZRTP public key");
  Pkey peer = peer_key(kind, peer_value, kind.size);
  if (!peer || !key_->pkey) throw std::runtime_error(failed);
  PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key_->pkey.get(), nullptr));
  if (!ctx || EVP_PKEY_derive_init(ctx.get()) <= 0) throw std::runtime_error(failed);
  if (!kind.elliptic && EVP_PKEY_CTX_set_dh_pad(ctx.get(), 1) <= 0) throw std::runtime_error(failed);
  if (EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) <= 0) throw std::runtime_error(failed);
  size_t length = 0;
  if (EVP_PKEY_derive(ctx.get(), nullptr, &length) <= 0 || length != static_cast<size_t>(kind.secret))
    throw std::runtime_error(failed);
  SecretBytes secret(length);
  if (EVP_PKEY_derive(ctx.get(), secret.data(), &length) <= 0 || length != static_cast<size_t>(kind.secret))
    throw std::runtime_error(failed);
  std::memcpy(buffer, secret.data(), length);
  return static_cast<int>(length);
}

std::string ZrtpKeyAgreement::type_code() const { return kKinds[kind_].code; }

namespace {

struct MacFree {
  void operator()(EVP_MAC* p) const { EVP_MAC_free(p); }
};
struct MacCtxFree {
  void operator()(EVP_MAC_CTX* p) const { EVP_MAC_CTX_free(p); }
};

void hmac_list(const char* digest, const uint8_t* key, size_t key_length, const std::vector<const uint8_t*>& data,
               const std::vector<uint64_t>& data_length, uint8_t* mac, uint32_t* mac_length) {
  if (data_length.size() < data.size()) throw std::out_of_range("ZRTP HMAC data lengths are missing");
  std::unique_ptr<EVP_MAC, MacFree> hmac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
  if (!hmac) throw std::runtime_error("ZRTP HMAC initialization failed");
  std::unique_ptr<EVP_MAC_CTX, MacCtxFree> ctx(EVP_MAC_CTX_new(hmac.get()));
  if (!ctx) throw std::runtime_error("ZRTP HMAC initialization failed");
  OSSL_PARAM params[2] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>(digest), 0),
                          OSSL_PARAM_construct_end()};
  static const uint8_t kEmpty = 0;
  if (EVP_MAC_init(ctx.get(), key_length ? key : &kEmpty, key_length, params) != 1)
    throw std::runtime_error("ZRTP HMAC initialization failed");
  for (size_t i = 0; i < data.size(); ++i) {
    if (EVP_MAC_update(ctx.get(), data[i], data_length[i]) != 1) throw std::runtime_error("ZRTP HMAC update failed");
  }
  size_t length = 0;
  if (EVP_MAC_final(ctx.get(), mac, &length, EVP_MAX_MD_SIZE) != 1)
    throw std::runtime_error("ZRTP HMAC finalization failed");
  if (mac_length) *mac_length = static_cast<uint32_t>(length);
}

}  // namespace

void hmac_sha256(const uint8_t* key, size_t key_length, const uint8_t* data, size_t data_length, uint8_t* mac,
                 uint32_t* mac_length) {
  size_t length = 0;
  static const uint8_t kEmpty = 0;
  if (EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, key_length ? key : &kEmpty, key_length,
                data_length ? data : &kEmpty, data_length, mac, 32, &length) == nullptr)
    throw std::runtime_error("ZRTP HMAC failed");
  if (mac_length) *mac_length = static_cast<uint32_t>(length);
}

void hmac_sha256(const uint8_t* key, size_t key_length, const std::vector<const uint8_t*>& data,
                 const std::vector<uint64_t>& data_length, uint8_t* mac, uint32_t* mac_length) {
  hmac_list("SHA256", key, key_length, data, data_length, mac, mac_length);
}

void hmac_sha384(const uint8_t* key, size_t key_length, const std::vector<const uint8_t*>& data,
                 const std::vector<uint64_t>& data_length, uint8_t* mac, uint32_t* mac_length) {
  hmac_list("SHA384", key, key_length, data, data_length, mac, mac_length);
}

void sha256(const std::vector<std::pair<const uint8_t*, size_t>>& pieces, uint8_t out[32]) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  bool ok = ctx != nullptr && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1;
  for (const auto& piece : pieces) ok = ok && EVP_DigestUpdate(ctx, piece.first, piece.second) == 1;
  unsigned int length = 0;
  ok = ok && EVP_DigestFinal_ex(ctx, out, &length) == 1;
  EVP_MD_CTX_free(ctx);
  if (!ok) throw std::runtime_error("ZRTP hash failed");
}

namespace {

void aes_cfb(bool encrypt, const uint8_t* key, size_t key_length, const uint8_t iv[16], uint8_t* data,
             size_t length) {
  const EVP_CIPHER* cipher = nullptr;
  if (key_length == 16) cipher = EVP_aes_128_cfb128();
  else if (key_length == 24) cipher = EVP_aes_192_cfb128();
  else if (key_length == 32) cipher = EVP_aes_256_cfb128();
  if (cipher == nullptr) throw std::runtime_error("ZRTP cipher failed");
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int out = 0;
  bool ok = ctx != nullptr && EVP_CipherInit_ex(ctx, cipher, nullptr, key, iv, encrypt ? 1 : 0) == 1 &&
            EVP_CipherUpdate(ctx, data, &out, data, static_cast<int>(length)) == 1;
  int tail = 0;
  ok = ok && EVP_CipherFinal_ex(ctx, data + out, &tail) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) throw std::runtime_error("ZRTP cipher failed");
}

}  // namespace

void aes_cfb_encrypt(const uint8_t* key, size_t key_length, const uint8_t iv[16], uint8_t* data, size_t length) {
  aes_cfb(true, key, key_length, iv, data, length);
}

void aes_cfb_decrypt(const uint8_t* key, size_t key_length, const uint8_t iv[16], uint8_t* data, size_t length) {
  aes_cfb(false, key, key_length, iv, data, length);
}

void zrtp_random_fill(uint8_t* buffer, int length) {
  if (length < 0) throw std::runtime_error("ZRTP random generation failed");
  if (length == 0) return;
  if (RAND_bytes(buffer, length) != 1) throw std::runtime_error("ZRTP random generation failed");
}

}  // namespace quillon::media
