#pragma once

// Test stand-ins for the media transport. LoopbackIceTransport has real UDP
// sockets on loopback and a socket worker, and carries STUN through the same
// StunIo the media transport uses; FakeIceTransport answers checks from a
// script, for the paced and timed logic.

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engines/media/ice/ice_candidate.h"
#include "engines/media/ice/ice_transport.h"
#include "engines/media/stun/stun_io.h"

namespace quillon::media::testing {

class LoopbackIceTransport : public IceTransport {
 public:
  LoopbackIceTransport();
  ~LoopbackIceTransport() override;

  // Binds the RTP socket (and the RTCP socket without rtcp-mux) on 127.0.0.1,
  // or ::1 for family 1, and starts the socket worker.
  bool open(bool rtcp_mux, int family = 0);
  void close();

  uint16_t local_port(uint16_t component) const;
  IceAgentCandidate host_candidate(uint16_t component, const std::string& foundation = "host1") const;

  int gather_stun(const StunServerRequest& request, StunBindingResult* result);
  StunIoCounters& counters() { return io_.counters(); }
  bool answering_set() { return io_.ice_answering_set(); }

  // Drops every datagram that arrives (the peer went silent for us).
  void set_deaf(bool deaf) { deaf_ = deaf; }
  // Answers authenticated checks with this STUN error instead of success (0: off).
  void answer_checks_with_error(uint16_t code) { error_answer_ = code; }

  bool media_send_permitted() const { return send_permitted_; }
  bool media_started() const { return media_started_; }
  std::string remote_host();
  uint16_t remote_rtp_port();
  uint16_t remote_rtcp_port();

  bool is_open() override { return open_; }
  void set_media_send_permitted(bool permitted) override { send_permitted_ = permitted; }
  int set_remote_endpoint(const std::string& host, uint16_t rtp_port, uint16_t rtcp_port) override;
  int start_media() override;
  int enable_ice_answering(const IceAnsweringConfig& config) override;
  void disable_ice_answering() override;
  int set_ice_answer_role(uint32_t role) override;
  void interrupt_ice_checks() override { io_.interrupt_ice_checks(); }
  int run_ice_check(const IceCheckTransaction& check, IceCheckOutcome* outcome) override;

 private:
  int send(uint16_t component, const UdpPeer& to, const uint8_t* bytes, size_t length);
  void worker();
  void answer_with_error(const uint8_t* bytes, size_t length, const UdpPeer& source,
                         uint16_t component);

  StunIo io_;
  mutable std::mutex config_mutex_;
  int family_ = 0;
  bool rtcp_mux_ = true;
  int sockets_[2] = {-1, -1};
  uint16_t ports_[2] = {0, 0};
  std::atomic<bool> open_{false};
  std::thread worker_;

  std::atomic<bool> deaf_{false};
  std::atomic<uint16_t> error_answer_{0};
  std::atomic<bool> send_permitted_{true};
  std::atomic<bool> media_started_{false};

  std::mutex remote_mutex_;
  std::string remote_host_;
  uint16_t remote_rtp_ = 0;
  uint16_t remote_rtcp_ = 0;

  std::mutex answering_mutex_;
  IceAnsweringConfig answering_;
};

// Results a FakeIceTransport gives to run_ice_check, in order; when the
// script is empty every check times out at once.
struct FakeCheckResult {
  int code = 0;
  uint32_t error_code = 0;
};

class FakeIceTransport : public IceTransport {
 public:
  std::deque<FakeCheckResult> script;
  std::vector<IceCheckTransaction> checks;  // every check asked for
  bool open = true;
  bool send_permitted = true;
  int answer_role_result = 0;
  uint32_t answer_role = 0;
  // Called inside run_ice_check, e.g. to move a test clock on.
  std::function<void()> during_check;

  bool is_open() override { return open; }
  void set_media_send_permitted(bool permitted) override { send_permitted = permitted; }
  int set_remote_endpoint(const std::string&, uint16_t, uint16_t) override { return 0; }
  int start_media() override { return 0; }
  int enable_ice_answering(const IceAnsweringConfig&) override { return 0; }
  void disable_ice_answering() override {}
  int set_ice_answer_role(uint32_t role) override {
    answer_role = role;
    return answer_role_result;
  }
  void interrupt_ice_checks() override {}
  int run_ice_check(const IceCheckTransaction& check, IceCheckOutcome* outcome) override;
};

}  // namespace quillon::media::testing
