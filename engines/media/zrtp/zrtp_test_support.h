#pragma once

// Test helpers: two ZRTP sessions wired back to back in memory, a fake clock.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engines/media/zrtp/owned_zrtp_session_impl.h"
#include "engines/media/zrtp/zrtp_crc32c.h"

namespace quillon::media::testing {

struct InstalledKeys {
  int calls = 0;
  int suite = -1;
  std::vector<uint8_t> local, remote;
};

inline ZrtpKeyInstaller recording_installer(InstalledKeys& keys) {
  return [&keys](int suite, std::span<const uint8_t> local, std::span<const uint8_t> remote) {
    ++keys.calls;
    keys.suite = suite;
    keys.local.assign(local.begin(), local.end());
    keys.remote.assign(remote.begin(), remote.end());
    return true;
  };
}

// A fresh folder under the build tree, removed by the destructor.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = std::string(QUILLON_BINARY_DIR) + "/zrtp-test-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Rewrites the checksum after a test has changed a packet.
inline void refresh_crc(std::vector<uint8_t>& packet) {
  zrtp_store_crc(zrtp_crc32c(packet.data(), packet.size() - 4), packet.data() + packet.size() - 4);
}

inline std::string packet_type(const std::vector<uint8_t>& packet) {
  if (packet.size() < 24) return "";
  return std::string(reinterpret_cast<const char*>(packet.data() + 16), 8);
}

// Moves packets between two sessions on a fake clock until both settle or
// `limit_ms` of fake time has passed. `filter` may change or drop (return
// false) a packet; `from_a` says its direction.
using PacketFilter = std::function<bool(std::vector<uint8_t>& packet, bool from_a)>;

inline void run_exchange(OwnedZrtpSession& a, OwnedZrtpSession& b, uint64_t& now, uint64_t limit_ms = 10000,
                         const PacketFilter& filter = nullptr) {
  const uint64_t end = now + limit_ms;
  a.start(now);
  b.start(now);
  auto settled = [](const OwnedZrtpSession& s) { return s.status().state >= kZrtpSecure; };
  while (now < end && !(settled(a) && settled(b))) {
    a.poll(now);
    b.poll(now);
    for (int round = 0; round < 8; ++round) {
      auto from_a = a.take_outgoing_packets();
      auto from_b = b.take_outgoing_packets();
      if (from_a.empty() && from_b.empty()) break;
      for (auto& p : from_a)
        if (!filter || filter(p, true)) b.receive_packet(p.data(), p.size(), now);
      for (auto& p : from_b)
        if (!filter || filter(p, false)) a.receive_packet(p.data(), p.size(), now);
    }
    now += 10;
  }
}

}  // namespace quillon::media::testing
