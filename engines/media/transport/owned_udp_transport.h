#pragma once

// The UDP transport of one media stream of one call: RTP and RTCP sockets
// (or one with rtcp-mux), QoS marking, a socket worker that sorts received
// datagrams into STUN, ZRTP, RTP and RTCP, SRTP, source and SSRC filtering,
// early-packet holding, receiver reports and the counters behind the call
// statistics. It registers itself in the media registry under (call id,
// media kind).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engines/media/stun/stun_io.h"

namespace quillon::media {

// A socket address of either family, with a known flag.
using MediaEndpoint = UdpPeer;

// Same family, address and port (the IPv6 scope too).
bool same_media_endpoint(const MediaEndpoint& a, const MediaEndpoint& b);
// The same without the port.
bool same_media_host(const MediaEndpoint& a, const MediaEndpoint& b);
// The system's name resolution; 0, -100 (empty host or port 0) or -103.
int resolve_udp_endpoint(const std::string& host, uint16_t port, int address_family, MediaEndpoint& out);
// Numeric address text, empty when unknown.
std::string media_endpoint_address(const MediaEndpoint& endpoint);
uint16_t media_endpoint_port(const MediaEndpoint& endpoint);

inline constexpr int kTransportBadArgument = -100;
inline constexpr int kTransportNotReserved = -101;
inline constexpr int kTransportNoRemote = -102;
inline constexpr int kTransportUnresolved = -103;
inline constexpr int kTransportSocketFailed = -104;
inline constexpr int kTransportBindFailed = -105;
inline constexpr int kTransportSendFailed = -106;
inline constexpr int kTransportStunTimeout = -107;
inline constexpr int kTransportStunBusy = -108;
inline constexpr int kTransportRoleConflict = -109;
inline constexpr int kTransportStunError = -110;
inline constexpr int kTransportNotPermitted = -111;
inline constexpr int kTransportInterrupted = -112;
inline constexpr int kTransportZrtpNotSecure = -113;

struct OwnedUdpTransportConfig {
  int32_t call_id = 0;
  uint8_t media_kind = 0;      // 0 audio, 1 video
  int32_t address_family = 0;  // 1 IPv6, anything else IPv4
  std::string bind_address;    // numeric; empty = any
  uint16_t rtp_port = 0;
  uint16_t rtcp_port = 0;
  bool rtcp_mux = false;
  bool qos_enabled = false;
  int32_t rtp_traffic_class = 0;
  int32_t rtcp_traffic_class = 0;
  bool follow_source = false;      // symmetric RTP
  int32_t receive_payload_type = -1;  // -1 any
  uint32_t receive_ssrc = 0;          // 0 any
  int32_t clock_rate = 8000;
  uint32_t local_ssrc = 0;
  uint32_t report_interval_ms = 0;     // own receiver reports; 0 none
  uint32_t keepalive_interval_ms = 0;  // NAT keepalives; 0 none
  size_t datagram_size = 1500;         // 12..65535
};

// Packets reach these already stripped of SRTP, on the socket worker.
using OwnedUdpPacketCallback = void (*)(void* owner, int32_t call_id, const uint8_t* bytes, size_t length);

struct OwnedUdpTransportCallbacks {
  void* owner = nullptr;
  OwnedUdpPacketCallback on_rtp = nullptr;
  OwnedUdpPacketCallback on_rtcp = nullptr;
};

struct OwnedUdpTransportStats {
  uint64_t rtp_sent = 0;
  uint64_t rtp_received = 0;
  uint64_t rtcp_sent = 0;
  uint64_t rtcp_received = 0;
  uint64_t reports_sent = 0;
  uint64_t sender_reports_received = 0;
  uint32_t last_lsr = 0;
  uint64_t source_rejects = 0;
  uint64_t auth_failures = 0;
  uint64_t malformed = 0;
  uint64_t payload_type_rejects = 0;
  uint64_t ssrc_rejects = 0;
  uint32_t highest_sequence = 0;
  uint64_t expected = 0;
  int64_t lost = 0;
  uint64_t duplicates = 0;
  uint64_t reordered = 0;
  uint32_t jitter = 0;
  uint64_t socket_errors = 0;
  uint64_t nat_keepalives_sent = 0;
  uint64_t stun_requests_sent = 0;
  uint64_t stun_responses_accepted = 0;
  uint64_t stun_messages_ignored = 0;
  uint64_t stun_timeouts = 0;
  uint64_t ice_checks_sent = 0;
  uint64_t ice_check_successes = 0;
  uint64_t ice_responses_rejected = 0;
  uint64_t ice_check_timeouts = 0;
  uint64_t ice_requests_accepted = 0;
  uint64_t ice_responses_sent = 0;
  uint64_t ice_requests_dropped = 0;
  uint64_t role_conflicts = 0;
  uint64_t ice_requests_reported = 0;
  uint64_t ice_requests_refused = 0;
};

class OwnedUdpTransportSession {
 public:
  OwnedUdpTransportSession();
  // Closes the transport (joins the worker) first.
  ~OwnedUdpTransportSession();
  OwnedUdpTransportSession(const OwnedUdpTransportSession&) = delete;
  OwnedUdpTransportSession& operator=(const OwnedUdpTransportSession&) = delete;

