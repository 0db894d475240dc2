/*
 * Runs a loopback UDP peer on up to two threads that share one socket. The receiver starts in the
 * constructor and stores datagrams under a mutex; the sender runs between `start_tone` and
 * `stop_tone`. Accessors return copies taken under that mutex, so they can be called while packets
 * arrive.
 */
#pragma once

// A far end of a test call on 127.0.0.1: a UDP socket that can send a PCMU
// tone every 20 ms to our session and keeps every packet it receives.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include "engines/media/codecs/g711.h"

namespace quillon::media::testing {

class FarEnd {
 public:
  FarEnd() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    // The zeroed port lets the system pick a free one, which getsockname reads back below.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    socklen_t n = sizeof(a);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
    // Wakes `recv` every 50 ms to look at `running_` again; without it the destructor could wait
    // forever in `join`.
    timeval tv{0, 50000};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    receiver_ = std::thread([this] {
      std::vector<uint8_t> buffer(2048);
      while (running_) {
        const ssize_t got = ::recv(fd_, buffer.data(), buffer.size(), 0);
        if (got <= 0) continue;
        std::lock_guard<std::mutex> lock(mutex_);
        packets_.emplace_back(buffer.begin(), buffer.begin() + got);
      }
    });
  }
  ~FarEnd() {
    // Both threads must have ended before the socket they use is closed.
    stop_tone();
    running_ = false;
    receiver_.join();
    ::close(fd_);
  }
  uint16_t port() const { return port_; }

  // PCMU (type 0) of a `hz` tone to 127.0.0.1:`to`, every 20 ms.
  void start_tone(uint16_t to, double hz) {
    // Set before the thread starts, or its loop could end at once. A running tone must be stopped
    // first, as assigning to a joinable std::thread terminates the program.
    sending_ = true;
    sender_ = std::thread([this, to, hz] {
      sockaddr_in d{};
      d.sin_family = AF_INET;
      d.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      d.sin_port = htons(to);
      uint16_t seq = 1;
      uint32_t ts = 0;
      auto next = std::chrono::steady_clock::now();
      while (sending_) {
        // A 12-byte RTP header, numbers in network order, and 160 samples: 20 ms at 8000 Hz.
        uint8_t p[172] = {0x80, 0, static_cast<uint8_t>(seq >> 8), static_cast<uint8_t>(seq),
                          static_cast<uint8_t>(ts >> 24), static_cast<uint8_t>(ts >> 16), static_cast<uint8_t>(ts >> 8),
                          static_cast<uint8_t>(ts), 0x0A, 0x0B, 0x0C, static_cast<uint8_t>(to)};
        for (int i = 0; i < 160; ++i) {
          // Counting from `ts` keeps the wave continuous across packets.
          p[12 + i] = linear_to_ulaw(static_cast<int16_t>(8000 * std::sin(2 * M_PI * hz * (ts + i) / 8000.0)));
        }
        ::sendto(fd_, p, sizeof(p), 0, reinterpret_cast<sockaddr*>(&d), sizeof(d));
        ++seq;
        ts += 160;
        // Advancing a fixed schedule keeps sending delays from adding up.
        next += std::chrono::milliseconds(20);
        std::this_thread::sleep_until(next);
      }
    });
  }
  void stop_tone() {
    sending_ = false;
    if (sender_.joinable()) sender_.join();
  }

  std::vector<std::vector<uint8_t>> packets() {
    std::lock_guard<std::mutex> lock(mutex_);
    return packets_;
  }
  size_t count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return packets_.size();
  }
  // The decoded PCMU of the packets from `from` on.
  std::vector<int16_t> audio(size_t from = 0) {
    std::vector<int16_t> out;
    const auto all = packets();
    for (size_t i = from; i < all.size(); ++i) {
      // The mask drops the marker bit, leaving the payload type.
      if (all[i].size() < 12 || (all[i][1] & 0x7F) != 0) continue;
      for (size_t k = 12; k < all[i].size(); ++k) out.push_back(ulaw_to_linear(all[i][k]));
    }
    return out;
  }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> running_{true};
  std::atomic<bool> sending_{false};
  std::thread receiver_;
  std::thread sender_;
  std::mutex mutex_;
  std::vector<std::vector<uint8_t>> packets_;
};

}  // namespace quillon::media::testing
