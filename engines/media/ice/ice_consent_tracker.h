#pragma once

// Consent freshness (RFC 7675) for one component's selected pair: jittered
// consent checks, expiry after 30 s without a success, revocation on 403.

#include <cstdint>
#include <functional>

#include "engines/media/ice/ice_check_list.h"
#include "engines/media/ice/ice_transport.h"

namespace quillon::media {

inline constexpr int kConsentInvalid = -500;
inline constexpr int kConsentStarted = -501;
inline constexpr int kConsentNoRandom = -502;

inline constexpr uint64_t kConsentLifetimeMs = 30000;

enum class ConsentState : uint8_t { idle = 0, running = 1, expired = 2, revoked = 3 };
enum class ConsentOutcome : uint8_t {
  waiting = 0,
  fresh = 1,
  failed = 2,
  expired = 3,
  revoked = 4,
  cancelled = 5
};

struct IceConsentConfig {
  IceCheckList* list = nullptr;
  IceTransport* transport = nullptr;
  IceCredentials local;
  IceCredentials remote;
  uint64_t tie_breaker = 0;
  uint16_t component = 1;
  uint32_t interval_ms = 5000;
  uint32_t rto_ms = 500;
  // Measures how long a consent check took; the steady clock when empty.
  std::function<uint64_t()> clock_ms;
  // Draws the jitter; OpenSSL's generator when empty. False: no random bytes.
  std::function<bool(uint32_t&)> random;
};

class IceConsentTracker {
 public:
  int start(const IceConsentConfig& config, uint64_t now_ms);
  int step(uint64_t now_ms, ConsentOutcome* outcome);
  void cancel();

  ConsentState state() const { return state_; }
  uint64_t next_check_ms() const { return next_check_ms_; }

 private:
  int schedule(uint64_t now_ms);
  void expire();
  bool pair_usable() const;

  IceConsentConfig config_;
  size_t pair_ = 0;
  uint64_t last_success_ms_ = 0;
  uint64_t next_check_ms_ = 0;
  bool started_ = false;
  ConsentState state_ = ConsentState::idle;
  bool cancelled_ = false;
};

}  // namespace quillon::media
