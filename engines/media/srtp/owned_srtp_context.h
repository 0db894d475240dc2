#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace quillon::media {

// Suite numbers shared by SDES and ZRTP; the names are the SDP crypto-suite names.
enum OwnedSrtpSuite : int {
  kSrtpAesCm128HmacSha1_80 = 0,
  kSrtpAesCm128HmacSha1_32 = 1,
  kSrtpAes256CmHmacSha1_80 = 2,
  kSrtpAes256CmHmacSha1_32 = 3,
  kSrtpAeadAes128Gcm8 = 4,
  kSrtpAeadAes128Gcm = 5,
  kSrtpAeadAes256Gcm8 = 6,
  kSrtpAeadAes256Gcm = 7,
};

inline constexpr int kSrtpSuiteCount = 8;

// Room for the longest trailer (tag, MKI and SRTCP index): a buffer with this much
// spare capacity is never reallocated by protect_rtp or protect_rtcp.
inline constexpr size_t kSrtpTrailerRoom = 148;

// Master key + salt length of a suite; 0 for a number outside 0..7.
size_t srtp_key_salt_length(int suite);
// Whether the AEAD suites run on our AES-GCM, which sets a session's key up
// once instead of for every packet (false: the library's own is used).
bool srtp_gcm_keeps_its_key_schedule();
// "AES_CM_128_HMAC_SHA1_80" and so on; empty for an unknown suite.
std::string_view srtp_suite_name(int suite);
// The suite of an SDP crypto-suite name, or -1.
int srtp_suite_from_name(std::string_view name);

// Result codes besides 0 and libsrtp's own (positive) statuses.
inline constexpr int kSrtpNoSession = -1;
inline constexpr int kSrtpBadArgument = -2;
inline constexpr int kSrtpBadKeyLength = -3;
inline constexpr int kSrtpInitFailed = -4;
inline constexpr int kSrtpSetupFailed = -5;
inline constexpr int kSrtpTooLarge = -6;

// SRTP and SRTCP protection of one media stream: one libsrtp session for what
// we send and one for what we receive. Protection and unprotection take
// different locks, so the send and receive paths never wait for each other.
class OwnedSrtpContext {
 public:
  static std::unique_ptr<OwnedSrtpContext> create();
  OwnedSrtpContext() = default;
  ~OwnedSrtpContext();
  OwnedSrtpContext(const OwnedSrtpContext&) = delete;
  OwnedSrtpContext& operator=(const OwnedSrtpContext&) = delete;

  // Each key is master key followed by master salt. A direction whose suite
  // and key are unchanged keeps its session (and its replay window).
  int install_keys(int suite, const uint8_t* local_key, size_t local_length, const uint8_t* remote_key,
                   size_t remote_length);
  void clear();
  bool is_active() const;
  int suite() const;

  int protect_rtp(std::vector<uint8_t>& packet);
  int protect_rtcp(std::vector<uint8_t>& packet);
  int unprotect_rtp(std::vector<uint8_t>& packet);
  int unprotect_rtcp(std::vector<uint8_t>& packet);

 private:
  int protect(std::vector<uint8_t>& packet, bool rtcp);
  int unprotect(std::vector<uint8_t>& packet, bool rtcp);

  mutable std::mutex state_mutex_;
  std::mutex send_mutex_;
  std::mutex receive_mutex_;
  void* send_session_ = nullptr;     // srtp_t
  void* receive_session_ = nullptr;  // srtp_t
  int suite_ = 0;
  std::vector<uint8_t> local_key_;
  std::vector<uint8_t> remote_key_;
};

}  // namespace quillon::media
