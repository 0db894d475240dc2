#pragma once

// The ZRTP crypto back end on OpenSSL: key agreement with checked peer
// values, keyed hashes, digests, the Confirm cipher and random numbers.
// Every OpenSSL failure becomes a std::runtime_error with its own text.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quillon::media {

// Byte buffer for key material: wiped with OPENSSL_cleanse whenever its
// contents are dropped.
class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(size_t size) : bytes_(size, 0) {}
  SecretBytes(const uint8_t* data, size_t size) : bytes_(data, data + size) {}
  SecretBytes(const SecretBytes& other) = default;
  SecretBytes(SecretBytes&& other) noexcept;
  SecretBytes& operator=(const SecretBytes& other);
  SecretBytes& operator=(SecretBytes&& other) noexcept;
  ~SecretBytes();

  uint8_t* data() { return bytes_.data(); }
  const uint8_t* data() const { return bytes_.data(); }
  size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  void assign(const uint8_t* data, size_t size);
  void clear();
  bool operator==(const SecretBytes& other) const { return bytes_ == other.bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// Overwrites memory in a way the compiler may not remove.
void wipe_bytes(void* data, size_t size);

// One ZRTP key agreement: "DH2k", "DH3k", "EC25" or "EC38".
class ZrtpKeyAgreement {
 public:
  explicit ZrtpKeyAgreement(const std::string& type_code);
  ~ZrtpKeyAgreement();
  ZrtpKeyAgreement(const ZrtpKeyAgreement&) = delete;
  ZrtpKeyAgreement& operator=(const ZrtpKeyAgreement&) = delete;

  void generate_key_pair();
  int secret_size() const;
  int public_value_size() const;
  // Writes the public value (big-endian, fixed size); its length, or -1.
  int public_value(uint8_t* buffer) const;
  bool check_peer_value(const uint8_t* value, size_t size) const;
  // Checks the peer value, then writes the shared secret; its length.
  int compute_secret(const uint8_t* peer_value, size_t size, uint8_t* buffer) const;
  std::string type_code() const;

 private:
  struct Key;
  int kind_ = 0;
  std::unique_ptr<Key> key_;
};

// Known key-agreement codes of the back end.
bool zrtp_key_agreement_supported(const std::string& type_code);

void hmac_sha256(const uint8_t* key, size_t key_length, const uint8_t* data, size_t data_length, uint8_t* mac,
                 uint32_t* mac_length);
void hmac_sha256(const uint8_t* key, size_t key_length, const std::vector<const uint8_t*>& data,
                 const std::vector<uint64_t>& data_length, uint8_t* mac, uint32_t* mac_length);
void hmac_sha384(const uint8_t* key, size_t key_length, const std::vector<const uint8_t*>& data,
                 const std::vector<uint64_t>& data_length, uint8_t* mac, uint32_t* mac_length);

// SHA-256 of the concatenated pieces.
void sha256(const std::vector<std::pair<const uint8_t*, size_t>>& pieces, uint8_t out[32]);

// AES in 128-bit cipher feedback mode, as the Confirm messages use it.
void aes_cfb_encrypt(const uint8_t* key, size_t key_length, const uint8_t iv[16], uint8_t* data, size_t length);
void aes_cfb_decrypt(const uint8_t* key, size_t key_length, const uint8_t iv[16], uint8_t* data, size_t length);

// Fills the buffer from OpenSSL's generator; "ZRTP random generation failed".
void zrtp_random_fill(uint8_t* buffer, int length);

}  // namespace quillon::media
