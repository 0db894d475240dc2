#include "engines/media/ice/testing/loopback_ice_transport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "engines/media/stun/ice_stun.h"

namespace quillon::media::testing {
namespace {

bool looks_like_stun(const uint8_t* b, size_t n) {
  return n >= 20 && b[0] < 64 && b[4] == 0x21 && b[5] == 0x12 && b[6] == 0xA4 && b[7] == 0x42;
}

int bind_socket(int family, uint16_t& port) {
  const int af = family == 1 ? AF_INET6 : AF_INET;
  const int fd = ::socket(af, SOCK_DGRAM, IPPROTO_UDP);
  if (fd < 0) return -1;
  sockaddr_storage ss{};
  socklen_t len = 0;
  if (af == AF_INET) {
    auto* a = reinterpret_cast<sockaddr_in*>(&ss);
    a->sin_family = AF_INET;
    a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    len = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
    a->sin6_family = AF_INET6;
    a->sin6_addr = in6addr_loopback;
    len = sizeof *a;
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) {
    ::close(fd);
    return -1;
  }
  port = af == AF_INET ? ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port)
                       : ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
  return fd;
}

}  // namespace

LoopbackIceTransport::LoopbackIceTransport()
    : io_(StunIoHooks{
          [this](uint16_t c, const UdpPeer& to, const uint8_t* b, size_t n) {
            return send(c, to, b, n);
          },
          [this] { return open_.load(); },
          [this] { return rtcp_mux_; },
          [this](uint16_t c) { return local_port(c); },
          [this](const std::string& host, uint16_t port, UdpPeer& out) {
            return resolve_udp_peer(host, port, family_, out);
          }}) {}

LoopbackIceTransport::~LoopbackIceTransport() { close(); }

bool LoopbackIceTransport::open(bool rtcp_mux, int family) {
  close();
  std::lock_guard lock(config_mutex_);
  family_ = family;
  rtcp_mux_ = rtcp_mux;
  io_.reset();
  io_.counters().clear();
  for (int i = 0; i < (rtcp_mux ? 1 : 2); ++i) {
    sockets_[i] = bind_socket(family, ports_[i]);
    if (sockets_[i] < 0) {
      for (int& fd : sockets_) {
        if (fd >= 0) ::close(fd);
        fd = -1;
      }
      return false;
    }
  }
  if (rtcp_mux) ports_[1] = ports_[0];
  open_ = true;
  worker_ = std::thread([this] { worker(); });
  return true;
}

