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

// sofia-sip decodes these headers while it parses; reading them is a
// pointer walk.
void BM_SofiaFullDecode(benchmark::State& state) {
  const auto mix = quillon::bench::sip_message_mix();
  int64_t messages = 0;
  for (auto _ : state) {
    for (const std::string& datagram : mix) {
      msg_t* msg = msg_make(sip_default_mclass(), 0, datagram.data(), static_cast<ssize_t>(datagram.size()));
      sip_t* sip = msg != nullptr ? sip_object(msg) : nullptr;
      if (sip != nullptr && sip->sip_from != nullptr && sip->sip_to != nullptr && sip->sip_cseq != nullptr &&
          sip->sip_call_id != nullptr) {
        for (sip_via_t* via = sip->sip_via; via != nullptr; via = via->v_next) {
          benchmark::DoNotOptimize(via->v_branch);
          benchmark::DoNotOptimize(via->v_received);
          benchmark::DoNotOptimize(via->v_rport);
        }
        benchmark::DoNotOptimize(sip->sip_from->a_tag);
        benchmark::DoNotOptimize(sip->sip_to->a_tag);
        for (sip_contact_t* c = sip->sip_contact; c != nullptr; c = c->m_next) benchmark::DoNotOptimize(c->m_url);
        for (sip_route_t* r = sip->sip_route; r != nullptr; r = r->r_next) benchmark::DoNotOptimize(r->r_url);
        for (sip_record_route_t* r = sip->sip_record_route; r != nullptr; r = r->r_next) {
          benchmark::DoNotOptimize(r->r_url);
        }
        benchmark::DoNotOptimize(sip->sip_cseq->cs_seq);
        benchmark::DoNotOptimize(sip->sip_max_forwards);
        benchmark::DoNotOptimize(sip->sip_expires);
        benchmark::DoNotOptimize(sip->sip_content_type);
        ++messages;
      }
      msg_destroy(msg);
    }
  }
  if (messages != static_cast<int64_t>(state.iterations() * mix.size())) state.SkipWithError("sofia refused a message");
  state.SetItemsProcessed(messages);
}
BENCHMARK(BM_SofiaFullDecode);

void BM_SofiaParseSerialize(benchmark::State& state) {
  const auto mix = quillon::bench::sip_message_mix();
  su_home_t home[1] = {SU_HOME_INIT(home)};
  int64_t messages = 0;
  for (auto _ : state) {
    for (const std::string& datagram : mix) {
      msg_t* msg = msg_make(sip_default_mclass(), 0, datagram.data(), static_cast<ssize_t>(datagram.size()));
      size_t size = 0;
      char* text = msg != nullptr ? msg_as_string(home, msg, nullptr, 0, &size) : nullptr;
      if (text != nullptr) ++messages;
      benchmark::DoNotOptimize(text);
      su_free(home, text);
      msg_destroy(msg);
    }
  }
  su_home_deinit(home);
  if (messages != static_cast<int64_t>(state.iterations() * mix.size())) state.SkipWithError("sofia refused a message");
  state.SetItemsProcessed(messages);
}
BENCHMARK(BM_SofiaParseSerialize);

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
