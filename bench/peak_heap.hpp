// The peak of heap memory in use during a stretch of a benchmark: C++ allocations (this binary
// replaces operator new and delete to count them) and SQLite's own allocator.
#pragma once

#include <cstdint>

namespace kiv::bench {

/// Starts a stretch: the peak so far is forgotten.
void reset_peak_heap();

/// Bytes above the stretch's starting point at its highest.
std::int64_t peak_heap_bytes();

}  // namespace kiv::bench
