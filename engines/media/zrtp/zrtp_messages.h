#pragma once

// The ZRTP messages of RFC 6189 section 5: their wire layout, building and
// parsing. A message here starts with the 0x505a preamble; the 12-byte
// packet header and the checksum around it belong to the packet framing.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace quillon::media {

using ZrtpHash256 = std::array<uint8_t, 32>;
using ZrtpZid = std::array<uint8_t, 12>;
using ZrtpMac8 = std::array<uint8_t, 8>;

inline constexpr char kZrtpVersion[] = "1.10";

// 8-character message type blocks.
inline constexpr char kTypeHello[] = "Hello   ";
inline constexpr char kTypeHelloAck[] = "HelloACK";
inline constexpr char kTypeCommit[] = "Commit  ";
inline constexpr char kTypeDhPart1[] = "DHPart1 ";
inline constexpr char kTypeDhPart2[] = "DHPart2 ";
inline constexpr char kTypeConfirm1[] = "Confirm1";
inline constexpr char kTypeConfirm2[] = "Confirm2";
inline constexpr char kTypeConf2Ack[] = "Conf2ACK";
inline constexpr char kTypeError[] = "Error   ";
inline constexpr char kTypeErrorAck[] = "ErrorACK";

// Error codes of RFC 6189 section 5.9.
enum ZrtpErrorCode : uint32_t {
  kErrMalformedPacket = 0x10,
  kErrCriticalSoftware = 0x20,
  kErrUnsupportedVersion = 0x30,
  kErrHelloMismatch = 0x40,
  kErrUnsupportedHash = 0x51,
  kErrUnsupportedCipher = 0x52,
  kErrUnsupportedKeyAgreement = 0x53,
  kErrUnsupportedAuthTag = 0x54,
  kErrUnsupportedSas = 0x55,
  kErrNoSharedSecret = 0x56,
  kErrBadPublicValue = 0x61,
  kErrBadHvi = 0x62,
  kErrUntrustedMitm = 0x63,
  kErrBadConfirmMac = 0x70,
  kErrNonceReuse = 0x80,
  kErrEqualZids = 0x90,
  kErrSsrcCollision = 0x91,
  kErrServiceUnavailable = 0xA0,
  kErrProtocolTimeout = 0xB0,
  kErrGoClearNotAllowed = 0x100,
};

// A 4-character algorithm code ("S256", "DH3k", "B32 ").
using ZrtpAlgorithm = std::array<char, 4>;
ZrtpAlgorithm zrtp_algorithm(const char* code);
std::string to_string(const ZrtpAlgorithm& algorithm);

// Lower-case hex digits.
std::string zrtp_hex(const uint8_t* data, size_t size);

// The message type of a message (bytes 4-11), or "" when too short.
std::string zrtp_message_type(const uint8_t* message, size_t length);

struct ZrtpHello {
  std::string version = kZrtpVersion;
  std::string client_id;  // up to 16 characters, space-padded on the wire
  ZrtpHash256 h3{};
  ZrtpZid zid{};
  bool signature_capable = false;
  bool mitm = false;
  bool passive = false;
  std::vector<ZrtpAlgorithm> hashes, ciphers, auth_tags, key_agreements, sas_types;
  ZrtpMac8 mac{};
};

struct ZrtpCommit {
  ZrtpHash256 h2{};
  ZrtpZid zid{};
  ZrtpAlgorithm hash{}, cipher{}, auth_tag{}, key_agreement{}, sas{};
  ZrtpHash256 hvi{};
  ZrtpMac8 mac{};
};

struct ZrtpDhPart {
  ZrtpHash256 h1{};
  ZrtpMac8 rs1_id{}, rs2_id{}, aux_id{}, pbx_id{};
  std::vector<uint8_t> public_value;
  ZrtpMac8 mac{};
};

// The encrypted part of a Confirm message, in the clear.
struct ZrtpConfirmBody {
  ZrtpHash256 h0{};
  bool enrollment = false;       // E
  bool sas_verified = false;     // V
  bool allow_clear = false;      // A
  bool disclosure = false;       // D
  uint32_t cache_expiry = 0xFFFFFFFFu;
};

struct ZrtpConfirm {
  ZrtpMac8 confirm_mac{};
  std::array<uint8_t, 16> iv{};
  std::vector<uint8_t> encrypted;  // the encrypted body (40 bytes without signature)
};

inline constexpr size_t kConfirmBodySize = 40;

// Building: the whole message; MAC fields are filled by the caller's key
// (the MAC covers the message up to the MAC field).
std::vector<uint8_t> build_hello(const ZrtpHello& hello, const uint8_t* mac_key, size_t mac_key_length);
std::vector<uint8_t> build_commit(const ZrtpCommit& commit, const uint8_t* mac_key, size_t mac_key_length);
std::vector<uint8_t> build_dh_part(bool part1, const ZrtpDhPart& part, const uint8_t* mac_key,
                                   size_t mac_key_length);
std::vector<uint8_t> build_confirm(bool confirm1, const ZrtpConfirm& confirm);
std::vector<uint8_t> build_simple(const char* type);  // HelloACK, Conf2ACK, ErrorACK
std::vector<uint8_t> build_error(uint32_t code);

std::vector<uint8_t> encode_confirm_body(const ZrtpConfirmBody& body);
bool decode_confirm_body(const uint8_t* data, size_t length, ZrtpConfirmBody& body);

// Parsing: false when the layout does not fit the type.
bool parse_hello(const uint8_t* message, size_t length, ZrtpHello& hello);
bool parse_commit(const uint8_t* message, size_t length, ZrtpCommit& commit);
bool parse_dh_part(const uint8_t* message, size_t length, ZrtpDhPart& part);
bool parse_confirm(const uint8_t* message, size_t length, ZrtpConfirm& confirm);
bool parse_error(const uint8_t* message, size_t length, uint32_t& code);

// True when the 8-byte MAC at the end region `mac` is the truncated
// HMAC-SHA-256 of message[0, covered) under the key.
bool check_message_mac(const uint8_t* message, size_t covered, const uint8_t* mac, const uint8_t* key,
                       size_t key_length);
ZrtpMac8 message_mac(const uint8_t* message, size_t covered, const uint8_t* key, size_t key_length);

// Packet framing: 12-byte header, message, CRC-32C.
std::vector<uint8_t> frame_zrtp_packet(uint16_t sequence, uint32_t ssrc, const uint8_t* message, size_t length);

}  // namespace quillon::media
