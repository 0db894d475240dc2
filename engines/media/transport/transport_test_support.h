#pragma once

// Test helpers shared by the transport tests: a plain UDP socket that plays
// the far end, a packet sink for the receive callbacks, and packet builders.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engines/media/transport/owned_udp_transport.h"

namespace quillon::media::testing {

inline std::vector<uint8_t> make_rtp(uint16_t seq, uint8_t payload_type = 111, uint32_t ssrc = 0x11223344,
                                     size_t payload = 80) {
  std::vector<uint8_t> p = {0x80,
                            payload_type,
                            static_cast<uint8_t>(seq >> 8),
                            static_cast<uint8_t>(seq),
                            0,
                            0,
                            static_cast<uint8_t>(seq >> 8),
                            static_cast<uint8_t>(seq),
                            static_cast<uint8_t>(ssrc >> 24),
                            static_cast<uint8_t>(ssrc >> 16),
                            static_cast<uint8_t>(ssrc >> 8),
                            static_cast<uint8_t>(ssrc)};
  for (size_t i = 0; i < payload; ++i) p.push_back(static_cast<uint8_t>(seq + i));
  return p;
}

// A sender report (28 bytes) from `ssrc` with the given NTP time.
inline std::vector<uint8_t> make_sender_report(uint32_t ssrc, uint32_t ntp_seconds, uint32_t ntp_fraction) {
  std::vector<uint8_t> p = {0x80, 200, 0, 6};
  for (uint32_t v : {ssrc, ntp_seconds, ntp_fraction, 1000u, 10u, 1600u}) {
    for (int s = 24; s >= 0; s -= 8) p.push_back(static_cast<uint8_t>(v >> s));
  }
  return p;
}

class UdpProbe {
 public:
  explicit UdpProbe(const char* address = "127.0.0.1") {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in in{};
    in.sin_family = AF_INET;
    inet_pton(AF_INET, address, &in.sin_addr);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&in), sizeof(in));
    socklen_t length = sizeof(in);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&in), &length);
    port_ = ntohs(in.sin_port);
  }
  ~UdpProbe() { ::close(fd_); }
  UdpProbe(const UdpProbe&) = delete;
  UdpProbe& operator=(const UdpProbe&) = delete;

  uint16_t port() const { return port_; }
  int fd() const { return fd_; }

  void send_to(uint16_t port, const std::vector<uint8_t>& bytes) const {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
  }

  // One datagram, or empty after the timeout.
  std::vector<uint8_t> receive(int timeout_ms = 2000) const {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return {};
    std::vector<uint8_t> buffer(65536);
    ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
    if (n <= 0) return {};
    buffer.resize(static_cast<size_t>(n));
    return buffer;
  }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// Collects what a transport hands to its receive callbacks.
class PacketSink {
 public:
  OwnedUdpTransportCallbacks callbacks() {
    OwnedUdpTransportCallbacks c;
    c.owner = this;
    c.on_rtp = [](void* owner, int32_t, const uint8_t* bytes, size_t length) {
      static_cast<PacketSink*>(owner)->add(false, bytes, length);
    };
    c.on_rtcp = [](void* owner, int32_t, const uint8_t* bytes, size_t length) {
      static_cast<PacketSink*>(owner)->add(true, bytes, length);
    };
    return c;
  }

  // Waits up to `timeout_ms` until `count` packets of the kind arrived.
  bool wait_for(bool rtcp, size_t count, int timeout_ms = 3000) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                        [&] { return (rtcp ? rtcp_ : rtp_).size() >= count; });
  }
  std::vector<std::vector<uint8_t>> rtp() {
    std::lock_guard<std::mutex> lock(mutex_);
    return rtp_;
  }
  std::vector<std::vector<uint8_t>> rtcp() {
    std::lock_guard<std::mutex> lock(mutex_);
    return rtcp_;
  }

 private:
  void add(bool rtcp, const uint8_t* bytes, size_t length) {
    std::lock_guard<std::mutex> lock(mutex_);
    (rtcp ? rtcp_ : rtp_).emplace_back(bytes, bytes + length);
    cv_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::vector<uint8_t>> rtp_;
  std::vector<std::vector<uint8_t>> rtcp_;
};

inline OwnedUdpTransportConfig loopback_config(int32_t call_id, bool rtcp_mux = false) {
  OwnedUdpTransportConfig c;
  c.call_id = call_id;
  c.bind_address = "127.0.0.1";
  c.rtcp_mux = rtcp_mux;
  c.clock_rate = 8000;
  c.local_ssrc = 0x0A0B0C0D;
  return c;
}

// Polls `condition` every 5 ms for up to `timeout_ms` (long enough for a
// loaded machine; it ends as soon as the condition holds).
template <typename Condition>
bool eventually(Condition condition, int timeout_ms = 60000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return condition();
}

}  // namespace quillon::media::testing
