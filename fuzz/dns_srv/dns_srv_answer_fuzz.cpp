#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/dns_srv.h"

using namespace quillon::platform;

// A DNS server's answer to an SRV query, as the resolver hands it over
// (at most 64 KiB).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65535) return 0;
  std::vector<DnsSrvAnswer> answers;
  if (parse_srv_answer(data, static_cast<int>(size), answers)) {
    for (const DnsSrvAnswer& a : answers) {
      if (a.target.empty() || a.target.back() != '.') abort();
    }
  }
  return 0;
}
