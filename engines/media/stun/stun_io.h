#pragma once

// The STUN traffic of one media transport: Binding requests to a STUN server,
// ICE connectivity and consent checks with their retransmissions, answers to
// the peer's checks. The transport owns the sockets and feeds every STUN
// datagram to on_stun_datagram from its socket worker; sends go back through
// the hooks, so this class never touches a socket itself.

#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "engines/media/stun/ice_stun.h"

namespace quillon::media {

// Transport result codes used by the STUN operations.
inline constexpr int kStunIoBadArgument = -100;
inline constexpr int kStunIoNotReserved = -101;
inline constexpr int kStunIoUnresolved = -103;
inline constexpr int kStunIoNoRandom = -104;
inline constexpr int kStunIoSendFailed = -106;
inline constexpr int kStunIoTimeout = -107;
inline constexpr int kStunIoBusy = -108;
inline constexpr int kStunIoRoleConflict = -109;
inline constexpr int kStunIoErrorAnswer = -110;
inline constexpr int kStunIoInterrupted = -112;

// A socket address of either family.
struct UdpPeer {
  sockaddr_storage address{};
  socklen_t length = 0;
  bool known = false;
};

// Same family, address (with the IPv6 scope) and port.
bool same_udp_peer(const UdpPeer& a, const UdpPeer& b);
IceAddress ice_address_of(const UdpPeer& peer);
// Numeric address text (dotted IPv4 or IPv6 text), false when the family is unknown.
bool ice_address_text(const IceAddress& address, std::string& text);
// The system's name resolution for host and port; family 1 IPv6, else IPv4.
// The first address returned wins.
int resolve_udp_peer(const std::string& host, uint16_t port, int family, UdpPeer& out);

struct StunServerRequest {
  std::string host;
  uint16_t port = 0;
  uint16_t component = 1;
  uint32_t initial_timeout_ms = 500;
  uint32_t attempts = 7;
};

struct StunBindingResult {
  IceAddress mapped_address;
  uint32_t attempts_used = 0;
  uint32_t round_trip_ms = 0;
};

struct IceCheckTransaction {
  std::string remote_host;
  uint16_t remote_port = 0;
  uint16_t component = 1;
  IceCheckRequest request;
  uint32_t initial_timeout_ms = 500;
  uint32_t attempts = 7;
};

struct IceCheckOutcome {
  IceAddress mapped_address;
  uint32_t error_code = 0;
  uint32_t attempts_used = 0;
  uint32_t round_trip_ms = 0;
};

// One peer check that was accepted and answered with success.
struct IncomingIceCheck {
  uint16_t component = 1;
  uint16_t local_port = 0;
  IceAddress source;
  uint32_t priority = 0;
  uint8_t use_candidate = 0;
  int32_t role_action = 0;  // RoleConflictAction: 0 none, 1 switch our role
  // With a switch: the role it leads to. A check list that got there already
  // (by a 487 answer in the meantime) must not flip back.
  uint32_t switched_to_role = 0;
};

using IncomingIceCheckCallback = int (*)(void* context, const IncomingIceCheck& check);

struct IceAnsweringConfig {
  std::string local_ufrag;
  std::string local_password;
  std::string remote_ufrag;
  uint32_t role = kIceRoleControlling;
  uint64_t tie_breaker = 0;
  void* callback_context = nullptr;
  IncomingIceCheckCallback callback = nullptr;
};

struct StunIoCounters {
  std::atomic<uint64_t> stun_requests_sent{0};
  std::atomic<uint64_t> stun_responses_accepted{0};
  std::atomic<uint64_t> stun_messages_ignored{0};
  std::atomic<uint64_t> stun_timeouts{0};
  std::atomic<uint64_t> ice_checks_sent{0};
  std::atomic<uint64_t> ice_check_successes{0};
  std::atomic<uint64_t> ice_responses_rejected{0};
  std::atomic<uint64_t> ice_check_timeouts{0};
  std::atomic<uint64_t> ice_requests_accepted{0};
  std::atomic<uint64_t> ice_responses_sent{0};
  std::atomic<uint64_t> ice_requests_dropped{0};
  std::atomic<uint64_t> role_conflicts{0};
  std::atomic<uint64_t> ice_requests_reported{0};
  std::atomic<uint64_t> ice_requests_refused{0};

  void clear();
};

struct StunIoHooks {
  // Sends the whole datagram from the component's socket: 0, kStunIoNotReserved
  // or kStunIoSendFailed. Takes the transport's configuration lock itself.
  std::function<int(uint16_t component, const UdpPeer& to, const uint8_t* bytes, size_t length)>
      send;
  std::function<bool()> reserved;
  std::function<bool()> rtcp_mux;
  std::function<uint16_t(uint16_t component)> local_port;
  // 0, kStunIoBadArgument or kStunIoUnresolved.
  std::function<int(const std::string& host, uint16_t port, UdpPeer& out)> resolve;
};

class StunIo {
 public:
  explicit StunIo(StunIoHooks hooks);
  StunIo(const StunIo&) = delete;
  StunIo& operator=(const StunIo&) = delete;

  int gather_stun(const StunServerRequest& request, StunBindingResult* result);
  int run_ice_check(const IceCheckTransaction& check, IceCheckOutcome* outcome);

  // The transport checks "reserved" (-101) before these.
  int enable_ice_answering(const IceAnsweringConfig& config);
  // Must not be called from inside the agent's callback.
  void disable_ice_answering();
  int set_ice_answer_role(uint32_t role);
  bool ice_answering_set();
  void interrupt_ice_checks();

  // Wakes a waiting transaction (the transport is closing).
  void wake();
  // Forgets the transaction, the interrupt flag and the answering credentials.
  void reset();

  // Every datagram the transport classified as STUN, from its socket worker.
  void on_stun_datagram(const uint8_t* bytes, size_t length, const UdpPeer& source,
                        uint16_t component);

  StunIoCounters& counters() { return counters_; }

 private:
  struct Transaction {
    int kind = 0;  // 0 none, 1 server request, 2 ICE check
    uint16_t component = 1;
    bool completed = false;
    UdpPeer peer;
    StunTransactionId id{};
    IceAddress mapped;
    IceCredentials remote;
    uint32_t error_code = 0;
    uint64_t completion_ms = 0;
  };
  struct Attempt {
    IceAddress mapped;
    uint32_t error_code = 0;
    uint32_t attempts_used = 0;
    uint32_t round_trip_ms = 0;
  };

  // The retransmission loop shared by both kinds.
  int transact(int kind, uint16_t component, const UdpPeer& peer, const StunTransactionId& id,
               const StunBytes& message, const IceCredentials& remote, uint32_t initial_timeout,
               uint32_t attempts, Attempt& out);
  void answer_ice_request(const uint8_t* bytes, size_t length, const UdpPeer& source,
                          uint16_t component);

  StunIoHooks hooks_;
  StunIoCounters counters_;

  std::mutex transaction_mutex_;
  std::condition_variable transaction_cv_;
  Transaction transaction_;
  bool interrupted_ = false;

  std::mutex answering_mutex_;
  std::mutex callback_mutex_;  // held while the agent's callback runs
  bool answering_set_ = false;
  IceAnsweringConfig answering_;
};

}  // namespace quillon::media