void LoopbackIceTransport::close() {
  {
    std::lock_guard lock(config_mutex_);
    open_ = false;
  }
  io_.wake();
  if (worker_.joinable()) worker_.join();
  std::lock_guard lock(config_mutex_);
  for (int& fd : sockets_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  ports_[0] = ports_[1] = 0;
  io_.disable_ice_answering();
}

uint16_t LoopbackIceTransport::local_port(uint16_t component) const {
  std::lock_guard lock(config_mutex_);
  return component == 2 ? ports_[1] : ports_[0];
}

IceAgentCandidate LoopbackIceTransport::host_candidate(uint16_t component,
                                                       const std::string& foundation) const {
  IceAgentCandidate c;
  c.foundation = foundation;
  c.component = component;
  c.type = kIceCandidateHost;
  c.address.family = family_ == 1 ? 2 : 1;
  if (family_ == 1) {
    c.address.address[15] = 1;
  } else {
    c.address.address[0] = 127;
    c.address.address[3] = 1;
  }
  c.address.port = local_port(component);
  c.priority = ice_candidate_priority(kIceCandidateHost, 65535, component);
  return c;
}

int LoopbackIceTransport::send(uint16_t component, const UdpPeer& to, const uint8_t* bytes,
                               size_t length) {
  std::lock_guard lock(config_mutex_);
  if (!open_) return kStunIoNotReserved;
  const int fd = component == 2 && !rtcp_mux_ ? sockets_[1] : sockets_[0];
  const ssize_t sent =
      ::sendto(fd, bytes, length, 0, reinterpret_cast<const sockaddr*>(&to.address), to.length);
  return sent == static_cast<ssize_t>(length) ? 0 : kStunIoSendFailed;
}

void LoopbackIceTransport::worker() {
  std::vector<uint8_t> buffer(65535);
  while (open_) {
    pollfd fds[2];
    int count = 0;
    for (int fd : sockets_) {
      if (fd >= 0) fds[count++] = {fd, POLLIN, 0};
    }
    if (::poll(fds, count, 100) <= 0) continue;
    for (int i = 0; i < count; ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      UdpPeer source;
      source.length = sizeof source.address;
      const ssize_t n = ::recvfrom(fds[i].fd, buffer.data(), buffer.size(), 0,
                                   reinterpret_cast<sockaddr*>(&source.address), &source.length);
      if (n <= 0 || deaf_) continue;
      source.known = true;
      const uint16_t component = fds[i].fd == sockets_[1] ? 2 : 1;
      if (!looks_like_stun(buffer.data(), static_cast<size_t>(n))) continue;
      if (error_answer_ != 0 && buffer[0] == 0 && buffer[1] == 1) {
        answer_with_error(buffer.data(), static_cast<size_t>(n), source, component);
        continue;
      }
      io_.on_stun_datagram(buffer.data(), static_cast<size_t>(n), source, component);
    }
  }
}

void LoopbackIceTransport::answer_with_error(const uint8_t* bytes, size_t length,
                                             const UdpPeer& source, uint16_t component) {
  IceAnsweringConfig a;
  {
    std::lock_guard lock(answering_mutex_);
    a = answering_;
  }
  StunMessage request;
  const IceCredentials local{a.local_ufrag, a.local_password};
  if (check_ice_request(bytes, length, local, a.remote_ufrag, a.role, a.tie_breaker, &request) !=
      0) {
    return;
  }
  StunBindingError e;
  e.transaction_id = request.transaction_id;
  e.software = kStunSoftwareIce;
  e.error_code = error_answer_;
  e.reason = "Forbidden";
  e.integrity_key = ice_password_bytes(local);
  e.fingerprint = true;
  const StunBytes answer = build_stun_binding_error(e);
  send(component, source, answer.data(), answer.size());
}

std::string LoopbackIceTransport::remote_host() {
  std::lock_guard lock(remote_mutex_);
  return remote_host_;
}
uint16_t LoopbackIceTransport::remote_rtp_port() {
  std::lock_guard lock(remote_mutex_);
  return remote_rtp_;
}
uint16_t LoopbackIceTransport::remote_rtcp_port() {
  std::lock_guard lock(remote_mutex_);
  return remote_rtcp_;
}

int LoopbackIceTransport::set_remote_endpoint(const std::string& host, uint16_t rtp_port,
                                              uint16_t rtcp_port) {
  if (!open_) return kStunIoNotReserved;
  if (host.empty() || rtp_port == 0 || (rtcp_port == 0 && !rtcp_mux_)) return kStunIoBadArgument;
  std::lock_guard lock(remote_mutex_);
  remote_host_ = host;
  remote_rtp_ = rtp_port;
  remote_rtcp_ = rtcp_mux_ ? rtp_port : rtcp_port;
  return 0;
}

int LoopbackIceTransport::start_media() {
  if (!open_) return kStunIoNotReserved;
  media_started_ = true;
  send_permitted_ = true;
  return 0;
}

int LoopbackIceTransport::enable_ice_answering(const IceAnsweringConfig& config) {
  if (!open_) return kStunIoNotReserved;
  {
    std::lock_guard lock(answering_mutex_);
    answering_ = config;
  }
  return io_.enable_ice_answering(config);
}

void LoopbackIceTransport::disable_ice_answering() { io_.disable_ice_answering(); }

int LoopbackIceTransport::set_ice_answer_role(uint32_t role) {
  if (!open_) return kStunIoNotReserved;
  {
    std::lock_guard lock(answering_mutex_);
    answering_.role = role;
  }
  return io_.set_ice_answer_role(role);
}

int LoopbackIceTransport::run_ice_check(const IceCheckTransaction& check,
                                        IceCheckOutcome* outcome) {
  return io_.run_ice_check(check, outcome);
}

int LoopbackIceTransport::gather_stun(const StunServerRequest& request,
                                      StunBindingResult* result) {
  return io_.gather_stun(request, result);
}

int FakeIceTransport::run_ice_check(const IceCheckTransaction& check, IceCheckOutcome* outcome) {
  checks.push_back(check);
  if (during_check) during_check();
  if (script.empty()) return kStunIoTimeout;
  const FakeCheckResult r = script.front();
  script.pop_front();
  outcome->error_code = r.error_code;
  return r.code;
}

}  // namespace quillon::media::testing
