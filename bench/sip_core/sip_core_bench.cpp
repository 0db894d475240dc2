#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/sip_core/full_decode.h"
#include "bench/sip_core/message_mix.h"
#include "sip/core/message_parser.h"

namespace {

using quillon::sip::Message;
using quillon::sip::MessageStreamParser;
using quillon::sip::ParseStatus;

// The whole mix as one TCP byte stream, read in segments of `segment` bytes.
void BM_StreamParse(benchmark::State& state) {
  std::string stream;
  const auto mix = quillon::bench::sip_message_mix();
  for (const std::string& m : mix) stream += m;
  const size_t segment = static_cast<size_t>(state.range(0));
  int64_t messages = 0;
  for (auto _ : state) {
    MessageStreamParser parser;
    Message message;
    for (size_t at = 0; at < stream.size(); at += segment) {
      parser.feed(std::string_view(stream).substr(at, segment));
      while (parser.next(message) == ParseStatus::complete) ++messages;
    }
    benchmark::DoNotOptimize(message);
  }
  if (messages != static_cast<int64_t>(state.iterations() * mix.size())) state.SkipWithError("lost messages");
  state.SetItemsProcessed(messages);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_StreamParse)->Arg(1)->Arg(7)->Arg(1460)->Arg(65536);

void BM_DatagramParse(benchmark::State& state) {
  const auto mix = quillon::bench::sip_message_mix();
  int64_t messages = 0;
  std::string error;
  for (auto _ : state) {
    for (const std::string& datagram : mix) {
      Message message;
      if (quillon::sip::parse_single_datagram(datagram, message, error)) ++messages;
      benchmark::DoNotOptimize(message);
    }
  }
  if (messages != static_cast<int64_t>(state.iterations() * mix.size())) state.SkipWithError(error.c_str());
  state.SetItemsProcessed(messages);
}
BENCHMARK(BM_DatagramParse);

// Parse, then read every header sofia-sip decodes up front.
void BM_FullDecode(benchmark::State& state) {
  const auto mix = quillon::bench::sip_message_mix();
  int64_t messages = 0;
  std::string error;
  for (auto _ : state) {
    for (const std::string& datagram : mix) {
      Message message;
      quillon::bench::DecodedMessage decoded;
      if (quillon::sip::parse_single_datagram(datagram, message, error) &&
          quillon::bench::full_decode(message, decoded, error)) {
        ++messages;
      }
      benchmark::DoNotOptimize(decoded);
    }
  }
  if (messages != static_cast<int64_t>(state.iterations() * mix.size())) state.SkipWithError(error.c_str());
  state.SetItemsProcessed(messages);
}
BENCHMARK(BM_FullDecode);

void BM_ParseSerialize(benchmark::State& state) {
  const auto mix = quillon::bench::sip_message_mix();
  int64_t messages = 0;
  std::string error;
  std::vector<uint8_t> out;
  for (auto _ : state) {
    for (const std::string& datagram : mix) {
      Message message;
      if (quillon::sip::parse_single_datagram(datagram, message, error) && message.serialize(out, error)) ++messages;
      benchmark::DoNotOptimize(out.data());
    }
  }
  if (messages != static_cast<int64_t>(state.iterations() * mix.size())) state.SkipWithError(error.c_str());
  state.SetItemsProcessed(messages);
}
BENCHMARK(BM_ParseSerialize);

void BM_Serialize(benchmark::State& state) {
  std::vector<Message> parsed;
  std::string error;
  for (const std::string& datagram : quillon::bench::sip_message_mix()) {
    Message message;
    quillon::sip::parse_single_datagram(datagram, message, error);
    parsed.push_back(std::move(message));
  }
  std::vector<uint8_t> out;
  int64_t messages = 0;
  for (auto _ : state) {
    for (const Message& message : parsed) {
      if (message.serialize(out, error)) ++messages;
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetItemsProcessed(messages);
}
BENCHMARK(BM_Serialize);

}  // namespace
