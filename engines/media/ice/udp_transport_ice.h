#pragma once

// The UDP media transport as the ICE agent sees it. The media session keeps
// one beside each transport it configures ICE for:
//   UdpTransportIce ice_transport(udp);  config.transport = &ice_transport;

#include "engines/media/ice/ice_transport.h"
#include "engines/media/transport/owned_udp_transport.h"

namespace quillon::media {

class UdpTransportIce final : public IceTransport {
 public:
  explicit UdpTransportIce(OwnedUdpTransportSession& transport) : transport_(transport) {}

  bool is_open() override { return transport_.is_open(); }
  void set_media_send_permitted(bool permitted) override {
    transport_.set_media_send_permitted(permitted);
  }
  int set_remote_endpoint(const std::string& host, uint16_t rtp_port, uint16_t rtcp_port) override {
    return transport_.set_remote_endpoint(host, rtp_port, rtcp_port);
  }
  int start_media() override { return transport_.start_media(); }
  int enable_ice_answering(const IceAnsweringConfig& config) override {
    return transport_.enable_ice_answering(config);
  }
  void disable_ice_answering() override { transport_.disable_ice_answering(); }
  int set_ice_answer_role(uint32_t role) override { return transport_.set_ice_answer_role(role); }
  void interrupt_ice_checks() override { transport_.interrupt_ice_checks(); }
  int run_ice_check(const IceCheckTransaction& check, IceCheckOutcome* outcome) override {
    return transport_.run_ice_check(check, outcome);
  }

 private:
  OwnedUdpTransportSession& transport_;
};

}  // namespace quillon::media
