// The same offer through sofia-sip's SDP parser and printer, for comparison.
#include <benchmark/benchmark.h>

#include <sofia-sip/sdp.h>
#include <sofia-sip/su_alloc.h>

#include <string>

namespace quillon::bench {
std::string sdp_offer_text();
}

namespace {

void BM_SofiaSdpParse(benchmark::State& state) {
  const std::string text = quillon::bench::sdp_offer_text();
  su_home_t home[1] = {SU_HOME_INIT(home)};
  for (auto _ : state) {
    sdp_parser_t* parser = sdp_parse(home, text.data(), static_cast<issize_t>(text.size()), 0);
    if (sdp_session(parser) == nullptr) state.SkipWithError(sdp_parsing_error(parser));
    sdp_parser_free(parser);
  }
  su_home_deinit(home);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SofiaSdpParse);

// Parse, then walk what an answer reads: each section's connection, its
// payload maps and its attributes (crypto, ICE).
void BM_SofiaSdpReadOffer(benchmark::State& state) {
  const std::string text = quillon::bench::sdp_offer_text();
  su_home_t home[1] = {SU_HOME_INIT(home)};
  for (auto _ : state) {
    sdp_parser_t* parser = sdp_parse(home, text.data(), static_cast<issize_t>(text.size()), 0);
    sdp_session_t* session = sdp_session(parser);
    if (session == nullptr) state.SkipWithError(sdp_parsing_error(parser));
    for (sdp_media_t* m = session ? session->sdp_media : nullptr; m != nullptr; m = m->m_next) {
      benchmark::DoNotOptimize(m->m_connections ? m->m_connections : session->sdp_connection);
      for (sdp_rtpmap_t* map = m->m_rtpmaps; map != nullptr; map = map->rm_next) {
        benchmark::DoNotOptimize(map->rm_fmtp);
      }
      benchmark::DoNotOptimize(sdp_attribute_find(m->m_attributes, "crypto"));
      benchmark::DoNotOptimize(sdp_attribute_find(m->m_attributes, "ice-ufrag"));
      benchmark::DoNotOptimize(sdp_attribute_find(m->m_attributes, "candidate"));
    }
    sdp_parser_free(parser);
  }
  su_home_deinit(home);
}
BENCHMARK(BM_SofiaSdpReadOffer);

void BM_SofiaSdpPrint(benchmark::State& state) {
  const std::string text = quillon::bench::sdp_offer_text();
  su_home_t home[1] = {SU_HOME_INIT(home)};
  sdp_parser_t* parser = sdp_parse(home, text.data(), static_cast<issize_t>(text.size()), 0);
  sdp_session_t* session = sdp_session(parser);
  for (auto _ : state) {
    sdp_printer_t* printer = sdp_print(home, session, nullptr, 0, 0);
    if (sdp_message(printer) == nullptr) state.SkipWithError("sofia could not print");
    benchmark::DoNotOptimize(sdp_message_size(printer));
    sdp_printer_free(printer);
  }
  sdp_parser_free(parser);
  su_home_deinit(home);
}
BENCHMARK(BM_SofiaSdpPrint);

}  // namespace
