#include "engines/media/zrtp/zrtp_messages.h"

#include <openssl/crypto.h>

#include <cstring>

#include "engines/media/zrtp/zrtp_crc32c.h"
#include "engines/media/zrtp/zrtp_crypto.h"

namespace quillon::media {

ZrtpAlgorithm zrtp_algorithm(const char* code) {
  ZrtpAlgorithm a{' ', ' ', ' ', ' '};
  for (size_t i = 0; i < 4 && code[i] != '\0'; ++i) a[i] = code[i];
  return a;
}

std::string to_string(const ZrtpAlgorithm& algorithm) { return std::string(algorithm.data(), 4); }

std::string zrtp_hex(const uint8_t* data, size_t size) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    out.push_back(kHex[data[i] >> 4]);
    out.push_back(kHex[data[i] & 0x0F]);
  }
  return out;
}

std::string zrtp_message_type(const uint8_t* message, size_t length) {
  if (message == nullptr || length < 12) return "";
  return std::string(reinterpret_cast<const char*>(message + 4), 8);
}

namespace {

class Writer {
 public:
  // The 12-byte header (preamble, length to come, type) in one assignment.
  explicit Writer(const char* type) {
    uint8_t header[12] = {0x50, 0x5A, 0, 0};
    std::memcpy(header + 4, type, 8);
    bytes_.assign(header, header + sizeof header);
  }
  void put(const uint8_t* data, size_t size) { bytes_.insert(bytes_.end(), data, data + size); }
  template <size_t N>
  void put(const std::array<uint8_t, N>& a) {
    put(a.data(), N);
  }
  void put(const ZrtpAlgorithm& a) { put(reinterpret_cast<const uint8_t*>(a.data()), 4); }
  void put_u32(uint32_t v) {
    uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    put(b, 4);
  }
  void put_text(const std::string& text, size_t size) {
    std::string padded = text.substr(0, size);
    padded.resize(size, ' ');
    put(reinterpret_cast<const uint8_t*>(padded.data()), size);
  }
  // Fills in the length and appends the MAC of everything written so far.
  // The MAC covers the length field, so the length is written first.
  std::vector<uint8_t> finish(const uint8_t* mac_key = nullptr, size_t mac_key_length = 0) {
    const size_t words = (bytes_.size() + (mac_key != nullptr ? 8 : 0)) / 4;
    bytes_[2] = static_cast<uint8_t>(words >> 8);
    bytes_[3] = static_cast<uint8_t>(words);
    if (mac_key != nullptr) {
      ZrtpMac8 mac = message_mac(bytes_.data(), bytes_.size(), mac_key, mac_key_length);
      put(mac);
    }
    return std::move(bytes_);
  }

 private:
  std::vector<uint8_t> bytes_;
};

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size), pos_(12) {}
  bool get(uint8_t* out, size_t n) {
    if (pos_ + n > size_) return false;
    std::memcpy(out, data_ + pos_, n);
    pos_ += n;
    return true;
  }
  template <size_t N>
  bool get(std::array<uint8_t, N>& a) {
    return get(a.data(), N);
  }
  bool get(ZrtpAlgorithm& a) { return get(reinterpret_cast<uint8_t*>(a.data()), 4); }
  bool get_u32(uint32_t& v) {
    uint8_t b[4];
    if (!get(b, 4)) return false;
    v = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
    return true;
  }
  size_t position() const { return pos_; }
  size_t remaining() const { return size_ - pos_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_;
};

// Preamble, length field equal to the message length, and the type.
bool header_fits(const uint8_t* message, size_t length, const char* type) {
  if (message == nullptr || length < 12 || length % 4 != 0) return false;
  if (message[0] != 0x50 || message[1] != 0x5A) return false;
  size_t words = (size_t(message[2]) << 8) | message[3];
  if (words * 4 != length) return false;
  return std::memcmp(message + 4, type, 8) == 0;
}

}  // namespace

ZrtpMac8 message_mac(const uint8_t* message, size_t covered, const uint8_t* key, size_t key_length) {
  uint8_t full[32];
  hmac_sha256(key, key_length, message, covered, full, nullptr);
  ZrtpMac8 mac;
  std::memcpy(mac.data(), full, 8);
  return mac;
}

bool check_message_mac(const uint8_t* message, size_t covered, const uint8_t* mac, const uint8_t* key,
                       size_t key_length) {
  ZrtpMac8 expected = message_mac(message, covered, key, key_length);
  return CRYPTO_memcmp(expected.data(), mac, 8) == 0;
}

