// Counting operator new and delete, and asking SQLite for its high-water mark.
#include "peak_heap.hpp"

#include <malloc.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Counts usable sizes, which can exceed the sizes asked for. Freeing subtracts the same measure,
// so the totals balance.
std::atomic<std::int64_t> live_bytes{0};
std::atomic<std::int64_t> peak_bytes{0};
std::int64_t start_bytes = 0;
std::int64_t sqlite_start = 0;

// A zero-byte request still gets a distinct block. The compare-exchange loop raises peak_bytes
// only while the new total is higher, reloading peak on a lost race.
void* counted_alloc(std::size_t size) {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (!block) throw std::bad_alloc();
    const auto now = live_bytes.fetch_add(static_cast<std::int64_t>(malloc_usable_size(block))) +
                     static_cast<std::int64_t>(malloc_usable_size(block));
    auto peak = peak_bytes.load();
    while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
    }
    return block;
}

void counted_free(void* block) noexcept {
    if (!block) return;
    live_bytes.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(block)));
    std::free(block);
}

}  // namespace

void* operator new(std::size_t size) { return counted_alloc(size); }
void* operator new[](std::size_t size) { return counted_alloc(size); }
void operator delete(void* block) noexcept { counted_free(block); }
void operator delete[](void* block) noexcept { counted_free(block); }
void operator delete(void* block, std::size_t) noexcept { counted_free(block); }
void operator delete[](void* block, std::size_t) noexcept { counted_free(block); }

namespace kiv::bench {

// The C++ peak restarts at the current live total, and SQLite's high-water mark is reset to its
// current use.
void reset_peak_heap() {
    start_bytes = live_bytes.load();
    peak_bytes.store(start_bytes);
    sqlite_start = sqlite3_memory_used();
    (void)sqlite3_memory_highwater(1);
}

// Measures growth on both sides: live 1000 at reset and a peak of 5000 give 4000; SQLite at 200 on
// reset with a high-water mark of 700 gives 500; together 4500.
std::int64_t peak_heap_bytes() {
    return (peak_bytes.load() - start_bytes) + (sqlite3_memory_highwater(0) - sqlite_start);
}

}  // namespace kiv::bench
