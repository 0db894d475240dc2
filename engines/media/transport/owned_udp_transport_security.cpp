#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "engines/media/transport/owned_udp_transport.h"
#include "engines/media/transport/owned_udp_transport_state.h"

namespace quillon::media {
namespace {

constexpr uint64_t kLocalCacheLifetimeUs = 1000000;

bool zrtp_failed(int state) { return state == kZrtpFailedPeer || state == kZrtpFailed; }

// The local address the system routes toward `remote`; empty when any step fails.
std::string route_local_address(const MediaEndpoint& remote) {
  int fd = ::socket(remote.address.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (fd < 0) return {};
  std::string text;
  // Connecting a UDP socket sends nothing; it only picks the route.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&remote.address), remote.length) == 0) {
    MediaEndpoint local;
    local.length = sizeof(local.address);
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local.address), &local.length) == 0) {
      local.known = true;
      text = media_endpoint_address(local);
    }
  }
  ::close(fd);
  return text;
}

}  // namespace

std::string OwnedUdpTransportSession::State::encryption_word_locked() const {
  if (zrtp) {
    int state = zrtp->status().state;
    if (state == kZrtpSecure) return "ZRTP-SRTP";
    if (zrtp_failed(state)) return "ZRTP failed";
    return "ZRTP negotiating";
  }
  return srtp->is_active() ? "SRTP" : "None";
}

int OwnedUdpTransportSession::set_srtp_keys(int suite, const uint8_t* local_key, size_t local_length,
                                            const uint8_t* remote_key, size_t remote_length) {
  State& s = *state_;
  if (!s.reserved) return kTransportNotReserved;
  std::lock_guard<std::mutex> lock(s.security_mutex);
  if (s.zrtp) return kTransportBadArgument;
  return s.srtp->install_keys(suite, local_key, local_length, remote_key, remote_length);
}

void OwnedUdpTransportSession::clear_srtp() {
  State& s = *state_;
  std::lock_guard<std::mutex> lock(s.security_mutex);
  if (!s.zrtp) s.srtp->clear();
}

bool OwnedUdpTransportSession::prepare_zrtp(const std::string& trust_cache_path, std::string& error) {
  State& s = *state_;
  std::lock_guard<std::mutex> lock(s.security_mutex);
  if (!s.reserved || s.media_active || s.srtp->is_active() || s.zrtp) {
    error = "ZRTP must be configured before media starts";
    return false;
  }
  std::unique_ptr<OwnedZrtpSession> session = make_owned_zrtp_session();
  if (!session) {
    error = "ZRTP is not available";
    return false;
  }
  // Runs inside the session's packet and timer processing, which the
  // transport calls under its security lock.
  OwnedSrtpContext* srtp = s.srtp.get();
  ZrtpKeyInstaller installer = [srtp](int suite, std::span<const uint8_t> local, std::span<const uint8_t> remote) {
    return srtp->install_keys(suite, local.data(), local.size(), remote.data(), remote.size()) == 0;
  };
  if (!session->prepare(trust_cache_path, s.config.local_ssrc, std::move(installer), error)) return false;
  s.zrtp = std::move(session);
  return true;
}

bool OwnedUdpTransportSession::set_zrtp_hashes(const std::vector<std::string>& hashes, std::string& error) {
  State& s = *state_;
  std::lock_guard<std::mutex> lock(s.security_mutex);
  if (!s.zrtp) {
    error = "ZRTP is not configured";
    return false;
  }
  return s.zrtp->set_peer_hello_hashes(hashes, error);
}

std::vector<std::string> OwnedUdpTransportSession::zrtp_hello_hashes() {
  State& s = *state_;
  std::lock_guard<std::mutex> lock(s.security_mutex);
  if (!s.zrtp) return {};
  return s.zrtp->local_hello_hashes();
}

bool OwnedUdpTransportSession::verify_sas(const std::string& sas, bool verified) {
  State& s = *state_;
  std::lock_guard<std::mutex> lock(s.security_mutex);
  if (!s.zrtp || sas.empty()) return false;
  if (s.zrtp->status().sas != sas) return false;
  return s.zrtp->set_sas_verified(verified);
}

bool OwnedUdpTransportSession::security_error(std::string& error) {
  State& s = *state_;
  std::lock_guard<std::mutex> lock(s.security_mutex);
  if (!s.zrtp) return true;
  ZrtpStatus status = s.zrtp->status();
  if (!zrtp_failed(status.state)) return true;
  error = status.error.empty() ? "ZRTP is required but the peer did not negotiate it" : status.error;
  return false;
}

