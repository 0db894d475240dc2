#pragma once

// Inside of OwnedUdpTransportSession, shared by its source files only.
//
// Lock order: config before the registry, remote, security, the STUN locks
// and early; early before security; security before remote; send alone
// (close takes it inside config to retire the sockets).

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engines/media/rtp/rtp_receive_stats.h"
#include "engines/media/srtp/owned_srtp_context.h"
#include "engines/media/stun/stun_io.h"
#include "engines/media/transport/owned_udp_transport.h"
#include "engines/media/transport/owned_zrtp_session.h"

namespace quillon::media {

struct OwnedUdpTransportSession::State {
  explicit State(OwnedUdpTransportSession* session);

  OwnedUdpTransportSession* session;

  // Configuration lock: config, sockets, life flags, reserve and close.
  mutable std::mutex config_mutex;
  OwnedUdpTransportConfig config;
  OwnedUdpTransportCallbacks callbacks;
  std::atomic<bool> rtcp_mux{false};
  // Read by the worker and the senders without the configuration lock.
  std::atomic<int32_t> receive_payload_type{-1};
  std::atomic<int32_t> telephone_event_payload_type{-1};
  std::atomic<int32_t> clock_rate{8000};
  std::atomic<int32_t> call_id{-1};
  std::atomic<int> rtp_socket{-1};
  std::atomic<int> rtcp_socket{-1};
  std::atomic<uint16_t> local_rtp_port{0};
  std::atomic<uint16_t> local_rtcp_port{0};
  std::atomic<bool> reserved{false};
  std::atomic<bool> media_active{false};
  std::atomic<bool> send_permitted{false};
  std::thread worker;
  // Written by close so the worker leaves its wait at once.
  std::atomic<int> wake_fd{-1};

  mutable std::mutex remote_mutex;
  MediaEndpoint remote_rtp;
  MediaEndpoint remote_rtcp;

  // Early packets, held until media starts.
  enum EarlyMode { kHolding = 0, kReplaying = 1, kPassing = 2 };
  struct HeldDatagram {
    MediaEndpoint source;
    bool from_rtcp_socket = false;
    std::vector<uint8_t> bytes;
  };
  std::mutex early_mutex;
  int early_mode = kHolding;
  std::deque<HeldDatagram> early_queue;
  size_t early_bytes = 0;

  // Security lock: the SRTP context and the ZRTP session.
  mutable std::mutex security_mutex;
  std::unique_ptr<OwnedSrtpContext> srtp = OwnedSrtpContext::create();
  std::unique_ptr<OwnedZrtpSession> zrtp;

  std::unique_ptr<OwnedRtpStats> rtp_stats = OwnedRtpStats::create();

  // STUN transactions and ICE answering.
  StunIo stun;

  // RTCP timing, touched by the worker (and reset while it does not run).
  std::atomic<uint32_t> last_lsr{0};
  std::atomic<uint64_t> last_sr_arrival_us{0};
  std::atomic<uint64_t> next_report_ms{0};
  std::atomic<uint64_t> next_keepalive_ms{0};

  std::atomic<bool> qos_failure_logged{false};
  std::atomic<bool> class_switching{true};
  // QoS values the send path reads.
  std::atomic<bool> qos_enabled{false};
  std::atomic<int32_t> rtp_class{0};
  std::atomic<int32_t> rtcp_class{0};
  std::atomic<int32_t> family{0};

  std::mutex send_mutex;

  std::mutex local_cache_mutex;
  uint64_t local_cache_us = 0;
  bool local_cache_filled = false;
  std::string local_cache_text;
  MediaEndpoint local_cache_remote;

  struct Counters {
    std::atomic<uint64_t> rtp_sent{0}, rtp_received{0}, rtcp_sent{0}, rtcp_received{0}, reports_sent{0},
        sender_reports_received{0}, source_rejects{0}, auth_failures{0}, malformed{0}, payload_type_rejects{0},
        ssrc_rejects{0}, socket_errors{0}, nat_keepalives_sent{0};
    void clear();
  } counters;

  // Socket worker and receive path.
  void run_worker(size_t datagram_size);
  // The datagram is the worker's reusable buffer: kept only as a copy.
  void classify(std::vector<uint8_t>& datagram, const MediaEndpoint& source, bool from_rtcp_socket);
  void hold_or_deliver(std::vector<uint8_t>& datagram, const MediaEndpoint& source, bool from_rtcp_socket);
  void deliver(std::vector<uint8_t>& datagram, const MediaEndpoint& source, bool from_rtcp_socket);
  void send_receiver_report();
  void replay_early_packets();
  void clear_early_packets();

  // Security side (owned_udp_transport_security.cpp).
  void on_zrtp_datagram(const std::vector<uint8_t>& datagram, const MediaEndpoint& source, bool from_rtcp_socket);
  void zrtp_step();
  std::string encryption_word_locked() const;

  // STUN side (owned_udp_transport_stun.cpp).
  void send_nat_keepalives();
  int stun_send(uint16_t component, const MediaEndpoint& to, const uint8_t* bytes, size_t length);

  // Sets a traffic class; false (counted, logged once) when the system refuses.
  bool set_traffic_class(int fd, int32_t traffic_class, const char* step);
  // One whole datagram; 0 or -106 (counted).
  int send_datagram(int fd, const MediaEndpoint& to, const uint8_t* bytes, size_t length);
};

uint64_t transport_now_ms();
uint64_t transport_now_us();

}  // namespace quillon::media
