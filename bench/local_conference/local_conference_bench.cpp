// One session's per-turn update of the local conference: six mixed
// participants from three sessions, each session handing over its two calls.

#include <benchmark/benchmark.h>

#include "sip/calls/local_conference.h"

namespace {

using quillon::sip::CallRuntimes;
using quillon::sip::ConferenceParticipant;

void BM_UpdateSessionAndRemix(benchmark::State& state) {
  size_t mixes = 0;
  auto conference = quillon::sip::make_shared_local_conference(
      [](const std::vector<std::string>&, bool, bool) {},
      [&mixes](const std::vector<int32_t>&) {
        ++mixes;
        return true;
      });
  CallRuntimes sessions[3];
  std::vector<std::vector<ConferenceParticipant>> entries(3);
  for (int s = 0; s < 3; ++s) {
    for (int c = 0; c < 2; ++c) {
      ConferenceParticipant p;
      p.call_id = "call-" + std::to_string(s) + "-" + std::to_string(c) + "@192.0.2.1";
      p.media_id = s * 2 + c + 1;
      p.connected = true;
      p.resumed = true;
      entries[s].push_back(p);
    }
    conference->update_session(sessions[s], entries[s]);
  }
  const std::string first = entries[0][0].call_id;
  for (int s = 0; s < 3; ++s) {
    for (const auto& p : entries[s]) {
      if (p.call_id != first) conference->merge(first, p.call_id);
    }
  }
  conference->pending.clear();
  for (int s = 0; s < 3; ++s) conference->update_session(sessions[s], entries[s]);
  if (conference->groups.size() != 1 || conference->mixer_members.size() != 6) {
    state.SkipWithError("the six calls are not mixed");
    return;
  }
  int turn = 0;
  for (auto _ : state) {
    const int s = turn++ % 3;
    conference->update_session(sessions[s], entries[s]);
  }
  state.counters["mixer_calls"] = static_cast<double>(mixes);
  for (auto& s : sessions) conference->detach_session(s);
}
BENCHMARK(BM_UpdateSessionAndRemix);

}  // namespace
