// CPU per active call: pairs of our AudioCalls on loopback with SDES-SRTP,
// each end capturing from and playing to a private PulseAudio daemon (the
// whole media path: device pump, codec, jitter buffer, SRTP, sockets).
// Each iteration measures the process's CPU time over 200 ms of wall time;
// the counter is the CPU share of one AudioCall (one end of a call).
// MEDIA_CALL_HOLD_SECONDS=N keeps the calls up N seconds before measuring,
// for a look from outside (strace -c -f -p, perf record -p).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engines/media/call/audio_call.h"
#include "tests/peers/pulseaudio.h"

namespace {

using quillon::media::AudioCall;

bool pulse_ready() {
  static quillon::testing::PulseDaemon daemon;
  static const bool ready = [] {
    std::string error;
    return daemon.start(error);
  }();
  return ready;
}

double process_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

quillon::storage::SipAccount account_for(const std::string& codec) {
  quillon::storage::SipAccount a;
  a.domain = "127.0.0.1";
  a.encrypt_audio = true;
  a.wifi_audio_codecs = {codec};
  return a;
}

struct CallPair {
  explicit CallPair(const std::string& codec) : caller(account_for(codec)), callee(account_for(codec)) {}
  bool connect(int32_t first_id, std::string& error) {
    std::string offer, answer;
    return caller.make_offer("127.0.0.1", first_id, offer, error, false) &&
           callee.answer_offer(offer, "127.0.0.1", first_id + 1, answer, error) && callee.start_media(error) &&
           caller.apply_final_answer(answer, error);
  }
  AudioCall caller;
  AudioCall callee;
};

// Arguments: codec (0 PCMU, 1 opus), number of calls.
void BM_CpuPerActiveCall(benchmark::State& state) {
  if (!pulse_ready()) {
    state.SkipWithError("PulseAudio daemon did not start");
    return;
  }
  const std::string codec = state.range(0) == 0 ? "PCMU" : "opus";
  const int calls = static_cast<int>(state.range(1));
  static int32_t next_id = 1000;
  std::vector<std::unique_ptr<CallPair>> pairs;
  for (int i = 0; i < calls; ++i) {
    pairs.push_back(std::make_unique<CallPair>(codec));
    std::string error;
    if (!pairs.back()->connect(next_id, error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    next_id += 2;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // streams settle
  if (const char* hold = std::getenv("MEDIA_CALL_HOLD_SECONDS")) {
    std::fprintf(stderr, "calls up: holding %s s\n", hold);
    std::this_thread::sleep_for(std::chrono::seconds(std::atoi(hold)));
  }
  double cpu = 0;
  double wall = 0;
  for (auto _ : state) {
    const double cpu_start = process_cpu_seconds();
    const auto wall_start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    cpu += process_cpu_seconds() - cpu_start;
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
  }
  state.counters["cpu_percent_per_audio_call"] = wall > 0 ? 100.0 * cpu / wall / (2.0 * calls) : 0;
  for (auto& pair : pairs) {
    pair->caller.reset();
    pair->callee.reset();
  }
}
BENCHMARK(BM_CpuPerActiveCall)
    ->ArgNames({"opus", "calls"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 8})
    ->Args({1, 8})
    ->Iterations(10)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
