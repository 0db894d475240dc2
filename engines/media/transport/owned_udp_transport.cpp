/*
 * Carries one call's RTP and RTCP over UDP sockets owned by a session, with STUN and ZRTP arriving
 * on the same ports. `reserve` binds the sockets, registers the session for its call and starts a
 * worker thread, which polls, sorts datagrams by their first bytes and passes media to the
 * callbacks. Media that arrives before `start_media` waits in a bounded queue and is replayed in
 * order. Sending runs on the caller's thread through `send_packet`, and `close` joins the worker
 * before it retires the descriptors. Separate mutexes guard configuration, remote addresses,
 * security, early packets and sending.
 */
#include "engines/media/transport/owned_udp_transport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "engines/media/rtp/rtcp_packet.h"
#include "engines/media/rtp/rtp_header.h"
#include "engines/media/transport/media_registry.h"
#include "engines/media/transport/owned_media_log.h"
#include "engines/media/transport/owned_udp_transport_state.h"

namespace quillon::media {
namespace {

// Both limits apply together. Sixteen datagrams of 65,535 bytes make 1,048,560, so with such sizes
// the byte limit acts first; 512 packets of 200 bytes take only 102,400, so there the count acts
// first.
constexpr size_t kEarlyPacketLimit = 512;
constexpr size_t kEarlyByteLimit = 1048576;
// The longest single wait in `poll`, which also sets how often reports, keepalives and ZRTP steps
// get their turn when no datagram arrives.
constexpr int kWorkerWaitMs = 100;

// Selector 1 means IPv6; every other value falls back to IPv4.
int socket_family(int32_t selector) { return selector == 1 ? AF_INET6 : AF_INET; }

// Binds one UDP socket; 0 with the descriptor and its port, or a transport code.
int bind_socket(int32_t family_selector, const std::string& bind_address, uint16_t port, int& fd_out,
                uint16_t& port_out) {
  int af = socket_family(family_selector);
  int fd = ::socket(af, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (fd < 0) return kTransportSocketFailed;
  sockaddr_storage address{};
  socklen_t length = 0;
  if (af == AF_INET) {
    auto* in = reinterpret_cast<sockaddr_in*>(&address);
    in->sin_family = AF_INET;
    in->sin_port = htons(port);
    in->sin_addr.s_addr = htonl(INADDR_ANY);
    // The address must be numeric, since `inet_pton` looks up no names. An empty one keeps the
    // wildcard set above.
    if (!bind_address.empty() && inet_pton(AF_INET, bind_address.c_str(), &in->sin_addr) != 1) {
      ::close(fd);
      return kTransportBadArgument;
    }
    length = sizeof(sockaddr_in);
  } else {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(port);
    in6->sin6_addr = in6addr_any;
    if (!bind_address.empty() && inet_pton(AF_INET6, bind_address.c_str(), &in6->sin6_addr) != 1) {
      ::close(fd);
      return kTransportBadArgument;
    }
    length = sizeof(sockaddr_in6);
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
    ::close(fd);
    return kTransportBindFailed;
  }
  sockaddr_storage bound{};
  socklen_t bound_length = sizeof(bound);
  // With port 0 the kernel picks one, so the real port is read back from the socket.
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &bound_length) != 0) {
    ::close(fd);
    return kTransportSocketFailed;
  }
  MediaEndpoint endpoint;
  endpoint.address = bound;
  endpoint.length = bound_length;
  endpoint.known = true;
  // The outputs are written only on success. The failure paths above close the socket themselves,
  // so the caller owns a descriptor only after a 0.
  fd_out = fd;
  port_out = media_endpoint_port(endpoint);
  return 0;
}

// The registry entry holds plain function pointers, so these four adapters turn `context` back
// into the session that `reserve` stored there as `this`.
int registry_send_rtp(void* context, const uint8_t* bytes, size_t length) {
  return static_cast<OwnedUdpTransportSession*>(context)->send_packet(bytes, length, false);
}

int registry_send_rtcp(void* context, const uint8_t* bytes, size_t length) {
  return static_cast<OwnedUdpTransportSession*>(context)->send_packet(bytes, length, true);
}

bool registry_verify_sas(void* context, const std::string& sas, bool verified) {
  return static_cast<OwnedUdpTransportSession*>(context)->verify_sas(sas, verified);
}

std::string registry_security_json(void* context) {
  return static_cast<OwnedUdpTransportSession*>(context)->security_summary_json();
}

}  // namespace

// Uses the steady clock, so report deadlines do not move when the wall clock is set.
uint64_t transport_now_ms() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// The finer unit serves packet arrival times and the delay in receiver reports; do not compare it
// with the millisecond deadlines.
uint64_t transport_now_us() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

bool same_media_endpoint(const MediaEndpoint& a, const MediaEndpoint& b) { return same_udp_peer(a, b); }

