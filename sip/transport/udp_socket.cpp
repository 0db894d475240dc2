#include "sip/transport/udp_socket.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

#include "sip/transport/log_text.h"

namespace quillon::sip {
namespace {

constexpr size_t kMaxDatagram = 65507;

}  // namespace

UdpSocket::~UdpSocket() { close(); }

void UdpSocket::close() {
  if (handle != platform::kInvalidSocket) platform::close_socket(handle);
  handle = platform::kInvalidSocket;
  local_address.clear();
  peer.clear();
  local_port = 0;
}

bool UdpSocket::open(const std::string& host, uint16_t port, uint16_t local_port_wanted, std::string& error) {
  close();
  platform::start_sockets();
  std::string port_text = std::to_string(port);
  if (log) log("UDP address lookup host=" + quote_uri_host_for_log(host) + " port=" + port_text);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_protocol = IPPROTO_UDP;
  addrinfo* results = nullptr;
  int rc = ::getaddrinfo(host.c_str(), port_text.c_str(), &hints, &results);
  if (rc != 0) {
    if (log) {
      log("UDP address lookup failed host=" + quote_uri_host_for_log(host) + " port=" + port_text + " getaddrinfo " +
          resolver_error_text(rc));
    }
    error = "Could not resolve SIP UDP endpoint.";
    return false;
  }
  for (addrinfo* ai = results; ai != nullptr; ai = ai->ai_next) {
    std::string ip;
    platform::numeric_host(ai->ai_addr, ai->ai_addrlen, ip);
    if (log) log("UDP socket attempt ip=" + quote_uri_host_for_log(ip) + " port=" + port_text);
    int s = ::socket(ai->ai_family, SOCK_DGRAM, IPPROTO_UDP);
    if (s < 0) {
      if (log) log("UDP socket creation failed " + system_error_text(platform::last_socket_error()));
      continue;
    }
    if (ai->ai_family == AF_INET6 && traffic_class != 0 && !platform::set_ipv6_traffic_class(s, traffic_class)) {
      if (log) log("SIP IPv6 traffic class could not be applied " + system_error_text(platform::last_socket_error()));
    }
    // The result is ignored on purpose: a taken port leaves connect to pick one.
    if (local_port_wanted != 0) (void)platform::bind_unspecified(s, ai->ai_family, local_port_wanted);
    const char* step = nullptr;
    int code = 0;
    sockaddr_storage local{};
    socklen_t local_length = sizeof local;
    std::string local_ip;
    if (::connect(s, ai->ai_addr, ai->ai_addrlen) != 0) {
      step = "connect";
      code = platform::last_socket_error();
    } else if (::getsockname(s, reinterpret_cast<sockaddr*>(&local), &local_length) != 0) {
      step = "getsockname";
      code = platform::last_socket_error();
    } else if ((code = platform::numeric_host(&local, local_length, local_ip)) != 0) {
      step = "getnameinfo";
    }
    if (step == nullptr) {
      handle = s;
      local_address = local_ip;
      local_port = platform::address_port(&local);
      break;
    }
    if (log) {
      std::string reason = std::strcmp(step, "getnameinfo") == 0 ? resolver_error_text(code) : system_error_text(code);
      log(std::string("UDP socket ") + step + " failed ip=" + quote_uri_host_for_log(ip) + " port=" + port_text + " " +
          reason);
    }
    platform::close_socket(s);
    local_address.clear();
    local_port = 0;
  }
  ::freeaddrinfo(results);
  if (handle == platform::kInvalidSocket) {
    error = "Could not connect SIP UDP socket.";
    return false;
  }
  peer = (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + port_text;
  if (log) {
    log("UDP socket ready host=" + quote_uri_host_for_log(host) + " port=" + port_text +
        " local_ip=" + quote_uri_host_for_log(local_address) + " local_port=" + std::to_string(local_port));
  }
  error.clear();
  return true;
}

bool UdpSocket::send(std::span<const uint8_t> bytes, std::string& error) {
  if (bytes.empty() || bytes.size() > kMaxDatagram || handle == platform::kInvalidSocket) {
    error = "Invalid SIP datagram size or socket.";
    return false;
  }
  ssize_t n = platform::send_bytes(handle, bytes.data(), bytes.size());
  if (n < 0) {
    error = udp_error_text("send", peer, platform::last_socket_error());
    return false;
  }
  if (static_cast<size_t>(n) < bytes.size()) {
    error = "SIP UDP send to " + peer + " was incomplete.";
    return false;
  }
  return true;
}

bool UdpSocket::receive(std::span<uint8_t> buffer, size_t& length, std::string& error) {
  length = 0;
  ssize_t n = platform::receive_datagram(handle, buffer.data(), buffer.size());
  if (n < 0) {
    error = udp_error_text("receive", peer, platform::last_socket_error());
    return false;
  }
  length = static_cast<size_t>(n);
  error.clear();
  return true;
}

}  // namespace quillon::sip
