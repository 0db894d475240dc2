#include "engines/media/transport/owned_udp_transport.h"
#include "engines/media/transport/owned_udp_transport_state.h"
#include "platform/secure_random.h"

namespace quillon::media {

int OwnedUdpTransportSession::State::stun_send(uint16_t component, const MediaEndpoint& to, const uint8_t* bytes,
                                               size_t length) {
  // Held across the send so close cannot retire the socket underneath it.
  std::lock_guard<std::mutex> lock(config_mutex);
  if (!reserved) return kTransportNotReserved;
  int fd = component == 2 ? rtcp_socket.load() : rtp_socket.load();
  if (fd < 0) return kTransportNotReserved;
  return send_datagram(fd, to, bytes, length);
}

void OwnedUdpTransportSession::State::send_nat_keepalives() {
  uint32_t interval = config.keepalive_interval_ms;
  if (interval == 0 || !media_active || !send_permitted) return;
  uint64_t now = transport_now_ms();
  if (now < next_keepalive_ms) return;
  // ICE keeps the path open with its own checks.
  if (stun.ice_answering_set()) return;
  MediaEndpoint rtp_to, rtcp_to;
  {
    std::lock_guard<std::mutex> lock(remote_mutex);
    if (!remote_rtp.known || !remote_rtcp.known) return;
    rtp_to = remote_rtp;
    rtcp_to = remote_rtcp;
  }
  next_keepalive_ms = now + interval;
  // A STUN Binding indication: type 0x0011, length 0, magic cookie, random id.
  uint8_t message[20] = {0x00, 0x11, 0x00, 0x00, 0x21, 0x12, 0xA4, 0x42};
  if (!platform::secure_random_bytes(message + 8, 12)) return;
  std::lock_guard<std::mutex> lock(send_mutex);
  int rtp_fd = rtp_socket.load();
  if (rtp_fd >= 0 && send_datagram(rtp_fd, rtp_to, message, sizeof(message)) == 0) counters.nat_keepalives_sent++;
  int rtcp_fd = rtcp_socket.load();
  if (!rtcp_mux && rtcp_fd >= 0 && send_datagram(rtcp_fd, rtcp_to, message, sizeof(message)) == 0) {
    counters.nat_keepalives_sent++;
  }
}

int OwnedUdpTransportSession::gather_stun(const StunServerRequest& request, StunBindingResult* result) {
  return state_->stun.gather_stun(request, result);
}

int OwnedUdpTransportSession::run_ice_check(const IceCheckTransaction& check, IceCheckOutcome* outcome) {
  return state_->stun.run_ice_check(check, outcome);
}

int OwnedUdpTransportSession::enable_ice_answering(const IceAnsweringConfig& config) {
  if (!state_->reserved) return kTransportNotReserved;
  return state_->stun.enable_ice_answering(config);
}

void OwnedUdpTransportSession::disable_ice_answering() { state_->stun.disable_ice_answering(); }

int OwnedUdpTransportSession::set_ice_answer_role(uint32_t role) {
  if (!state_->reserved) return kTransportNotReserved;
  return state_->stun.set_ice_answer_role(role);
}

void OwnedUdpTransportSession::interrupt_ice_checks() { state_->stun.interrupt_ice_checks(); }

}  // namespace quillon::media