// Ignores the port, so one host that sends from 4000 and later from 4002 still matches. An unknown
// endpoint matches nothing, not even another unknown one.
bool same_media_host(const MediaEndpoint& a, const MediaEndpoint& b) {
  if (!a.known || !b.known || a.address.ss_family != b.address.ss_family) return false;
  if (a.address.ss_family == AF_INET) {
    const auto& x = reinterpret_cast<const sockaddr_in&>(a.address);
    const auto& y = reinterpret_cast<const sockaddr_in&>(b.address);
    return x.sin_addr.s_addr == y.sin_addr.s_addr;
  }
  if (a.address.ss_family == AF_INET6) {
    const auto& x = reinterpret_cast<const sockaddr_in6&>(a.address);
    const auto& y = reinterpret_cast<const sockaddr_in6&>(b.address);
    // The same link-local address on two interfaces names two hosts, hence the scope id.
    return x.sin6_scope_id == y.sin6_scope_id && std::memcmp(&x.sin6_addr, &y.sin6_addr, 16) == 0;
  }
  return false;
}

int resolve_udp_endpoint(const std::string& host, uint16_t port, int address_family, MediaEndpoint& out) {
  return resolve_udp_peer(host, port, address_family, out);
}

// Gives numeric text without the port or IPv6 scope, and an empty string for an unknown endpoint
// or another address family.
std::string media_endpoint_address(const MediaEndpoint& endpoint) {
  if (!endpoint.known) return {};
  char text[INET6_ADDRSTRLEN] = {};
  if (endpoint.address.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(endpoint.address);
    if (inet_ntop(AF_INET, &in.sin_addr, text, sizeof(text)) == nullptr) return {};
  } else if (endpoint.address.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(endpoint.address);
    if (inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof(text)) == nullptr) return {};
  } else {
    return {};
  }
  return text;
}

// The result is in host byte order; 0 stands for an unknown endpoint or another address family.
uint16_t media_endpoint_port(const MediaEndpoint& endpoint) {
  if (!endpoint.known) return 0;
  if (endpoint.address.ss_family == AF_INET)
    return ntohs(reinterpret_cast<const sockaddr_in&>(endpoint.address).sin_port);
  if (endpoint.address.ss_family == AF_INET6)
    return ntohs(reinterpret_cast<const sockaddr_in6&>(endpoint.address).sin6_port);
  return 0;
}

// The list holds pointers because atomics cannot be copied. A counter left out of it would carry
// its total into the next reservation.
void OwnedUdpTransportSession::State::Counters::clear() {
  for (auto* c : {&rtp_sent, &rtp_received, &rtcp_sent, &rtcp_received, &reports_sent, &sender_reports_received,
                  &source_rejects, &auth_failures, &malformed, &payload_type_rejects, &ssrc_rejects, &socket_errors,
                  &nat_keepalives_sent}) {
    c->store(0);
  }
}

// Each failure is counted, but only the first after a `reserve` is logged, since under mux this
// can run for every packet.
bool OwnedUdpTransportSession::State::set_traffic_class(int fd, int32_t traffic_class, const char* step) {
  int value = traffic_class;
  int result = family.load() == 1 ? ::setsockopt(fd, IPPROTO_IPV6, IPV6_TCLASS, &value, sizeof(value))
                                  : ::setsockopt(fd, IPPROTO_IP, IP_TOS, &value, sizeof(value));
  if (result == 0) return true;
  // Saved first, because the calls below may overwrite `errno`.
  int error = errno;
  counters.socket_errors++;
  if (!qos_failure_logged.exchange(true)) {
    owned_media_log(2, "QoS marking failed: %s (socket error %d)", step, error);
  }
  return false;
}

int OwnedUdpTransportSession::State::send_datagram(int fd, const MediaEndpoint& to, const uint8_t* bytes,
                                                   size_t length) {
  ssize_t sent = ::sendto(fd, bytes, length, 0, reinterpret_cast<const sockaddr*>(&to.address), to.length);
  // A datagram goes out whole or not at all, so a short count is treated as a failure too.
  if (sent < 0 || static_cast<size_t>(sent) != length) {
    counters.socket_errors++;
    return kTransportSendFailed;
  }
  return 0;
}

// The hooks capture this State by address, so it must not move; the session keeps it behind a
// `unique_ptr`. They read flags and ports when called, so a later mux change reaches STUN without
// rebuilding it. Component 2 is RTCP, and any other number gets the RTP port.
OwnedUdpTransportSession::State::State(OwnedUdpTransportSession* owner)
    : session(owner),
      stun(StunIoHooks{
          [this](uint16_t component, const UdpPeer& to, const uint8_t* bytes, size_t length) {
            return stun_send(component, to, bytes, length);
          },
          [this] { return reserved.load(); },
          [this] { return rtcp_mux.load(); },
          [this](uint16_t component) { return component == 2 ? local_rtcp_port.load() : local_rtp_port.load(); },
          [this](const std::string& host, uint16_t port, UdpPeer& out) {
            return resolve_udp_endpoint(host, port, family.load(), out);
          }}) {}

OwnedUdpTransportSession::OwnedUdpTransportSession() : state_(std::make_unique<State>(this)) {}

