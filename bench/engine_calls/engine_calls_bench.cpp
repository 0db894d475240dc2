// The calls snapshot the host asks for on every wake-up: a size query and a
// copy, with 50 live calls over 20 accounts and media texts of real size.

#include <benchmark/benchmark.h>

#include <string>

#include "engine/core/calls.h"

namespace {

using namespace quillon::engine;

// Sets up the engine and its calls untimed, then times the pair of copy calls alone. The stats
// text and the workers are locals that outlive the engine, which is destroyed explicitly at the
// end.
void BM_CallsSnapshot(benchmark::State& state) {
  qv_engine_config config{16, QV_ENGINE_CONFIG_VERSION, nullptr};
  qv_engine* engine = qv_engine_create(&config);
  if (engine == nullptr) {
    state.SkipWithError("no engine");
    return;
  }
  const std::string stats(600, ' ');
  // Captures stats by reference. The wrapping adds 10 characters to the 600, so a call's audio
  // text is 610 bytes.
  engine->call_media.audio_stats = [&stats](int32_t) { return "{\"pad\":\"" + stats + "\"}"; };
  engine->call_media.security = [](int32_t) { return std::string("{\"srtp\":true,\"zrtp\":false}"); };
  std::vector<SipWorker> workers(20);
  for (int i = 0; i < 50; ++i) {
    SessionCallContext session;
    // Accounts 1 to 10 get three calls and 11 to 20 get two: calls 0, 20 and 40 fall to account 1.
    session.account_id = i % 20 + 1;
    session.line_label = "Line " + std::to_string(i % 20);
    quillon::sip::Address remote;
    // The quotes inside the name have to be escaped in JSON.
    remote.display_name = "Caller \"" + std::to_string(i) + "\"";
    remote.uri.user = "user" + std::to_string(i);
    remote.uri.host = "127.0.0.1";
    const std::string id = "call-" + std::to_string(i);
    report_incoming_call(*engine, workers[i % 20], session, remote, id, false, false, false);
    report_call_state(*engine, workers[i % 20], session, 3, 200, id, "Call active");
  }
  std::string buffer;
  for (auto _ : state) {
    const size_t size = qv_engine_copy_calls_json(engine, nullptr, 0);
    // The buffer lives across iterations, so a snapshot of unchanged size needs no new allocation
    // after the first.
    buffer.resize(size);
    qv_engine_copy_calls_json(engine, buffer.data(), buffer.size());
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(buffer.size()));
  qv_engine_destroy(engine);
}
BENCHMARK(BM_CallsSnapshot);

}  // namespace
