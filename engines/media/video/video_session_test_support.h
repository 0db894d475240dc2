#pragma once

// What the video tests over media sessions share: a view that records what
// the pipeline posts, a video session on loopback, SRTP keys and waits.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engines/media/session/qv_owned_media.h"
#include "engines/media/video/video_view.h"
#include "tests/peers/peer_process.h"

namespace quillon::media::testing {

class SizedView : public VideoView {
 public:
  void invalidate() override { invalidations.fetch_add(1); }
  void post_video_size(int width, int height) override {
    std::lock_guard<std::mutex> lock(mutex);
    sizes.emplace_back(width, height);
  }
  std::vector<std::pair<int, int>> posted() {
    std::lock_guard<std::mutex> lock(mutex);
    return sizes;
  }
  bool posted(int width, int height) {
    std::lock_guard<std::mutex> lock(mutex);
    return std::find(sizes.begin(), sizes.end(), std::make_pair(width, height)) != sizes.end();
  }
  std::atomic<int> invalidations{0};
  std::mutex mutex;
  std::vector<std::pair<int, int>> sizes;
};

template <typename Predicate>
bool wait_for(Predicate predicate) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!predicate()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The media log's lines, as the pipeline wrote them. Named apart from
// the shared LogLines, which is linked into the same test program.
struct VideoLogLines {
  static void sink(int, const char* text, void* user) {
    auto* self = static_cast<VideoLogLines*>(user);
    std::lock_guard<std::mutex> lock(self->mutex);
    self->lines.emplace_back(text);
  }
  // Position of the first line holding `text`; -1 when none.
  int find(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].find(text) != std::string::npos) return static_cast<int>(i);
    }
    return -1;
  }
  int count(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    int n = 0;
    for (const auto& line : lines) n += line.find(text) != std::string::npos;
    return n;
  }
  std::mutex mutex;
  std::vector<std::string> lines;
};

// 30 bytes of AES_CM_128_HMAC_SHA1_80 master key and salt.
inline std::vector<uint8_t> srtp_key(uint8_t base) {
  std::vector<uint8_t> key(30);
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(base + i * 7);
  return key;
}

struct VideoSession {
  explicit VideoSession(int32_t id) : call_id(id) {
    qv_owned_media_reserve_config r{};
    r.size = 20;
    r.call_id = id;
    r.kind = 1;
    r.address_family = 4;
    reserved = qv_owned_media_session_reserve(&r, &session, &rtp_port, &rtcp_port) == 0;
  }
  ~VideoSession() {
    if (session != nullptr) qv_owned_media_session_destroy(session);
  }
  // direction 1 sends only, 2 receives only. srtp: suite 0 with the keys.
  int activate(uint16_t remote_rtp, uint32_t direction, const std::vector<uint8_t>* local_key = nullptr,
               const std::vector<uint8_t>* remote_key = nullptr, uint16_t remote_rtcp = 0) {
    qv_owned_media_activate_config c{};
    c.size = sizeof(c);
    c.remote_address = "127.0.0.1";
    c.remote_rtp_port = remote_rtp;
    c.remote_rtcp_port = remote_rtcp != 0 ? remote_rtcp : static_cast<uint16_t>(remote_rtp + 1);
    c.send_payload_type = 96;
    c.receive_payload_type = 96;
    c.clock_rate = 90000;
    c.direction = direction;
    c.telephone_event_payload_type = -1;
    c.srtp_suite = -1;
    c.amr_mode = -1;
    if (local_key != nullptr && remote_key != nullptr) {
      c.srtp_suite = 0;
      c.local_key = local_key->data();
      c.local_key_length = local_key->size();
      c.remote_key = remote_key->data();
      c.remote_key_length = remote_key->size();
    }
    return qv_owned_media_session_activate(session, &c);
  }
  int32_t call_id;
  qv_owned_media_session* session = nullptr;
  uint16_t rtp_port = 0;
  uint16_t rtcp_port = 0;
  bool reserved = false;
};

// An even port whose next port is free as well (RTP and RTCP).
inline int free_even_port() {
  for (;;) {
    const int port = ::quillon::testing::free_port_run(2);  // RTCP on the next one
    if (port % 2 == 0) return port;
  }
}

}  // namespace quillon::media::testing