// Joins the worker, since destroying a joinable `std::thread` ends the process.
OwnedUdpTransportSession::~OwnedUdpTransportSession() { close(); }

int OwnedUdpTransportSession::reserve(const OwnedUdpTransportConfig& config,
                                      const OwnedUdpTransportCallbacks& callbacks) {
  // Checked before `close`, so a refused configuration leaves a running session as it was. Twelve
  // bytes is the fixed RTP header, and 65,535 is the top of the 16-bit UDP length. A negative
  // payload type passes, and turns off the payload type check in `deliver`.
  if (config.call_id < 0 || config.datagram_size < 12 || config.datagram_size > 65535 ||
      config.receive_payload_type > 127 || config.clock_rate == 0 ||
      (config.qos_enabled && (config.rtp_traffic_class < 0 || config.rtp_traffic_class > 255 ||
                              config.rtcp_traffic_class < 0 || config.rtcp_traffic_class > 255))) {
    // A negative class is refused too: IPv4 would take -1 as TOS 255.
    return kTransportBadArgument;
  }
  // Runs before `config_mutex` is taken, because `close` locks that mutex itself. If a later step
  // fails, the earlier reservation is already gone.
  close();
  State& s = *state_;
  std::lock_guard<std::mutex> lock(s.config_mutex);
  s.config = config;
  s.callbacks = callbacks;
  // The worker and the senders read these copies without `config_mutex`, so they are kept apart
  // from `s.config`.
  s.rtcp_mux = config.rtcp_mux;
  s.receive_payload_type = config.receive_payload_type;
  s.clock_rate = config.clock_rate;
  s.family = config.address_family;
  s.qos_enabled = config.qos_enabled;
  s.rtp_class = config.rtp_traffic_class;
  s.rtcp_class = config.rtcp_traffic_class;
  s.media_active = false;
  s.clear_early_packets();
  s.send_permitted = true;
  s.rtp_stats->reset();
  s.counters.clear();
  s.stun.reset();
  s.stun.counters().clear();
  s.last_lsr = 0;
  s.last_sr_arrival_us = 0;
  s.next_report_ms = 0;
  s.next_keepalive_ms = 0;
  s.qos_failure_logged = false;
  s.class_switching = true;

  int rtp_fd = -1;
  uint16_t rtp_port = 0;
  int result = bind_socket(config.address_family, config.bind_address, config.rtp_port, rtp_fd, rtp_port);
  if (result != 0) return result;
  // A marking failure is counted and logged but does not fail the reservation.
  if (config.qos_enabled) s.set_traffic_class(rtp_fd, config.rtp_traffic_class, "qos-set-rtp-class");
  int rtcp_fd = -1;
  // With mux there is no second socket: the RTCP port equals the RTP port and the descriptor stays
  // -1.
  uint16_t rtcp_port = rtp_port;
  if (!config.rtcp_mux) {
    result = bind_socket(config.address_family, config.bind_address, config.rtcp_port, rtcp_fd, rtcp_port);
    if (result != 0) {
      ::close(rtp_fd);
      return result;
    }
    if (config.qos_enabled) s.set_traffic_class(rtcp_fd, config.rtcp_traffic_class, "qos-set-rtcp-class");
  }
  MediaTransportEntry entry;
  entry.context = this;
  entry.send_rtp = registry_send_rtp;
  entry.send_rtcp = registry_send_rtcp;
  entry.verify_sas = registry_verify_sas;
  entry.security_json = registry_security_json;
  // The entry becomes visible while `reserved` is still false, so a send that comes through the
  // registry this early gets `kTransportNotReserved`.
  if (!register_call_transport(config.call_id, config.media_kind, entry)) {
    ::close(rtp_fd);
    if (rtcp_fd >= 0) ::close(rtcp_fd);
    return kTransportBadArgument;
  }
  s.rtp_socket = rtp_fd;
  s.rtcp_socket = rtcp_fd;
  s.local_rtp_port = rtp_port;
  s.local_rtcp_port = rtcp_port;
  // Set only once registration has succeeded, so a `close` after a failed `reserve` finds -1 and
  // unregisters nothing.
  s.call_id = config.call_id;
  // If this gives -1, `poll` ignores the entry and the worker notices a `close` at its next
  // timeout instead.
  s.wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // Must be true before the thread starts, or `run_worker` would leave its loop at once.
  s.reserved = true;
  size_t datagram_size = config.datagram_size;
  s.worker = std::thread([&s, datagram_size] { s.run_worker(datagram_size); });
  return 0;
}

// The lock makes this wait for a `reserve` in progress. After `close` the port is 0.
uint16_t OwnedUdpTransportSession::local_rtp_port() const {
  std::lock_guard<std::mutex> lock(state_->config_mutex);
  return state_->local_rtp_port;
}

uint16_t OwnedUdpTransportSession::local_rtcp_port() const {
  std::lock_guard<std::mutex> lock(state_->config_mutex);
  return state_->local_rtcp_port;
}

