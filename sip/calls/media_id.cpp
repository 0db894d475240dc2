#include "sip/calls/media_id.h"

#include <atomic>

namespace quillon::sip {
namespace {

std::atomic<int32_t> g_next{0};

}  // namespace

uint32_t next_media_id() {
  // One compare-and-exchange per draw, so two threads at start-up (or at a
  // wrap-around) cannot both be handed 1.
  int32_t current = g_next.load();
  while (true) {
    const int32_t next = current < 1 ? 2 : (current == INT32_MAX ? 0 : current + 1);
    const int32_t given = current >= 1 ? current : 1;
    if (g_next.compare_exchange_weak(current, next)) return static_cast<uint32_t>(given);
  }
}

}  // namespace quillon::sip
