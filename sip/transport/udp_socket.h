#pragma once

// The connected UDP socket of a SIP flow.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "platform/net_socket.h"

namespace quillon::sip {

using LogSink = std::function<void(const std::string&)>;

class UdpSocket {
 public:
  UdpSocket() = default;
  ~UdpSocket();
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  // Resolves host and port and connects to the first address that works.
  // A local port that is taken falls back to the one connect picks.
  bool open(const std::string& host, uint16_t port, uint16_t local_port, std::string& error);
  // One datagram of 1..65507 bytes.
  bool send(std::span<const uint8_t> bytes, std::string& error);
  // One datagram; a datagram larger than the buffer is an error.
  bool receive(std::span<uint8_t> buffer, size_t& length, std::string& error);
  void close();
  bool is_open() const { return handle != platform::kInvalidSocket; }

  LogSink log;
  uint32_t traffic_class = 0;
  int handle = platform::kInvalidSocket;
  std::string local_address;
  std::string peer;
  uint16_t local_port = 0;
};

}  // namespace quillon::sip