bool OwnedUdpTransportSession::is_open() const { return state_->reserved.load(); }

// The session keeps ownership of both descriptors. -1 means closed or, for RTCP, also a
// reservation made with mux.
int OwnedUdpTransportSession::native_rtp_socket() const { return state_->rtp_socket.load(); }
int OwnedUdpTransportSession::native_rtcp_socket() const { return state_->rtcp_socket.load(); }

// The host is resolved once and the RTCP endpoint is copied from the result, so both share one
// address. That happens before `remote_mutex` is taken, because a slow name lookup would hold up
// senders and the worker.
int OwnedUdpTransportSession::set_remote_endpoint(const std::string& host, uint16_t rtp_port, uint16_t rtcp_port) {
  State& s = *state_;
  if (!s.reserved) return kTransportNotReserved;
  bool mux = s.rtcp_mux;
  if (host.empty() || rtp_port == 0 || (rtcp_port == 0 && !mux)) return kTransportBadArgument;
  MediaEndpoint rtp;
  int result = resolve_udp_endpoint(host, rtp_port, s.family, rtp);
  if (result != 0) return result;
  MediaEndpoint rtcp = rtp;
  // With ports 4000 and 4001, RTCP goes to 4001, or to 4000 under mux, where `rtcp_port` is
  // ignored and may be 0.
  uint16_t port = htons(mux ? rtp_port : rtcp_port);
  if (rtcp.address.ss_family == AF_INET) {
    reinterpret_cast<sockaddr_in&>(rtcp.address).sin_port = port;
  } else {
    reinterpret_cast<sockaddr_in6&>(rtcp.address).sin6_port = port;
  }
  std::lock_guard<std::mutex> lock(s.remote_mutex);
  // Compared before the overwrite: repeating the same endpoints leaves the keepalive schedule
  // alone, while new ones reset it.
  bool unchanged = s.remote_rtp.known && same_media_endpoint(rtp, s.remote_rtp) &&
                   same_media_endpoint(rtcp, s.remote_rtcp);
  s.remote_rtp = rtp;
  s.remote_rtcp = rtcp;
  if (!unchanged) s.next_keepalive_ms = 0;
  return 0;
}

// Choose mux before `set_remote_endpoint`, which derives the RTCP destination from the flag as it
// stands at that call.
int OwnedUdpTransportSession::select_rtcp_mux(bool on) {
  State& s = *state_;
  if (!s.reserved) return kTransportNotReserved;
  // Asking for the current setting succeeds even while media runs.
  if (s.rtcp_mux == on) return 0;
  // Turning mux off needs the second socket, which exists only if `reserve` ran without mux.
  // Turning it on leaves that socket open, but `deliver` then drops what arrives there.
  if (s.media_active || s.stun.ice_answering_set() || (!on && s.rtcp_socket < 0)) return kTransportBadArgument;
  s.rtcp_mux = on;
  return 0;
}

int OwnedUdpTransportSession::set_receive_format(int32_t payload_type, int32_t clock_rate) {
  State& s = *state_;
  if (payload_type < 0 || payload_type > 127 || clock_rate == 0) return kTransportBadArgument;
  std::lock_guard<std::mutex> lock(s.config_mutex);
  if (!s.reserved) return kTransportNotReserved;
  // Once media runs the format changes only through `change_receive_format`, which also restarts
  // the statistics.
  if (s.media_active) return kTransportBadArgument;
  s.config.receive_payload_type = payload_type;
  s.config.clock_rate = clock_rate;
  s.receive_payload_type = payload_type;
  s.clock_rate = clock_rate;
  return 0;
}

int OwnedUdpTransportSession::change_receive_format(int32_t payload_type, int32_t clock_rate) {
  State& s = *state_;
  if (payload_type < 0 || payload_type > 127 || clock_rate == 0) return kTransportBadArgument;
  std::lock_guard<std::mutex> lock(s.config_mutex);
  if (!s.reserved) return kTransportNotReserved;
  s.config.receive_payload_type = payload_type;
  s.config.clock_rate = clock_rate;
  s.receive_payload_type = payload_type;
  s.clock_rate = clock_rate;
  // RTP jitter is measured in ticks of the clock rate, so figures from the old format cannot be
  // carried on.
  s.rtp_stats->reset();
  return 0;
}

void OwnedUdpTransportSession::set_telephone_event_payload_type(int32_t payload_type) {
  // -1 switches the exception in `deliver` off, because an RTP payload type is never negative.
  state_->telephone_event_payload_type = payload_type >= 0 && payload_type <= 127 ? payload_type : -1;
}

int OwnedUdpTransportSession::start_media() {
  State& s = *state_;
  if (!s.reserved) return kTransportNotReserved;
  {
    std::lock_guard<std::mutex> lock(s.remote_mutex);
    if (!s.remote_rtp.known || !s.remote_rtcp.known) return kTransportNoRemote;
  }
  // Reset ahead of the replay, so the held packets count in the new statistics.
  s.rtp_stats->reset();
  s.media_active = true;
  s.next_keepalive_ms = 0;
  s.send_permitted = true;
  // Runs the receive callbacks on this thread for the held packets, before the worker can deliver
  // a newer one.
  s.replay_early_packets();
  uint32_t interval = s.config.report_interval_ms;
  if (interval != 0) s.next_report_ms = transport_now_ms() + interval;
  return 0;
}

