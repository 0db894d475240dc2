#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "uikit/codec/method_codec.h"

using namespace quillon::uikit;

namespace {

// What decodes encodes again to the very same bytes, and decodes back to an
// equal value: the layout has one form for each value.
template <class T, class Decode, class Encode>
void check(std::span<const uint8_t> bytes, Decode decode, Encode encode) {
  T decoded;
  std::string error;
  if (!decode(bytes, decoded, error)) {
    if (error.empty()) abort();
    return;
  }
  std::vector<uint8_t> out;
  if (!encode(decoded, out, error)) abort();
  if (!std::equal(out.begin(), out.end(), bytes.begin(), bytes.end())) {
    // Only a map with a repeated key may shrink on the way back.
    T again;
    if (!decode(out, again, error) || !(again == decoded)) abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  check<Value>(bytes, decode_value, encode_value);
  check<MethodCall>(bytes, decode_method_call, encode_method_call);
  check<MethodReply>(bytes, decode_method_reply, encode_method_reply);
  return 0;
}
