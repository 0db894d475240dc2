#pragma once

// The ICE agent of one media session: builds the check list, runs paced
// checks through the media transport, takes in the peer's checks, connects
// the selected pairs and keeps consent fresh.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engines/media/ice/ice_check_list.h"
#include "engines/media/ice/ice_check_scheduler.h"
#include "engines/media/ice/ice_consent_tracker.h"
#include "engines/media/ice/ice_transport.h"

namespace quillon::media {

inline constexpr int kIceSessionInvalid = -600;
inline constexpr int kIceSessionConfigured = -601;
inline constexpr int kIceSessionQueueFull = -602;
inline constexpr int kIceSessionConnectFailed = -603;

inline constexpr size_t kIceIncomingQueueLimit = 128;
inline constexpr size_t kIcePairLimit = 100;

struct IceAgentConfig {
  IceTransport* transport = nullptr;
  std::string local_ufrag;
  std::string local_password;
  std::string remote_ufrag;
  std::string remote_password;
  std::vector<IceAgentCandidate> local_candidates;
  std::vector<IceAgentCandidate> remote_candidates;
  uint32_t role = kIceRoleControlling;
  uint64_t tie_breaker = 0;
  bool rtcp_mux = true;
  uint32_t ta_ms = 50;
  uint32_t stun_rto_ms = 500;
  uint32_t rc = 7;
  uint32_t consent_interval_ms = 5000;
  uint32_t consent_rto_ms = 500;
  // Checking that has not connected by then fails, so the call can end.
  uint32_t checking_timeout_ms = 60000;
  // Measures blocking consent checks; the steady clock when empty.
  std::function<uint64_t()> clock_ms;
};

enum class IceSessionState : uint8_t {
  not_configured = 0,
  checking = 1,
  connected = 2,
  failed = 3,
  consent_lost = 4,
  cancelled = 5
};

struct IceStepReport {
  IceSessionState state = IceSessionState::not_configured;
  bool connected_now = false;
  ConsentOutcome consent[2] = {ConsentOutcome::waiting, ConsentOutcome::waiting};
};

class OwnedIceSession {
 public:
  OwnedIceSession() = default;
  ~OwnedIceSession();
  OwnedIceSession(const OwnedIceSession&) = delete;
  OwnedIceSession& operator=(const OwnedIceSession&) = delete;

  int configure(const IceAgentConfig& config);
  int step(uint64_t now_ms, IceStepReport* report);
  void cancel();
  IceSessionState state();

  // The transport's receive thread reports each accepted peer check here.
  static int enqueue_incoming_check(void* session, const IncomingIceCheck& check);

  // For diagnostics and tests; call between steps.
  const IceCheckList* check_list() const { return list_.get(); }

 private:
  int connect(uint64_t now_ms);
  // Hands the queued peer checks to the list; false when the transport
  // refused the list's new answering role.
  bool take_in_peer_checks();

  IceAgentConfig config_;
  std::unique_ptr<IceCheckList> list_;
  IceCheckScheduler scheduler_;
  IceConsentTracker consent_[2];
  uint64_t checking_since_ms_ = 0;
  bool checking_started_ = false;
  bool answer_role_refused_ = false;

  std::mutex step_mutex_;   // taken before state_mutex_
  std::mutex state_mutex_;  // state, queue and flags
  std::deque<IncomingIceCheck> incoming_;
  IceSessionState state_ = IceSessionState::not_configured;
  bool configured_ = false;
  bool stopping_ = false;
  bool consent_started_ = false;
};

}  // namespace quillon::media
