/*
 * Seals attachment bytes with AES-256-GCM under a one-off key and opens them again. Encryption
 * lays nonce, ciphertext and tag into one string and returns the hex key and the plaintext hash
 * beside it. Decryption cuts the string at the same offsets, lets the cipher check the tag and
 * only then compares the hash. No state is kept between calls.
 */
#include "ui/messaging/attachments/mmsg_crypto.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cctype>
#include <memory>

#include "ui/messaging/model/sip_attachment.h"

namespace quillon::ui {
namespace {

// The nonce and the tag together must equal kOverhead in the header, 12 + 16 = 28, because decrypt
// mixes both ways of counting.
constexpr size_t kNonce = 12;
constexpr size_t kTag = 16;
constexpr size_t kKey = 32;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }
unsigned char* bytes(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::string MmsgCrypto::hex(std::string_view data) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(data.size() * 2);
  // The loop variable is unsigned so that a byte such as 0xff gives the indexes 15 and 15 instead
  // of a negative one.
  for (unsigned char c : data) {
    out += kDigits[c >> 4];
    out += kDigits[c & 0x0F];
  }
  return out;
}

std::optional<std::string> MmsgCrypto::unhex(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    const int hi = digit(text[i]);
    const int lo = digit(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // Two digits make one byte, high half first: "1f" gives 1 * 16 + 15 = 31.
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

std::optional<MmsgCrypto::Sealed> MmsgCrypto::encrypt(std::string_view plaintext) {
  std::string key(kKey, '\0');
  std::string blob(kNonce + plaintext.size() + kTag, '\0');
  // The nonce is drawn straight into the front of the blob, since the receiver needs it to
  // decrypt.
  if (RAND_bytes(bytes(key), static_cast<int>(kKey)) != 1 || RAND_bytes(bytes(blob), static_cast<int>(kNonce)) != 1) {
    return std::nullopt;
  }
  CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int written = 0;
  int last = 0;
  // GCM output is as long as its input, so the tag goes right after it: 25 plaintext bytes put the
  // tag at offset 37 of a 53-byte blob. The tag can be read only once the final step has run.
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes(key), bytes(blob)) != 1 ||
      EVP_EncryptUpdate(ctx.get(), bytes(blob) + kNonce, &written, bytes(plaintext),
                        static_cast<int>(plaintext.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), bytes(blob) + kNonce + written, &last) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTag, bytes(blob) + kNonce + plaintext.size()) != 1) {
    OPENSSL_cleanse(key.data(), key.size());
    return std::nullopt;
  }
  Sealed out{std::move(blob), "sha256:" + sha256_hex(plaintext), hex(key)};
  OPENSSL_cleanse(key.data(), key.size());
  return out;
}

Result<std::string> MmsgCrypto::decrypt(std::string_view blob, std::string_view key_hex, std::string_view hash) {
  auto key = key_hex.size() == kKey * 2 ? unhex(key_hex) : std::nullopt;
  // The size check must come before the cuts below, where a blob under 28 bytes would make the
  // unsigned subtraction wrap.
  if (blob.size() < kOverhead || !key) return format_error("Invalid encrypted attachment");
  const std::string_view nonce = blob.substr(0, kNonce);
  const std::string_view cipher = blob.substr(kNonce, blob.size() - kOverhead);
  std::string tag(blob.substr(blob.size() - kTag));
  std::string plain(cipher.size(), '\0');
  CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int written = 0;
  int last = 0;
  // The expected tag has to be set before the final step, which does the comparison. Until that
  // succeeds the bytes in plain are unverified, so a failure wipes them.
  const bool opened =
      ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes(*key), bytes(nonce)) == 1 &&
      EVP_DecryptUpdate(ctx.get(), bytes(plain), &written, bytes(cipher), static_cast<int>(cipher.size())) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTag, tag.data()) == 1 &&
      EVP_DecryptFinal_ex(ctx.get(), bytes(plain) + written, &last) == 1;
  OPENSSL_cleanse(key->data(), key->size());
  if (!opened) {
    OPENSSL_cleanse(plain.data(), plain.size());
    return format_error("The attachment failed its authentication check.");
  }
  // An empty hash skips this check and leaves the tag as the only proof.
  if (!hash.empty() && "sha256:" + sha256_hex(plain) != lower(hash)) {
    return format_error("Attachment checksum verification failed");
  }
  return plain;
}

}  // namespace quillon::ui
