/*
 * Carries the media of one call over four UDP sockets and spoils the RTP on the way. start() binds
 * the sockets and launches the thread; run() learns each end's address from what it sends, asks
 * the Plan of that direction whether to drop or delay, and keeps the rest in a queue by due time
 * until they leave from the opposite face. The counters are plain integers written by that thread,
 * hence read after stop() has joined it. A second start() needs a stop() first, because a joinable
 * thread cannot be assigned over.
 */
#include "call_quality_relay.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "tests/peers/peer_process.h"

namespace quillon::bench {
namespace {

using Clock = std::chrono::steady_clock;

int bind_udp(const char* address, int port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, address, &a.sin_addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The RTCP packet type fills the second byte, where RTP has its marker bit and payload type; 200
// to 204 would be a marked RTP packet of type 72 to 76.
bool is_rtcp(const uint8_t* p, size_t n) { return n >= 2 && p[1] >= 200 && p[1] <= 204; }

// The seeded network of one direction.
class Plan {
 public:
  Plan(const Impairment& i, uint32_t seed) : impairment_(i), rng_(seed) {}
  // Whether the next RTP packet is lost, and its delay when it is not.
  bool next(int& delay_ms) {
    // The same draws for every packet, whatever is switched on.
    const double single = uniform_(rng_);
    const double burst_start = uniform_(rng_);
    const int burst_length = 3 + static_cast<int>(rng_() % 3);
    const double jitter = uniform_(rng_) * 2 - 1;
    // Never negative: with jitter_ms at 20 the draw adds -20 to 20, for a delay of 0 to 40 ms.
    delay_ms = impairment_.jitter_ms + static_cast<int>(std::lround(jitter * impairment_.jitter_ms));
    if (burst_left_ > 0) {
      --burst_left_;
      return true;
    }
    // Bursts of 4 on average: a start every fourth of the share.
    if (impairment_.burst_loss > 0 && burst_start < impairment_.burst_loss / 4) {
      // This packet is the first of the run, so a length of 4 leaves 3 more. With burst_loss at
      // 0.08 a run starts at 2 in 100 packets, which loses roughly 8.
      burst_left_ = burst_length - 1;
      return true;
    }
    return single < impairment_.loss;
  }

 private:
  Impairment impairment_;
  std::mt19937 rng_;
  std::uniform_real_distribution<double> uniform_{0.0, 1.0};
  int burst_left_ = 0;
};

}  // namespace

bool ImpairingRelay::start(const Impairment& impairment, uint32_t seed, std::string& error) {
  impairment_ = impairment;
  seed_ = seed;
  for (int attempt = 0; attempt < 20; ++attempt) {
    port_ = quillon::testing::free_port_run(2);
    bool ok = true;
    for (int face = 0; face < 2 && ok; ++face) {
      for (int k = 0; k < 2 && ok; ++k) {
        fd_[face][k] = bind_udp(face == 0 ? kCallerFace : kCalleeFace, port_ + k);
        ok = fd_[face][k] >= 0;
      }
    }
    // The SDP is rewritten in place: a port of five digits keeps its length.
    if (ok && port_ >= 10000) break;
    // Reached when a bind failed or the port was too short. The sockets that did bind are closed
    // before the next attempt, and port_ at 0 marks failure if this was the last.
    for (auto& face : fd_) {
      for (int& fd : face) {
        if (fd >= 0) ::close(fd);
        fd = -1;
      }
    }
    port_ = 0;
  }
  if (port_ == 0) {
    error = "the relay found no pair of ports on both faces";
    return false;
  }
  // Set before the thread exists, or run() could find it false and return at once.
  running_ = true;
  thread_ = std::thread(&ImpairingRelay::run, this);
  return true;
}

void ImpairingRelay::stop() {
  running_ = false;
  // Joined before the sockets close, since run() still polls and sends on them. The -1 left in
  // each slot lets a second call, such as the destructor's, find nothing to close.
  if (thread_.joinable()) thread_.join();
  for (auto& face : fd_) {
    for (int& fd : face) {
      if (fd >= 0) ::close(fd);
      fd = -1;
    }
  }
}

void ImpairingRelay::run() {
  struct Pending {
    int fd;
    sockaddr_in to;
    std::vector<uint8_t> bytes;
  };
  // The real address of each end, per component, learnt from what it sends.
  sockaddr_in end[2][2] = {};
  bool known[2][2] = {};
  // Neighbouring seeds share no generator: seed 5 gives 11 and 12, seed 6 gives 13 and 14.
  Plan plans[2] = {Plan(impairment_, seed_ * 2 + 1), Plan(impairment_, seed_ * 2 + 2)};
  uint16_t last_sequence[2] = {};
  bool sequenced[2] = {};
  // Equal due times keep their order of insertion, so without jitter the packets leave as they
  // came.
  std::multimap<Clock::time_point, Pending> queue;
  std::vector<uint8_t> buffer(2048);
  pollfd fds[4];
  for (int i = 0; i < 4; ++i) fds[i] = {fd_[i / 2][i % 2], POLLIN, 0};

  while (running_) {
    int wait_ms = 5;
    if (!queue.empty()) {
      const auto until = std::chrono::duration_cast<std::chrono::milliseconds>(queue.begin()->first - Clock::now());
      wait_ms = static_cast<int>(std::clamp<long long>(until.count(), 0, 5));
    }
    ::poll(fds, 4, wait_ms);
    for (int i = 0; i < 4; ++i) {
      if ((fds[i].revents & POLLIN) == 0) continue;
      const int face = i / 2, k = i % 2;
      sockaddr_in from{};
      socklen_t length = sizeof from;
      const ssize_t n = ::recvfrom(fds[i].fd, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&from), &length);
      if (n <= 0) continue;
      // What reaches the caller's face comes from the callee, and goes on
      // to the caller from the callee's face; and the other way round.
      const int sender = face == 0 ? 1 : 0;
      const int receiver = 1 - sender;
      end[sender][k] = from;
      known[sender][k] = true;
      // Until the other end has sent something there is no address to forward to; the packet goes
      // uncounted and takes no draw from the plan.
      if (!known[receiver][k]) continue;
      Pending p{fd_[1 - face][k], end[receiver][k], std::vector<uint8_t>(buffer.begin(), buffer.begin() + n)};
      const int direction = sender == 0 ? 0 : 1;
      RelayCounts& counts = counts_[direction];
      int delay_ms = 0;
      // RTCP can share the RTP port, hence the look at the bytes. Its delay stays 0, so it is due
      // in this same pass.
      if (k == 1 || is_rtcp(p.bytes.data(), p.bytes.size())) {
        ++counts.rtcp;
      } else {
        ++counts.rtp;
        if (plans[direction].next(delay_ms)) {
          ++counts.dropped;
          continue;
        }
      }
      queue.emplace(Clock::now() + std::chrono::milliseconds(delay_ms), std::move(p));
    }
    const auto now = Clock::now();
    while (!queue.empty() && queue.begin()->first <= now) {
      Pending& p = queue.begin()->second;
      if (p.bytes.size() >= 12 && !is_rtcp(p.bytes.data(), p.bytes.size())) {
        const int direction = p.fd == fd_[0][0] ? 0 : 1;
        const uint16_t sequence = static_cast<uint16_t>(p.bytes[2] << 8 | p.bytes[3]);
        // Far back is a new stream (a restart), not a packet overtaken.
        const int16_t back = static_cast<int16_t>(sequence - last_sequence[direction]);
        // The signed 16-bit difference survives the wrap: after 65535, sequence 2 is 3 ahead.
        // After 10, an 8 is 2 back and counts as reordered, and the last sequence stays at 10.
        if (sequenced[direction] && back < 0 && back > -100) {
          ++counts_[direction].reordered;
        } else {
          last_sequence[direction] = sequence;
          sequenced[direction] = true;
        }
      }
      ::sendto(p.fd, p.bytes.data(), p.bytes.size(), 0, reinterpret_cast<sockaddr*>(&p.to), sizeof p.to);
      queue.erase(queue.begin());
    }
  }
}

}  // namespace quillon::bench