void OwnedUdpTransportSession::set_media_send_permitted(bool permitted) { state_->send_permitted = permitted; }

// The registry, the receiver reports and `send_rtcp_pli` all send through here, so the permission,
// ZRTP and SRTP steps apply to each of them. The caller's bytes are copied because protection
// changes the packet in place.
int OwnedUdpTransportSession::send_packet(const uint8_t* bytes, size_t length, bool rtcp) {
  State& s = *state_;
  if (bytes == nullptr || length == 0) return kTransportBadArgument;
  if (!s.reserved) return kTransportNotReserved;
  if (!s.send_permitted) return kTransportNotPermitted;
  // One buffer per sending thread, with room for the SRTP trailer: no heap
  // allocation per packet once it has grown to the largest packet sent.
  thread_local std::vector<uint8_t> packet;
  packet.reserve(length + kSrtpTrailerRoom);
  packet.assign(bytes, bytes + length);
  bool protect = false;
  {
    std::lock_guard<std::mutex> lock(s.security_mutex);
    // Once a ZRTP session exists, neither RTP nor RTCP goes out until it reports secure.
    if (s.zrtp && s.zrtp->status().state != kZrtpSecure) return kTransportZrtpNotSecure;
    protect = s.srtp->is_active();
  }
  // The context's own send lock serialises protection with rekeying.
  if (protect) {
    int result = rtcp ? s.srtp->protect_rtcp(packet) : s.srtp->protect_rtp(packet);
    if (result != 0) return result;
  }
  MediaEndpoint to;
  {
    // Copied out so that the lock is not held during the send; the worker may replace the endpoint
    // when it follows a source.
    std::lock_guard<std::mutex> lock(s.remote_mutex);
    to = rtcp ? s.remote_rtcp : s.remote_rtp;
  }
  if (!to.known) return kTransportNoRemote;
  bool mux = s.rtcp_mux;
  std::lock_guard<std::mutex> lock(s.send_mutex);
  // close retires the sockets under this lock, so a descriptor read here is live.
  int fd = (rtcp && !mux) ? s.rtcp_socket.load() : s.rtp_socket.load();
  // Checked again under the lock, because `close` may have run since the first check.
  if (fd < 0 || !s.reserved) return kTransportNotReserved;
  // Under mux, RTP and RTCP share one socket but may carry different classes. The class is set
  // before each send and put back to the RTP one after an RTCP packet, while `send_mutex` keeps
  // another sender from going out in between with the wrong class.
  bool switching = mux && s.qos_enabled && s.class_switching;
  if (switching && !s.set_traffic_class(fd, rtcp ? s.rtcp_class : s.rtp_class, "qos-set-traffic-class")) {
    // A socket that refuses the option is not asked again until the next `reserve`; the packet
    // itself still goes out.
    s.class_switching = false;
    switching = false;
  }
  int result = s.send_datagram(fd, to, packet.data(), packet.size());
  if (switching && rtcp && !s.set_traffic_class(fd, s.rtp_class, "qos-restore-rtp-class")) {
    s.class_switching = false;
  }
  // Judged only after the class is restored, so a failed RTCP send does not leave its class on the
  // socket.
  if (result != 0) return kTransportSendFailed;
  (rtcp ? s.counters.rtcp_sent : s.counters.rtp_sent)++;
  return 0;
}

// No lock spans the whole copy, so figures read while traffic runs may be a packet apart.
OwnedUdpTransportStats OwnedUdpTransportSession::stats() const {
  const State& s = *state_;
  OwnedUdpTransportStats out;
  out.rtp_sent = s.counters.rtp_sent;
  out.rtp_received = s.counters.rtp_received;
  out.rtcp_sent = s.counters.rtcp_sent;
  out.rtcp_received = s.counters.rtcp_received;
  out.reports_sent = s.counters.reports_sent;
  out.sender_reports_received = s.counters.sender_reports_received;
  out.last_lsr = s.last_lsr;
  out.source_rejects = s.counters.source_rejects;
  out.auth_failures = s.counters.auth_failures;
  out.malformed = s.counters.malformed;
  out.payload_type_rejects = s.counters.payload_type_rejects;
  out.ssrc_rejects = s.counters.ssrc_rejects;
  RtpReceiveSnapshot snap = s.rtp_stats->snapshot();
  out.highest_sequence = snap.highest_sequence;
  out.expected = snap.expected;
  out.lost = snap.lost;
  out.duplicates = snap.duplicates;
  out.reordered = snap.reordered;
  out.jitter = snap.jitter;
  out.socket_errors = s.counters.socket_errors;
  out.nat_keepalives_sent = s.counters.nat_keepalives_sent;
  StunIoCounters& c = const_cast<State&>(s).stun.counters();
  out.stun_requests_sent = c.stun_requests_sent;
  out.stun_responses_accepted = c.stun_responses_accepted;
  out.stun_messages_ignored = c.stun_messages_ignored;
  out.stun_timeouts = c.stun_timeouts;
  out.ice_checks_sent = c.ice_checks_sent;
  out.ice_check_successes = c.ice_check_successes;
  out.ice_responses_rejected = c.ice_responses_rejected;
  out.ice_check_timeouts = c.ice_check_timeouts;
  out.ice_requests_accepted = c.ice_requests_accepted;
  out.ice_responses_sent = c.ice_responses_sent;
  out.ice_requests_dropped = c.ice_requests_dropped;
  out.role_conflicts = c.role_conflicts;
  out.ice_requests_reported = c.ice_requests_reported;
  out.ice_requests_refused = c.ice_requests_refused;
  return out;
}

