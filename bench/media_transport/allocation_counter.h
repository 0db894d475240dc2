#pragma once

// Counts heap allocations of the whole process (every thread): the
// benchmark replaces the global operator new (allocation_counter.cpp).

#include <atomic>
#include <cstdint>

namespace quillon::bench {

extern std::atomic<uint64_t> g_allocations;

inline uint64_t allocations() { return g_allocations.load(std::memory_order_relaxed); }

}  // namespace quillon::bench
