// The pump's work in one 20 ms tick of a six-call local conference: for each
// call, its captured frame is muted and mixed with the other five calls'
// last frames and sent, its peer's packet is received, and one playout
// frame is pulled and stored as that call's conference frame.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "engines/media/audio/owned_audio_session.h"
#include "engines/media/audio_device/conference_mixer.h"
#include "engines/media/codecs/codec_info.h"
#include "engines/media/codecs/g711.h"

namespace {

using namespace quillon::media;

constexpr int kCalls = 6;

uint64_t now_ns() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

void store_frame(void*, int32_t call_id, const int16_t* samples, size_t count, uint32_t, uint32_t) {
  store_conference_frame(call_id, samples, count, now_ns());
}

void BM_SixCallConferenceTick(benchmark::State& state) {
  std::vector<std::unique_ptr<OwnedAudioSession>> sessions;
  int32_t ids[kCalls];
  for (int i = 0; i < kCalls; ++i) {
    ids[i] = 9000 + i;
    OwnedAudioSessionConfig c;
    c.call_id = ids[i];
    c.codec = kCodecPcmu;
    c.dtmf_payload_type = 101;
    c.jitter_minimum = 3;
    c.jitter_adaptive = 1;
    c.packet_out = [](bool, const uint8_t*, size_t) { return 0; };
    sessions.push_back(std::make_unique<OwnedAudioSession>());
    if (sessions.back()->start(c, &store_frame, nullptr) != 0) {
      state.SkipWithError("the audio session did not start");
      return;
    }
  }
  replace_conference(ids, kCalls);
  std::vector<int16_t> mic(160);
  for (size_t i = 0; i < mic.size(); ++i) mic[i] = static_cast<int16_t>(6000 * std::sin(2 * M_PI * 440 * i / 8000.0));
  std::vector<uint8_t> packet(172);
  packet[0] = 0x80;
  packet[8] = 0x12;
  for (size_t i = 0; i < 160; ++i) packet[12 + i] = linear_to_ulaw(mic[i]);
  uint16_t seq = 1;
  uint32_t ts = 0;
  std::vector<int16_t> frame(160);
  for (auto _ : state) {
    packet[2] = static_cast<uint8_t>(seq >> 8);
    packet[3] = static_cast<uint8_t>(seq);
    packet[4] = static_cast<uint8_t>(ts >> 24);
    packet[5] = static_cast<uint8_t>(ts >> 16);
    packet[6] = static_cast<uint8_t>(ts >> 8);
    packet[7] = static_cast<uint8_t>(ts);
    const uint64_t now = now_ns();
    for (int i = 0; i < kCalls; ++i) {
      frame = mic;
      mix_conference_frame(ids[i], i == 0, frame.data(), frame.size(), now);
      sessions[i]->send_frame(frame.data(), frame.size());
      sessions[i]->receive_rtp(packet.data(), packet.size());
      sessions[i]->tick_telephone_event();
      sessions[i]->pull_frame();
    }
    ++seq;
    ts += 160;
  }
  replace_conference(nullptr, 0);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SixCallConferenceTick);

}  // namespace