// The order matters. Clearing `reserved` turns new sends away and lets the worker's loop end. The
// thread is then joined without `config_mutex` held, and only after that are the descriptors
// closed, so the worker cannot poll a number the system has since given to something else. A
// repeated `close` finds no thread, no call id and descriptors of -1, so there is nothing left to
// stop.
void OwnedUdpTransportSession::close() {
  State& s = *state_;
  int32_t call_id;
  uint8_t media_kind;
  std::thread worker;
  {
    std::lock_guard<std::mutex> lock(s.config_mutex);
    call_id = s.call_id;
    media_kind = s.config.media_kind;
    s.reserved = false;
    s.send_permitted = false;
    worker = std::move(s.worker);
  }
  s.stun.wake();
  int wake_fd = s.wake_fd.load();
  if (wake_fd >= 0) {
    uint64_t one = 1;
    // Makes `poll` return at once instead of after up to 100 ms.
    ssize_t written = ::write(wake_fd, &one, sizeof(one));
    (void)written;
  }
  // Passing `this` spares an entry that another session has since put in the same slot.
  if (call_id >= 0) unregister_call_transport(call_id, media_kind, this);
  // The receive callbacks run on the worker and must not close their own transport.
  if (worker.joinable()) worker.join();
  std::lock_guard<std::mutex> lock(s.config_mutex);
  {
    // Waits for a send in progress, so its descriptor is not closed under it.
    std::lock_guard<std::mutex> send(s.send_mutex);
    int rtp_fd = s.rtp_socket.exchange(-1);
    int rtcp_fd = s.rtcp_socket.exchange(-1);
    if (rtp_fd >= 0) ::close(rtp_fd);
    if (rtcp_fd >= 0) ::close(rtcp_fd);
  }
  int old_wake_fd = s.wake_fd.exchange(-1);
  if (old_wake_fd >= 0) ::close(old_wake_fd);
  s.local_rtp_port = 0;
  s.local_rtcp_port = 0;
  {
    std::lock_guard<std::mutex> remote(s.remote_mutex);
    s.remote_rtp = MediaEndpoint{};
    s.remote_rtcp = MediaEndpoint{};
  }
  {
    std::lock_guard<std::mutex> security(s.security_mutex);
    s.zrtp.reset();
    s.srtp->clear();
  }
  s.stun.reset();
  s.media_active = false;
  s.clear_early_packets();
  s.call_id = -1;
}

// ---- socket worker and receive path ----

