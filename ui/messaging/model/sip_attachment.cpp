/*
 * Turns attachment descriptors into checked records and back into JSON. fromJson checks member
 * types first, then sizes and text lengths, then encryption, and returns either a record or one
 * fixed error text. Both fromJson and direct callers build records through make, which derives the
 * identifier from URL, key and hash, so equal triples get equal identifiers. A URL that parses as
 * a "byo-mms:" locator switches fromJson to carrier rules: size 0 is allowed and encryption is
 * refused.
 */
#include "ui/messaging/model/sip_attachment.h"

#include <array>
#include <cctype>

#include <openssl/evp.h>

#include "ui/domain/provisioning_payload.h"

namespace quillon::ui {
namespace {

using Json = nlohmann::ordered_json;

// The length must match exactly; digits of either case pass.
bool is_hex(std::string_view text, size_t length) {
  if (text.size() != length) return false;
  for (char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// Takes 32 lower-case hex digits with dashes at 8, 13, 18 and 23, 36 characters in all. One
// upper-case letter makes it fail.
bool is_lower_uuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool valid_hash(std::string_view hash) {
  constexpr std::string_view kPrefix = "sha256:";
  // The prefix test must come first: substr(7) throws on a text shorter than seven characters,
  // while substr(0, 7) merely returns less.
  return hash.substr(0, kPrefix.size()) == kPrefix && is_hex(hash.substr(kPrefix.size()), 64);
}

}  // namespace

// Counts lead bytes only: a two-byte "é" gives 1 and a four-byte emoji gives 2, although they take
// 2 and 4 bytes. The text is not checked for valid UTF-8.
size_t utf16_length(std::string_view utf8) {
  size_t units = 0;
  for (unsigned char c : utf8) {
    if ((c & 0xC0) == 0x80) continue;  // continuation byte
    units += c >= 0xF0 ? 2 : 1;        // four-byte sequences are surrogate pairs
  }
  return units;
}

std::string sha256_hex(std::string_view bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  // Sets length to 32 for SHA-256, so the loop below writes 64 characters, high half of each byte
  // first: 0xAF becomes "af".
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0x0F];
  }
  return out;
}

std::string sip_attachment_id(std::string_view content_url, std::string_view key, std::string_view plaintext_hash) {
  // The order of the three strings and the compact form are part of the identifier. Changing
  // either gives the same attachment a new identifier.
  const Json triple = Json::array({std::string(content_url), std::string(key), std::string(plaintext_hash)});
  // Names read from disk may not be UTF-8; never throw on them.
  return sha256_hex(triple.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::optional<ByoMediaLocator> byo_media_locator(std::string_view content_url) {
  constexpr std::string_view kScheme = "byo-mms:";
  if (content_url.substr(0, kScheme.size()) != kScheme) return std::nullopt;
  const std::string_view rest = content_url.substr(kScheme.size());
  // 73 is 36 + 1 + 36: two UUIDs with the colon at index 36. The size test runs first so that
  // rest[36] exists.
  if (rest.size() != 73 || rest[36] != ':') return std::nullopt;
  const std::string_view mailbox = rest.substr(0, 36);
  const std::string_view media = rest.substr(37);
  if (!is_lower_uuid(mailbox) || !is_lower_uuid(media)) return std::nullopt;
  return ByoMediaLocator{std::string(mailbox), std::string(media)};
}

SipAttachment SipAttachment::make(std::string content_url, std::string content_type, int64_t byte_size,
                                  std::string filename, std::string key, std::string plaintext_hash) {
  SipAttachment out;
  // The identifier is computed before the moves below take the URL, key and hash away.
  out.attachment_id = sip_attachment_id(content_url, key, plaintext_hash);
  out.filename = std::move(filename);
  out.content_type = std::move(content_type);
  out.byte_size = byte_size;
  out.content_url = std::move(content_url);
  out.key = std::move(key);
  out.plaintext_hash = std::move(plaintext_hash);
  return out;
}

std::variant<SipAttachment, std::string> SipAttachment::fromJson(const Json& d) {
  const auto member = [&](const char* name) -> const Json* {
    // Null stands for an absent member and for a descriptor that is no object, so both fail the
    // required-member test below.
    if (!d.is_object()) return nullptr;
    const auto it = d.find(name);
    return it == d.end() ? nullptr : &*it;
  };
  const Json* url = member("content-url");
  const Json* type = member("content-type");
  const Json* size = member("content-size");
  const Json* name = member("filename");
  if (!url || !url->is_string() || !type || !type->is_string() || !size || !size->is_number_integer()) {
    return std::string(kInvalidAttachment);
  }
  if (name && !name->is_null() && !name->is_string()) return std::string(kInvalidAttachment);
  // Sizes past the signed range are out of bounds as much as negative ones.
  if (size->is_number_unsigned() && size->get<uint64_t>() > static_cast<uint64_t>(kAttachmentSizeLimit)) {
    return std::string(kInvalidAttachment);
  }
  // The signed read cannot wrap here, since unsigned values above the limit have already been
  // turned away.
  const int64_t bytes = size->get<int64_t>();
  const std::string content_url = url->get<std::string>();
  const bool carrier = byo_media_locator(content_url).has_value();
  if (bytes < 0 || (bytes == 0 && !carrier)) return std::string(kInvalidAttachment);
  // An absent or null name becomes "attachment", but a name that is present and blank is refused
  // below.
  const std::string filename = name && name->is_string() ? name->get<std::string>() : "attachment";
  const std::string content_type = type->get<std::string>();
  if (bytes > kAttachmentSizeLimit || utf16_length(content_url) > 2048 || utf16_length(content_type) > 128 ||
      utf16_length(filename) > 255 || provisioning_text::trim(filename).empty()) {
    return std::string(kInvalidAttachment);
  }
  std::string key;
  std::string hash;
  // An explicit null counts as no encryption, also for a carrier URL.
  if (const Json* encryption = member("encryption"); encryption && !encryption->is_null()) {
    if (carrier) return std::string(kInvalidCarrierEncryption);
    if (!encryption->is_object()) return std::string(kUnsupportedEncryption);
    const auto algorithm = encryption->find("algorithm");
    if (algorithm == encryption->end() || *algorithm != "aes-256-gcm") return std::string(kUnsupportedEncryption);
    const auto key_value = encryption->find("key");
    if (key_value == encryption->end() || !key_value->is_string() || !is_hex(key_value->get<std::string>(), 64)) {
      return std::string(kUnsupportedEncryption);
    }
    key = key_value->get<std::string>();
    if (const auto h = encryption->find("plaintext-hash"); h != encryption->end() && !h->is_null()) {
      if (!h->is_string()) return std::string(kInvalidChecksum);
      hash = h->get<std::string>();
      // An empty hash passes as no hash. toJson writes one for a key without a hash, so such a
      // record can be read back.
      if (!hash.empty() && !valid_hash(hash)) return std::string(kInvalidChecksum);
    }
  }
  return make(content_url, content_type, bytes, filename, std::move(key), std::move(hash));
}

Json SipAttachment::toJson() const {
  Json out = Json::object();
  out["content-url"] = content_url;
  out["content-type"] = content_type;
  out["content-size"] = byte_size;
  out["filename"] = filename;
  // Without a key the whole member is left out, which fromJson reads as content that is not
  // encrypted.
  if (!key.empty()) {
    Json encryption = Json::object();
    encryption["algorithm"] = "aes-256-gcm";
    encryption["key"] = key;
    encryption["plaintext-hash"] = plaintext_hash;
    out["encryption"] = std::move(encryption);
  }
  return out;
}

}  // namespace quillon::ui