std::vector<uint8_t> build_hello(const ZrtpHello& hello, const uint8_t* mac_key, size_t mac_key_length) {
  Writer w(kTypeHello);
  w.put_text(hello.version, 4);
  w.put_text(hello.client_id, 16);
  w.put(hello.h3);
  w.put(hello.zid);
  uint8_t flags[4] = {0, 0, 0, 0};
  if (hello.signature_capable) flags[0] |= 0x40;
  if (hello.mitm) flags[0] |= 0x20;
  if (hello.passive) flags[0] |= 0x10;
  flags[1] = static_cast<uint8_t>(hello.hashes.size() & 0x0F);
  flags[2] = static_cast<uint8_t>(((hello.ciphers.size() & 0x0F) << 4) | (hello.auth_tags.size() & 0x0F));
  flags[3] = static_cast<uint8_t>(((hello.key_agreements.size() & 0x0F) << 4) | (hello.sas_types.size() & 0x0F));
  w.put(flags, 4);
  for (const auto* list : {&hello.hashes, &hello.ciphers, &hello.auth_tags, &hello.key_agreements, &hello.sas_types})
    for (const auto& a : *list) w.put(a);
  return w.finish(mac_key, mac_key_length);
}

bool parse_hello(const uint8_t* message, size_t length, ZrtpHello& hello) {
  if (!header_fits(message, length, kTypeHello) || length < 88) return false;
  Reader r(message, length);
  char version[4], client[16];
  r.get(reinterpret_cast<uint8_t*>(version), 4);
  r.get(reinterpret_cast<uint8_t*>(client), 16);
  hello.version.assign(version, 4);
  hello.client_id.assign(client, 16);
  r.get(hello.h3);
  r.get(hello.zid);
  uint8_t flags[4];
  r.get(flags, 4);
  hello.signature_capable = flags[0] & 0x40;
  hello.mitm = flags[0] & 0x20;
  hello.passive = flags[0] & 0x10;
  size_t counts[5] = {size_t(flags[1] & 0x0F), size_t(flags[2] >> 4), size_t(flags[2] & 0x0F),
                      size_t(flags[3] >> 4), size_t(flags[3] & 0x0F)};
  size_t total = 0;
  for (size_t c : counts) {
    if (c > 7) return false;
    total += c;
  }
  if (length != 88 + 4 * total) return false;
  std::vector<ZrtpAlgorithm>* lists[5] = {&hello.hashes, &hello.ciphers, &hello.auth_tags, &hello.key_agreements,
                                          &hello.sas_types};
  for (int i = 0; i < 5; ++i) {
    lists[i]->assign(counts[i], ZrtpAlgorithm{});
    for (auto& a : *lists[i]) r.get(a);
  }
  return r.get(hello.mac);
}

std::vector<uint8_t> build_commit(const ZrtpCommit& commit, const uint8_t* mac_key, size_t mac_key_length) {
  Writer w(kTypeCommit);
  w.put(commit.h2);
  w.put(commit.zid);
  w.put(commit.hash);
  w.put(commit.cipher);
  w.put(commit.auth_tag);
  w.put(commit.key_agreement);
  w.put(commit.sas);
  w.put(commit.hvi);
  return w.finish(mac_key, mac_key_length);
}

bool parse_commit(const uint8_t* message, size_t length, ZrtpCommit& commit) {
  // Only the Diffie-Hellman form (29 words); Multistream and Preshared are not offered.
  if (!header_fits(message, length, kTypeCommit) || length != 116) return false;
  Reader r(message, length);
  return r.get(commit.h2) && r.get(commit.zid) && r.get(commit.hash) && r.get(commit.cipher) &&
         r.get(commit.auth_tag) && r.get(commit.key_agreement) && r.get(commit.sas) && r.get(commit.hvi) &&
         r.get(commit.mac);
}

std::vector<uint8_t> build_dh_part(bool part1, const ZrtpDhPart& part, const uint8_t* mac_key,
                                   size_t mac_key_length) {
  Writer w(part1 ? kTypeDhPart1 : kTypeDhPart2);
  w.put(part.h1);
  w.put(part.rs1_id);
  w.put(part.rs2_id);
  w.put(part.aux_id);
  w.put(part.pbx_id);
  w.put(part.public_value.data(), part.public_value.size());
  return w.finish(mac_key, mac_key_length);
}

