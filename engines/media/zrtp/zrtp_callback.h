#pragma once

// What the ZRTP engine needs from its user: sending, a timer, the SRTP
// keys and the outcome of the negotiation.

#include <cstdint>
#include <string>

namespace quillon::media {

enum class ZrtpSeverity : int32_t { kInfo = 1, kWarning = 2, kSevere = 3, kZrtpError = 4 };

// Codes given with the severities.
enum ZrtpInfoCode : int32_t {
  kInfoHelloReceived = 1,
  kInfoCommitDhGenerated = 2,
  kInfoRespCommitReceived = 3,
  kInfoDh1DhGenerated = 4,
  kInfoInitDh1Received = 5,
  kInfoRespDh2Received = 6,
  kInfoInitConf1Received = 7,
  kInfoRespConf2Received = 8,
  kInfoRsMatchFound = 9,
  kInfoSecureStateOn = 10,
  kInfoSecureStateOff = 11,
};
enum ZrtpWarningCode : int32_t {
  kWarningNoRsMatch = 4,          // no retained secret to compare: a first call
  kWarningNoExpectedRsMatch = 8,  // a retained secret was cached but did not match
};
enum ZrtpSevereCode : int32_t {
  kSevereHelloHmacFailed = 1,
  kSevereCommitHmacFailed = 2,
  kSevereDh1HmacFailed = 3,
  kSevereDh2HmacFailed = 4,
  kSevereCannotSend = 5,
  kSevereProtocolError = 6,
  kSevereNoTimer = 7,
  kSevereTooMuchRetries = 8,
};

enum ZrtpKeyPart : int32_t { kForReceiver = 1, kForSender = 2 };
enum ZrtpRole : int32_t { kResponder = 1, kInitiator = 2 };

inline constexpr int32_t kSrtpCipherAes = 1;
inline constexpr int32_t kSrtpAuthHmacSha1 = 3;

// Both directions' SRTP master keys and salts; lengths in bits.
struct SrtpSecrets {
  int32_t symmetric_cipher = kSrtpCipherAes;
  int32_t authentication = kSrtpAuthHmacSha1;
  const uint8_t* key_initiator = nullptr;
  int32_t init_key_length = 0;
  const uint8_t* salt_initiator = nullptr;
  int32_t init_salt_length = 0;
  const uint8_t* key_responder = nullptr;
  int32_t resp_key_length = 0;
  const uint8_t* salt_responder = nullptr;
  int32_t resp_salt_length = 0;
  int32_t srtp_auth_tag_length = 0;
  std::string sas;
  int32_t role = 0;
};

class ZrtpCallback {
 public:
  virtual ~ZrtpCallback() = default;
  // `length` counts 4 bytes reserved for the packet checksum at the end.
  virtual int32_t send_data(const uint8_t* data, int32_t length) = 0;
  virtual int32_t activate_timer(int32_t ms) = 0;
  virtual int32_t cancel_timer() = 0;
  virtual void send_info(ZrtpSeverity severity, int32_t code) = 0;
  virtual bool srtp_secrets_ready(const SrtpSecrets* secrets, int32_t part) = 0;
  virtual void srtp_secrets_off(int32_t part) = 0;
  virtual void srtp_secrets_on(const std::string& cipher, const std::string& sas, bool verified) = 0;
  virtual void handle_go_clear() = 0;
  virtual void negotiation_failed(ZrtpSeverity severity, int32_t code) = 0;
  virtual void not_supported_by_other() = 0;
  virtual void synch_enter() = 0;
  virtual void synch_leave() = 0;
  virtual void ask_enrollment(int32_t info) = 0;
  virtual void inform_enrollment(int32_t info) = 0;
  virtual void sign_sas(const uint8_t* sas_hash) = 0;
  virtual bool check_sas_signature(const uint8_t* sas_hash) = 0;
};

}  // namespace quillon::media