void OwnedUdpTransportSession::State::run_worker(size_t datagram_size) {
  // `recvfrom` cuts a longer datagram to this size.
  std::vector<uint8_t> buffer(datagram_size);
  // Each datagram is copied into this one, which keeps its capacity.
  std::vector<uint8_t> datagram;
  datagram.reserve(datagram_size);
  while (reserved) {
    pollfd fds[3];
    nfds_t count = 0;
    fds[count++] = pollfd{rtp_socket.load(), POLLIN, 0};
    int rtcp_fd = rtcp_socket.load();
    if (rtcp_fd >= 0) fds[count++] = pollfd{rtcp_fd, POLLIN, 0};
    // The wake descriptor goes last and is not in `count`, so the loop below never reads from it.
    // Index 0 is the RTP socket and index 1, when present, the RTCP one.
    fds[count] = pollfd{wake_fd.load(), POLLIN, 0};
    int ready = ::poll(fds, count + 1, kWorkerWaitMs);
    if (ready < 0) {
      if (errno != EINTR) {
        counters.socket_errors++;
        // Do not spin on a wait that keeps failing; stay responsive to close.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      continue;
    }
    for (nfds_t i = 0; i < count && ready > 0; ++i) {
      // `POLLERR` leads to a read as well: `recvfrom` fetches the pending error, which would
      // otherwise make `poll` return at once each time.
      if ((fds[i].revents & (POLLIN | POLLERR)) == 0) continue;
      --ready;
      MediaEndpoint source;
      source.length = sizeof(source.address);
      ssize_t received = ::recvfrom(fds[i].fd, buffer.data(), buffer.size(), 0,
                                    reinterpret_cast<sockaddr*>(&source.address), &source.length);
      if (received < 0) {
        if (errno != EINTR) counters.socket_errors++;
        continue;
      }
      // An empty UDP datagram is legal but holds nothing to sort or deliver.
      if (received == 0) continue;
      source.known = true;
      datagram.assign(buffer.data(), buffer.data() + received);
      classify(datagram, source, i == 1);
    }
    uint64_t now = transport_now_ms();
    uint64_t due = next_report_ms;
    if (config.report_interval_ms != 0 && config.local_ssrc != 0 && media_active && due != 0 && now >= due) {
      // Steps from the due time and not from `now`, so lateness does not add up: a report due at
      // 5,000 and handled at 5,080 with an interval of 5,000 ms is next due at 10,000.
      next_report_ms = due + config.report_interval_ms;
      send_receiver_report();
    }
    send_nat_keepalives();
    zrtp_step();
  }
}

void OwnedUdpTransportSession::State::send_receiver_report() {
  RtpReportBlock block = rtp_stats->report_block();
  uint32_t lsr = last_lsr;
  uint64_t arrival = last_sr_arrival_us;
  uint32_t dlsr = 0;
  // Without a sender report so far there is nothing to refer to, and both fields go out as 0.
  if (lsr != 0 && arrival != 0) {
    uint64_t now_us = transport_now_us();
    uint64_t elapsed = now_us > arrival ? now_us - arrival : 0;
    // The delay is counted in units of 1/65536 second: 250,000 microseconds give 16,384. After a
    // little over 18 hours it would pass 32 bits, so it is held at the maximum.
    uint64_t value = elapsed * 65536 / 1000000;
    dlsr = value > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
  }
  std::vector<uint8_t> report = build_rtcp_receiver_report(config.local_ssrc, block, lsr, dlsr);
  // Sent through the session, so the report is protected and marked like other RTCP, and counted
  // only if it went out.
  if (session->send_packet(report.data(), report.size(), true) == 0) counters.reports_sent++;
}

void OwnedUdpTransportSession::State::classify(std::vector<uint8_t>& datagram, const MediaEndpoint& source,
                                               bool from_rtcp_socket) {
  const uint8_t* d = datagram.data();
  size_t n = datagram.size();
  // A STUN message has a 20-byte header, two clear top bits and a fixed cookie in bytes 4 to 7.
  // RTP and RTCP of version 2 start with a byte from 128 to 191, so they cannot match.
  if (n >= 20 && d[0] < 64 && d[4] == 0x21 && d[5] == 0x12 && d[6] == 0xA4 && d[7] == 0x42) {
    stun.on_stun_datagram(d, n, source, from_rtcp_socket ? 2 : 1);
    return;
  }
  if (OwnedZrtpSession::is_zrtp_packet(d, n)) {
    on_zrtp_datagram(datagram, source, from_rtcp_socket);
    return;
  }
  hold_or_deliver(datagram, source, from_rtcp_socket);
}

// Only media waits here; STUN and ZRTP have already branched off, so both work before
// `start_media`. A packet that arrives during a replay blocks on `early_mutex` and is delivered
// after the held ones.
void OwnedUdpTransportSession::State::hold_or_deliver(std::vector<uint8_t>& datagram, const MediaEndpoint& source,
                                                      bool from_rtcp_socket) {
  {
    std::lock_guard<std::mutex> lock(early_mutex);
    if (early_mode != kPassing) {
      // Makes room by dropping the oldest packets: with 512 held, the next one pushes out the
      // first.
      while (!early_queue.empty() &&
             (early_queue.size() >= kEarlyPacketLimit || early_bytes + datagram.size() > kEarlyByteLimit)) {
        early_bytes -= early_queue.front().bytes.size();
        early_queue.pop_front();
      }
      if (datagram.size() <= kEarlyByteLimit) {
        early_bytes += datagram.size();
        early_queue.push_back(HeldDatagram{source, from_rtcp_socket, datagram});
      }
      return;
    }
  }
  // Called after the lock is released, so callbacks for live packets run without `early_mutex`.
  deliver(datagram, source, from_rtcp_socket);
}

void OwnedUdpTransportSession::State::replay_early_packets() {
  // Held through the callbacks below, so a callback must not call `start_media` or `close`, which
  // would lock it again on the same thread.
  std::lock_guard<std::mutex> lock(early_mutex);
  early_mode = kReplaying;
  while (!early_queue.empty()) {
    HeldDatagram held = std::move(early_queue.front());
    early_queue.pop_front();
    early_bytes -= held.bytes.size();
    deliver(held.bytes, held.source, held.from_rtcp_socket);
  }
  early_mode = kPassing;
}

// Returns to holding, so media is queued again until the next `start_media`.
void OwnedUdpTransportSession::State::clear_early_packets() {
  std::lock_guard<std::mutex> lock(early_mutex);
  early_queue.clear();
  early_bytes = 0;
  early_mode = kHolding;
}

void OwnedUdpTransportSession::State::deliver(std::vector<uint8_t>& datagram, const MediaEndpoint& source,
                                              bool from_rtcp_socket) {
  bool is_rtcp = from_rtcp_socket;
  if (rtcp_mux) {
    if (from_rtcp_socket) return;
    // Under mux the second byte tells the two apart. A sender report has 200 there and counts as
    // RTCP; payload type 111 gives 111, or 239 with the marker bit, and counts as RTP. Types 64 to
    // 95 with the marker bit fall into the RTCP range, so they do not suit a muxed stream.
    is_rtcp = datagram.size() >= 2 && datagram[1] >= 192 && datagram[1] <= 223;
  }
  bool srtp_active = false;
  {
    std::lock_guard<std::mutex> lock(security_mutex);
    // Media that comes before the ZRTP receive keys is dropped without being counted.
    if (zrtp && !zrtp->receive_keys_ready()) return;
    srtp_active = srtp->is_active();
  }
  bool follow = config.follow_source;
  {
    std::lock_guard<std::mutex> lock(remote_mutex);
    const MediaEndpoint& remote = is_rtcp ? remote_rtcp : remote_rtp;
    bool accept;
    // Without `follow_source` only the exact remote endpoint is accepted, and nothing before one
    // is set. With it, the first source is taken; later ones must share the host unless SRTP is
    // active, where the authentication below decides instead.
    if (!remote.known) {
      accept = follow;
    } else if (!follow) {
      accept = same_media_endpoint(remote, source);
    } else {
      accept = srtp_active || same_media_host(remote, source);
    }
    if (!accept) {
      counters.source_rejects++;
      return;
    }
  }
  // Works on the datagram itself, so the parsers and the callback below see the unprotected
  // packet.
  if (srtp_active) {
    int result = is_rtcp ? srtp->unprotect_rtcp(datagram) : srtp->unprotect_rtp(datagram);
    if (result != 0) {
      counters.auth_failures++;
      return;
    }
    // Only RTP that has passed SRTP confirms the ZRTP session; RTCP does not.
    if (!is_rtcp) {
      std::lock_guard<std::mutex> lock(security_mutex);
      if (zrtp) zrtp->confirm_secure_media();
    }
  }
  if (is_rtcp) {
    if (!is_rtcp_compound(datagram.data(), datagram.size())) {
      counters.malformed++;
      return;
    }
    RtcpSenderReport report;
    if (parse_rtcp_sender_report(datagram.data(), datagram.size(), &report)) {
      // Kept together for the next receiver report, which returns this value with the time passed
      // since its arrival.
      last_lsr = report.lsr;
      last_sr_arrival_us = transport_now_us();
      counters.sender_reports_received++;
    }
  } else {
    RtpHeader header;
    if (parse_rtp_header(datagram.data(), datagram.size(), &header) != 0) {
      counters.malformed++;
      return;
    }
    int32_t wanted_type = receive_payload_type;
    // A negative wanted type accepts all. Telephone events are let through beside the audio type,
    // since they share its stream under their own number.
    if (wanted_type >= 0 && header.payload_type != wanted_type &&
        header.payload_type != telephone_event_payload_type.load()) {
      counters.payload_type_rejects++;
      return;
    }
    if (config.receive_ssrc != 0 && header.ssrc != config.receive_ssrc) {
      counters.ssrc_rejects++;
      return;
    }
    // Comes after the payload type and SSRC checks, so rejected packets do not disturb loss and
    // jitter figures. A refusal by the tracker itself is counted as an SSRC reject.
    if (!rtp_stats->on_rtp_packet(header, transport_now_us(), static_cast<uint32_t>(clock_rate.load()))) {
      counters.ssrc_rejects++;
      return;
    }
  }
  // The send address moves only after every check above has passed, so a rejected datagram cannot
  // redirect outgoing media. RTP and RTCP follow their sources separately.
  if (follow) {
    std::lock_guard<std::mutex> lock(remote_mutex);
    (is_rtcp ? remote_rtcp : remote_rtp) = source;
  }
  OwnedUdpPacketCallback callback = is_rtcp ? callbacks.on_rtcp : callbacks.on_rtp;
  (is_rtcp ? counters.rtcp_received : counters.rtp_received)++;
  // The bytes belong to the receive path and are reused or freed afterwards, so a receiver that
  // needs them longer must copy them.
  if (callback != nullptr) callback(callbacks.owner, call_id, datagram.data(), datagram.size());
}

// Returns the code of `send_packet`, so a request made before the remote endpoint is known or
// while sending is not permitted fails and is not queued.
int send_rtcp_pli(OwnedUdpTransportSession& transport, uint32_t sender_ssrc, uint32_t media_ssrc) {
  std::vector<uint8_t> pli = build_rtcp_pli(sender_ssrc, media_ssrc);
  return transport.send_packet(pli.data(), pli.size(), true);
}

}  // namespace quillon::media
