#pragma once

// The relay's sealed blobs: a 12-byte nonce, the AES-256-GCM ciphertext and
// its 16-byte tag, with no additional data. The relay never sees the key.

#include <optional>
#include <string>
#include <string_view>

#include "ui/platform/app_error.h"

namespace quillon::ui {

class MmsgCrypto {
 public:
  struct Sealed {
    std::string blob;
    std::string hash;  // "sha256:" + hex of the plaintext
    std::string key;   // 64 lower-case hex digits
  };

  static constexpr size_t kOverhead = 28;

  // A fresh random key and nonce for every call; none when the system's
  // random source or the cipher fails.
  static std::optional<Sealed> encrypt(std::string_view plaintext);
  // The plaintext, or "Invalid encrypted attachment", the cipher's
  // authentication failure, or "Attachment checksum verification failed".
  static Result<std::string> decrypt(std::string_view blob, std::string_view key_hex, std::string_view hash);

  static std::string hex(std::string_view bytes);
  // None for an odd length or a non-hex digit.
  static std::optional<std::string> unhex(std::string_view text);
};

}  // namespace quillon::ui