bool parse_dh_part(const uint8_t* message, size_t length, ZrtpDhPart& part) {
  if (message == nullptr || length < 84) return false;
  if (!header_fits(message, length, kTypeDhPart1) && !header_fits(message, length, kTypeDhPart2)) return false;
  Reader r(message, length);
  if (!(r.get(part.h1) && r.get(part.rs1_id) && r.get(part.rs2_id) && r.get(part.aux_id) && r.get(part.pbx_id)))
    return false;
  part.public_value.resize(r.remaining() - 8);
  return r.get(part.public_value.data(), part.public_value.size()) && r.get(part.mac);
}

std::vector<uint8_t> encode_confirm_body(const ZrtpConfirmBody& body) {
  std::vector<uint8_t> out(body.h0.begin(), body.h0.end());
  uint8_t flags = 0;
  if (body.enrollment) flags |= 0x08;
  if (body.sas_verified) flags |= 0x04;
  if (body.allow_clear) flags |= 0x02;
  if (body.disclosure) flags |= 0x01;
  const uint8_t word[4] = {0, 0, 0, flags};
  out.insert(out.end(), word, word + 4);
  const uint32_t e = body.cache_expiry;
  const uint8_t expiry[4] = {uint8_t(e >> 24), uint8_t(e >> 16), uint8_t(e >> 8), uint8_t(e)};
  out.insert(out.end(), expiry, expiry + 4);
  return out;
}

bool decode_confirm_body(const uint8_t* data, size_t length, ZrtpConfirmBody& body) {
  if (length < kConfirmBodySize) return false;
  std::memcpy(body.h0.data(), data, 32);
  size_t signature_words = (size_t(data[33] & 0x01) << 8) | data[34];
  if (length != kConfirmBodySize + signature_words * 4) return false;
  const uint8_t flags = data[35];
  body.enrollment = flags & 0x08;
  body.sas_verified = flags & 0x04;
  body.allow_clear = flags & 0x02;
  body.disclosure = flags & 0x01;
  body.cache_expiry = (uint32_t(data[36]) << 24) | (uint32_t(data[37]) << 16) | (uint32_t(data[38]) << 8) | data[39];
  return true;
}

std::vector<uint8_t> build_confirm(bool confirm1, const ZrtpConfirm& confirm) {
  Writer w(confirm1 ? kTypeConfirm1 : kTypeConfirm2);
  w.put(confirm.confirm_mac);
  w.put(confirm.iv);
  w.put(confirm.encrypted.data(), confirm.encrypted.size());
  return w.finish();
}

bool parse_confirm(const uint8_t* message, size_t length, ZrtpConfirm& confirm) {
  if (message == nullptr || length < 12 + 8 + 16 + kConfirmBodySize) return false;
  if (!header_fits(message, length, kTypeConfirm1) && !header_fits(message, length, kTypeConfirm2)) return false;
  Reader r(message, length);
  if (!r.get(confirm.confirm_mac) || !r.get(confirm.iv)) return false;
  confirm.encrypted.resize(r.remaining());
  return r.get(confirm.encrypted.data(), confirm.encrypted.size());
}

std::vector<uint8_t> build_simple(const char* type) { return Writer(type).finish(); }

std::vector<uint8_t> build_error(uint32_t code) {
  Writer w(kTypeError);
  w.put_u32(code);
  return w.finish();
}

bool parse_error(const uint8_t* message, size_t length, uint32_t& code) {
  if (!header_fits(message, length, kTypeError) || length != 16) return false;
  Reader r(message, length);
  return r.get_u32(code);
}

std::vector<uint8_t> frame_zrtp_packet(uint16_t sequence, uint32_t ssrc, const uint8_t* message, size_t length) {
  std::vector<uint8_t> packet(length + 16);
  packet[0] = 0x10;
  packet[1] = 0x00;
  packet[2] = static_cast<uint8_t>(sequence >> 8);
  packet[3] = static_cast<uint8_t>(sequence);
  std::memcpy(packet.data() + 4, "ZRTP", 4);
  packet[8] = static_cast<uint8_t>(ssrc >> 24);
  packet[9] = static_cast<uint8_t>(ssrc >> 16);
  packet[10] = static_cast<uint8_t>(ssrc >> 8);
  packet[11] = static_cast<uint8_t>(ssrc);
  if (length) std::memcpy(packet.data() + 12, message, length);
  zrtp_store_crc(zrtp_crc32c(packet.data(), length + 12), packet.data() + length + 12);
  return packet;
}

}  // namespace quillon::media
