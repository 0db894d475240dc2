// The same mix through sofia-sip's message parser and encoder, for comparison.
#include <benchmark/benchmark.h>

#include <sofia-sip/msg.h>
#include <sofia-sip/sip_header.h>
#include <sofia-sip/su_alloc.h>

#include <string>

#include "bench/sip_core/message_mix.h"

namespace {

void BM_SofiaDatagramParse(benchmark::State& state) {
  const auto mix = quillon::bench::sip_message_mix();
  int64_t messages = 0;
  for (auto _ : state) {
    for (const std::string& datagram : mix) {
      msg_t* msg = msg_make(sip_default_mclass(), 0, datagram.data(), static_cast<ssize_t>(datagram.size()));
      if (msg != nullptr && sip_object(msg) != nullptr) ++messages;
      msg_destroy(msg);
    }
  }
  if (messages != static_cast<int64_t>(state.iterations() * mix.size())) state.SkipWithError("sofia refused a message");
  state.SetItemsProcessed(messages);
}
BENCHMARK(BM_SofiaDatagramParse);

void BM_SofiaSerialize(benchmark::State& state) {
  std::vector<msg_t*> parsed;
  for (const std::string& datagram : quillon::bench::sip_message_mix()) {
    parsed.push_back(msg_make(sip_default_mclass(), 0, datagram.data(), static_cast<ssize_t>(datagram.size())));
  }
  su_home_t home[1] = {SU_HOME_INIT(home)};
  int64_t messages = 0;
  for (auto _ : state) {
    for (msg_t* msg : parsed) {
      size_t size = 0;
      char* text = msg_as_string(home, msg, nullptr, 0, &size);
      if (text != nullptr) ++messages;
      benchmark::DoNotOptimize(text);
      su_free(home, text);
    }
  }
  for (msg_t* msg : parsed) msg_destroy(msg);
  su_home_deinit(home);
  state.SetItemsProcessed(messages);
}
BENCHMARK(BM_SofiaSerialize);

}  // namespace