std::string OwnedUdpTransportSession::security_summary_json() {
  State& s = *state_;
  std::lock_guard<std::mutex> lock(s.security_mutex);
  std::string sas;
  bool verified = false;
  if (s.zrtp) {
    ZrtpStatus status = s.zrtp->status();
    if (status.state == kZrtpSecure) {
      sas = status.sas;
      verified = status.sas_verified;
    }
  }
  return "{\"encryption\":\"" + s.encryption_word_locked() + "\",\"zrtpSas\":\"" + sas +
         "\",\"zrtpVerified\":" + (verified ? "true" : "false") + "}";
}

std::string OwnedUdpTransportSession::security_json() {
  State& s = *state_;
  MediaEndpoint remote;
  {
    std::lock_guard<std::mutex> lock(s.remote_mutex);
    remote = s.remote_rtp;
  }
  std::string word;
  bool has_zrtp = false;
  std::string sas;
  bool verified = false;
  {
    std::lock_guard<std::mutex> lock(s.security_mutex);
    word = s.encryption_word_locked();
    if (s.zrtp) {
      has_zrtp = true;
      ZrtpStatus status = s.zrtp->status();
      if (status.state == kZrtpSecure) {
        sas = status.sas;
        verified = status.sas_verified;
      }
    }
  }
  std::string local_address;
  uint16_t local_port = 0;
  {
    std::lock_guard<std::mutex> lock(s.config_mutex);
    local_address = s.config.bind_address;
    local_port = s.local_rtp_port;
  }
  if (local_address.empty() && remote.known) {
    std::lock_guard<std::mutex> lock(s.local_cache_mutex);
    uint64_t now = transport_now_us();
    if (s.local_cache_filled && now - s.local_cache_us < kLocalCacheLifetimeUs &&
        same_media_endpoint(s.local_cache_remote, remote)) {
      local_address = s.local_cache_text;
    } else {
      local_address = route_local_address(remote);
      s.local_cache_filled = true;
      s.local_cache_us = now;
      s.local_cache_text = local_address;
      s.local_cache_remote = remote;
    }
  }
  for (char& c : local_address) {
    if (c == '"' || c == '\\') c = '_';
  }
  std::string out = ",\"remoteAddress\":\"" + media_endpoint_address(remote) +
                    "\",\"remotePort\":" + std::to_string(media_endpoint_port(remote)) + ",\"localAddress\":\"" +
                    local_address + "\",\"localPort\":" + std::to_string(local_port) + ",\"encryption\":\"" + word +
                    "\"";
  if (has_zrtp) {
    out += ",\"zrtpSas\":\"" + sas + "\",\"zrtpVerified\":" + (verified ? "true" : "false");
  }
  out += ",\"natKeepalivesSent\":" + std::to_string(s.counters.nat_keepalives_sent.load());
  return out;
}

void OwnedUdpTransportSession::State::on_zrtp_datagram(const std::vector<uint8_t>& datagram,
                                                       const MediaEndpoint& source, bool from_rtcp_socket) {
  if (from_rtcp_socket || !media_active || !send_permitted) return;
  {
    std::lock_guard<std::mutex> lock(remote_mutex);
    if (!remote_rtp.known || !same_media_endpoint(source, remote_rtp)) {
      counters.source_rejects++;
      return;
    }
  }
  std::lock_guard<std::mutex> lock(security_mutex);
  if (zrtp) zrtp->receive_packet(datagram.data(), datagram.size(), transport_now_ms());
}

void OwnedUdpTransportSession::State::zrtp_step() {
  if (!media_active || !send_permitted) return;
  MediaEndpoint to;
  {
    std::lock_guard<std::mutex> lock(remote_mutex);
    if (!remote_rtp.known) return;
    to = remote_rtp;
  }
  std::vector<std::vector<uint8_t>> packets;
  {
    std::lock_guard<std::mutex> lock(security_mutex);
    if (!zrtp) return;
    uint64_t now = transport_now_ms();
    zrtp->start(now);
    zrtp->poll(now);
    packets = zrtp->take_outgoing_packets();
  }
  for (const std::vector<uint8_t>& packet : packets) {
    if (!send_permitted) break;
    if (packet.empty()) continue;
    std::lock_guard<std::mutex> lock(send_mutex);
    int fd = rtp_socket.load();
    if (fd < 0) break;
    send_datagram(fd, to, packet.data(), packet.size());
  }
}

}  // namespace quillon::media