  // Binds, marks QoS, registers and starts the worker. Throws std::system_error
  // when the worker thread cannot be started.
  int reserve(const OwnedUdpTransportConfig& config, const OwnedUdpTransportCallbacks& callbacks);
  uint16_t local_rtp_port() const;
  uint16_t local_rtcp_port() const;
  bool is_open() const;
  int set_remote_endpoint(const std::string& host, uint16_t rtp_port, uint16_t rtcp_port);
  int select_rtcp_mux(bool on);
  // Before media starts only.
  int set_receive_format(int32_t payload_type, int32_t clock_rate);
  // Also while media runs; restarts the receive statistics.
  int change_receive_format(int32_t payload_type, int32_t clock_rate);
  // The negotiated RFC 4733 type, let through beside the receive format so
  // the audio session sees the events' sequence numbers; -1 none.
  void set_telephone_event_payload_type(int32_t payload_type);
  int start_media();
  void set_media_send_permitted(bool permitted);
  int send_packet(const uint8_t* bytes, size_t length, bool rtcp);
  OwnedUdpTransportStats stats() const;
  void close();

  // Security: SDES keys, ZRTP and the security JSON texts.
  int set_srtp_keys(int suite, const uint8_t* local_key, size_t local_length, const uint8_t* remote_key,
                    size_t remote_length);
  void clear_srtp();
  bool prepare_zrtp(const std::string& trust_cache_path, std::string& error);
  bool set_zrtp_hashes(const std::vector<std::string>& hashes, std::string& error);
  std::vector<std::string> zrtp_hello_hashes();
  bool verify_sas(const std::string& sas, bool verified);
  // False with `error` set when ZRTP has failed.
  bool security_error(std::string& error);
  // {"encryption":...,"zrtpSas":...,"zrtpVerified":...}
  std::string security_summary_json();
  // ",remoteAddress:...": members to append to the audio statistics JSON.
  std::string security_json();

  // STUN and ICE, carried out by the transport's StunIo.
  int gather_stun(const StunServerRequest& request, StunBindingResult* result);
  int run_ice_check(const IceCheckTransaction& check, IceCheckOutcome* outcome);
  int enable_ice_answering(const IceAnsweringConfig& config);
  void disable_ice_answering();
  int set_ice_answer_role(uint32_t role);
  void interrupt_ice_checks();

  // The socket descriptors, -1 when absent (diagnostics and tests).
  int native_rtp_socket() const;
  int native_rtcp_socket() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// Builds a picture loss indication and sends it as RTCP.
int send_rtcp_pli(OwnedUdpTransportSession& transport, uint32_t sender_ssrc, uint32_t media_ssrc);

}  // namespace quillon::media
