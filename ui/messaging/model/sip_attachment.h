#pragma once

// One attachment described inside a SIP or SMS file-transfer message: where
// the file lies and, for relay files, its AES-256-GCM key and plaintext hash.

#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "ui/messaging/model/messaging_records.h"

namespace quillon::ui {

inline constexpr char kInvalidAttachment[] = "Invalid attachment";
inline constexpr char kInvalidCarrierEncryption[] = "Invalid carrier attachment encryption";
inline constexpr char kUnsupportedEncryption[] = "Unsupported attachment encryption";
inline constexpr char kInvalidChecksum[] = "Invalid attachment checksum";

struct SipAttachment : MessageAttachment {
  std::string content_url;
  std::string key;             // 64 hex digits, or empty when the content is not encrypted
  std::string plaintext_hash;  // "sha256:" + 64 hex digits, or empty

  // Reads one descriptor object; the error is one of the four texts above.
  static std::variant<SipAttachment, std::string> fromJson(const nlohmann::ordered_json& descriptor);
  // A record whose identifier is derived from its URL, key and hash.
  static SipAttachment make(std::string content_url, std::string content_type, int64_t byte_size,
                            std::string filename, std::string key = {}, std::string plaintext_hash = {});

  nlohmann::ordered_json toJson() const;
  friend bool operator==(const SipAttachment&, const SipAttachment&) = default;
};

// Lower-case hex SHA-256 of the compact JSON [content_url, key, plaintext_hash].
std::string sip_attachment_id(std::string_view content_url, std::string_view key, std::string_view plaintext_hash);

// Lower-case hex SHA-256 of the bytes.
std::string sha256_hex(std::string_view bytes);

// A file held by the carrier's MMS service: "byo-mms:<mailbox uuid>:<media uuid>".
struct ByoMediaLocator {
  std::string mailbox_id;
  std::string media_id;
};
std::optional<ByoMediaLocator> byo_media_locator(std::string_view content_url);

// UTF-16 code units of UTF-8 text: how the other clients count a field's length.
size_t utf16_length(std::string_view utf8);

}  // namespace quillon::ui
